#pragma once

// The kit's pictures: the app icon (the brand mark on its tile), the menu-bar picture (the mark
// alone, one colour, for the panel to tint), both drawn from the brand mark's own geometry and
// kept as SVG files among the kit's resources, and the one lookup every view finds them through.

#include <QIcon>
#include <QString>

namespace tovra::kit {

namespace BrandImages {

// The SVG text of each picture, from the mark's geometry; the files under resources/images
// hold exactly this text (a test keeps them equal).
QString appIconSvg();
QString menuBarSvg();
// The mark for the Settings header on a light or a dark ground ("TovraHead", "TovraHeadDark").
QString headSvg(bool dark);

// SVG path data of a painter path (absolute commands, two decimals).
QString svgPathData(const class QPainterPath& path);

}  // namespace BrandImages

namespace KitResources {

// The resource path of a named picture: ":/tovra/images/<name>.svg" ("AppIcon",
// "TovraMenuBar"); empty when the kit has no such picture.
QString imagePath(const QString& name);
QIcon icon(const QString& name);

}  // namespace KitResources

}  // namespace tovra::kit
