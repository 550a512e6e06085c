/*
 * Draws one centred line of text at the size its width allows and fades from the old text to the
 * new. setText() swaps the text and either settles at once or starts motion_, whose values move
 * fade_ from 0 to 1. paintEvent() reads fade_ and fadingFrom_ to lay the two texts over each
 * other, each at its own scale. fadingFrom_ is set only while a change is under way.
 */
#include "app/ui/typography/FittedLine.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include "app/ui/feedback/StageStates.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

FittedLine::FittedLine(const QFont& font, ColorPair color, QWidget* parent)
    : QWidget(parent), font_(font), color_(color), motion_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Values reported while the animation is being set up are dropped, so they cannot
        // overwrite the fade_ that setText() chose.
        if (motion_->state() != QAbstractAnimation::Running)
            return;
        fade_ = v.toReal();
        update();
    });
    connect(motion_, &QVariantAnimation::finished, this, [this] {
        fade_ = 1;
        fadingFrom_.reset();
        updateGeometry();
        update();
    });
}

void FittedLine::setText(const QString& text, const AppAnimation& animation) {
    if (text == text_)
        return;
    const QString old = std::exchange(text_, text);
    motion_->stop();
    if (!isVisible() || AppEnvironment::staticRendering(this) || animation.duration <= 0 ||
        old.isEmpty()) {
        fade_ = 1;
        fadingFrom_.reset();
    } else {
        // A change in the middle of a fade goes on from the text that was coming in.
        fadingFrom_ = old;
        fade_ = 0;
        animation.applyTo(motion_);
        motion_->setStartValue(0.0);
        motion_->setEndValue(1.0);
        motion_->start();
    }
    updateGeometry();
    update();
}

qreal FittedLine::naturalWidth(const QString& text) const {
    return QFontMetricsF(font_).horizontalAdvance(text);
}

qreal FittedLine::scale() const {
    return valueLineScale(naturalWidth(text_), width());
}

QSize FittedLine::sizeHint() const {
    qreal w = naturalWidth(text_);
    // The hint covers both texts during a fade; the finished handler asks for layout again once
    // the old one is gone.
    if (fadingFrom_)
        w = std::max(w, naturalWidth(*fadingFrom_));
    return {int(std::ceil(w)) + 1, int(std::ceil(QFontMetricsF(font_).height()))};
}

QSize FittedLine::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void FittedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = color_.resolve(this);
    auto draw = [&](const QString& text, qreal opacity) {
        if (text.isEmpty() || opacity <= 0)
            return;
        QFont f = font_;
        const qreal s = valueLineScale(naturalWidth(text), width());
        // QFontInfo gives pixels even for a font set in points, whose own pixelSize() is -1. At
        // scale 0.75 a 20 px font is drawn at 15 px.
        f.setPixelSize(std::max(1, qRound(QFontInfo(font_).pixelSize() * s)));
        painter.setFont(f);
        const QFontMetricsF metrics(f);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, width());
        const qreal x = std::max<qreal>(0, (width() - metrics.horizontalAdvance(shown)) / 2);
        // Centres ascent plus descent: height 30, ascent 15 and descent 5 put the baseline at 20,
        // so the text spans 5 to 25.
        const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        painter.setOpacity(opacity);
        painter.setPen(color);
        painter.drawText(QPointF(x, baseline), shown);
    };
    if (fadingFrom_)
        draw(*fadingFrom_, 1 - fade_);
    draw(text_, fade_);
}

}  // namespace tovra::ui
