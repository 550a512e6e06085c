/*
 * Draws a round avatar once for two outputs: the widget's paint event and a standalone image both
 * end in the same draw function, so they share its order of fallbacks. They differ in the design
 * of the initials' font (rounded in the widget, standard in the image) and in where dark mode is
 * read from. Drawing works in points with the origin at the top left; the image path maps those
 * points to pixels through the device pixel ratio.
 */
#include "app/ui/lists/Avatar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QtMath>
#include <cmath>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

// Cuts at a grapheme boundary, so a surrogate pair or a letter with combining marks stays whole.
// If no boundary is found, it falls back to one UTF-16 unit.
QString firstCharacter(const QString& word) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end > 0 ? end : 1);
}

// Picture, initials or symbol in the square (0, 0, side, side), clipped to its circle, with
// the hairline ring.
void draw(QPainter& painter, const QImage& picture, const std::optional<QString>& name, qreal side,
          AppFont::Design design, bool dark) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, side, side);
    painter.save();
    painter.setClipPath(AppShape::circle(square));
    if (!picture.isNull() && picture.width() > 0 && picture.height() > 0) {
        // The larger ratio makes the picture cover the circle without distortion. A 200x100
        // picture at side 40 gets scale 0.4, becomes 80x40 and starts at x = -20; the clip cuts
        // off the overhang.
        const qreal scale = qMax(side / picture.width(), side / picture.height());
        const QSizeF scaled(picture.width() * scale, picture.height() * scale);
        painter.drawImage(QRectF((side - scaled.width()) / 2, (side - scaled.height()) / 2,
                                 scaled.width(), scaled.height()),
                          picture);
    } else if (const std::optional<QString> letters = Avatar::initials(name)) {
        painter.fillPath(AppShape::circle(square), AppPalette::chart5.resolve(dark));
        QFont font = AppFont::system(0.4 * side, FontWeight::semibold, design);
        const qreal natural = QFontMetricsF(font).horizontalAdvance(*letters);
        const qreal room = side * 0.9;
        if (natural > room) {
            // Shrinks wide initials in proportion, but to no less than half size. At side 40 the
            // font starts at 16 and the room is 36, so letters 48 wide give 0.75 and a 12 pixel
            // font.
            font.setPixelSize(qMax(1, qRound(0.4 * side * qMax(0.5, room / natural))));
        }
        painter.setFont(font);
        painter.setPen(AppPalette::textPrimary.resolve(dark));
        painter.drawText(square, Qt::AlignCenter | Qt::TextSingleLine, *letters);
    } else {
        AppSymbols::paint(painter, square, "person.crop.circle.fill"_sym,
                          AppPalette::textSecondary.resolve(dark));
    }
    // Drops the circular clip before the ring is stroked; the half-unit inset below keeps the
    // 1-wide pen inside the square.
    painter.restore();
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(dark), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace

Avatar::Avatar(const QImage& image, std::optional<QString> name, qreal size, QWidget* parent)
    : QWidget(parent), picture_(image), name_(std::move(name)), size_(size) {
    setFixedSize(qCeil(size), qCeil(size));
    setAccessibleName(name_.value_or(QString()));
}

std::optional<QString> Avatar::initials(const std::optional<QString>& name) {
    QStringList words;
    QString current;
    for (const QChar c : name.value_or(QString())) {
        if (c.isSpace()) {
            if (!current.isEmpty()) {
                words << current;
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) {
        words << current;
    }
    if (words.isEmpty()) {
        return std::nullopt;
    }
    QString letters = firstCharacter(words.front());
    // A single word gives one character, and middle words are skipped: "ann b. cole" becomes "AC".
    if (words.size() >= 2) {
        letters += firstCharacter(words.back());
    }
    return letters.toUpper();
}

int Avatar::pixelSide(qreal size, qreal scale) {
    return int(std::lround(qMax<qreal>(2, scale) * size));
}

QImage Avatar::image(const QImage& picture, const std::optional<QString>& name, qreal size,
                     std::optional<qreal> scale) {
    qreal factor = 2;
    if (scale) {
        factor = *scale;
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        factor = screen->devicePixelRatio();
    }
    factor = qMax<qreal>(2, factor);
    const int side = pixelSide(size, factor);
    // Rejects empty and oversized squares before any pixels are allocated.
    if (side <= 0 || side > 8192) {
        return {};
    }
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        return {};
    }
    out.fill(Qt::transparent);
    // Uses the rounded side, not the factor: size 25 at 2.25 gives 56 pixels and a ratio of 2.24,
    // so the image still measures exactly 25 points.
    out.setDevicePixelRatio(qreal(side) / size);
    {
        // The inner scope ends painting before the image's text is set and it is returned.
        QPainter painter(&out);
        draw(painter, picture, name, size, AppFont::Design::standard,
             AppAppearance::isDark(nullptr));
    }
    if (name) {
        out.setText(QStringLiteral("Description"), *name);
    }
    return out;
}

QSize Avatar::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, picture_, name_, size_, AppFont::Design::rounded, AppAppearance::isDark(this));
}

}  // namespace tovra::ui
