#pragma once

#include <QPainterPath>
#include <QString>
#include <QStringList>

namespace tovra::kit::SVGPath {

// Reads the subset of SVG path data the brand artwork is written in: absolute M, L, C and Z.
// Other commands are skipped with their numbers, a token that is not a number counts as 0 and
// nothing fails. Only built-in strings reach it.
QPainterPath parse(const QString& text);

// The first pass, exposed for tests: letters are tokens of their own, spaces and commas
// separate, and a minus starts a new number.
QStringList tokens(const QString& text);

}  // namespace tovra::kit::SVGPath
