#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class QColor;
class QIcon;
class QPainter;
class QRectF;

namespace tovra::ui {

// Every system-symbol name in the code is written with the _sym literal, so a test can find every
// name in use and check that the registry maps it.
inline QString operator""_sym(const char* text, std::size_t size) {
    return QString::fromLatin1(text, static_cast<qsizetype>(size));
}

namespace AppSymbols {

// The freedesktop icon name a symbol maps to, or none for an unmapped symbol.
std::optional<QString> freedesktopName(const QString& symbol);
const std::vector<std::pair<QString, QString>>& table();

// Makes sure an icon theme is set (the installed Adwaita where the platform names none).
void ensureTheme();
QIcon icon(const QString& symbol);
// Side in pixels of a symbol drawn "at a font size": symbolic icons are drawn inside a 16-unit
// grid with padding, so they are drawn a little larger than the type size to match its weight.
qreal sideForPointSize(qreal pointSize);
// Device pixels per point where `painter` draws now: symbols and pictures are rendered at this
// many pixels so they stay as sharp as the text beside them.
qreal deviceScale(const QPainter& painter);
// Draws the symbol tinted, centred in rect. An unmapped symbol draws a visible placeholder
// box rather than nothing (and a test fails on it).
void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint);

}  // namespace AppSymbols
}  // namespace tovra::ui
