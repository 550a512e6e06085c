/*
 * Draws the pieces of a metrics panel: a glass card with a header, a large figure, a line of label
 * and value, a capsule button and a thin bar. The card is a container for a content widget, while
 * the others measure and paint themselves. Setters for texts, colours and fractions compare with
 * the stored value first, and the text ones call updateGeometry only if the size hint changed, so
 * a reading of equal size causes no new layout. Colours are resolved against the widget at paint
 * time.
 */
#include "app/ui/charts/MetricCard.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/charts/ChartText.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr double kMetricCardCardRadius = 20;

// Rounds up so that a measured text gets at least the room it needs: 41.2 becomes 42, where a
// plain cast gives 41.
int ceilInt(double v) {
    return static_cast<int>(std::ceil(v));
}

}  // namespace

MetricCard::MetricCard(const QString& title, const QString& systemImage,
                       std::optional<double> minHeight, QWidget* trailing, QWidget* content,
                       QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // The header has no parent until addLayout below, and that call also makes the symbol, title
    // and accessory children of the card.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    symbol_ = new SymbolView(systemImage, 13, AppPalette::textSecondary);
    symbol_->setFixedWidth(18);
    header->addWidget(symbol_);
    title_ = new AppLabel(title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                          AppPalette::textPrimary);
    title_->installEventFilter(this);
    header->addWidget(title_, 1);
    header->addSpacing(4);
    if (trailing_ != nullptr) {
        trailing_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        header->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    column->addWidget(content);
    column->addStretch(1);
    if (minHeight) {
        setMinimumHeight(ceilInt(*minHeight));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title);
}

MetricCard::MetricCard(const QString& title, const QString& systemImage,
                       std::optional<double> minHeight, QWidget* content)
    : MetricCard(title, systemImage, minHeight, nullptr, content, nullptr) {}

void MetricCard::setTitle(const QString& title) {
    if (title_->text() == title)
        return;
    title_->setText(title);
    setAccessibleName(title);
}

void MetricCard::setSystemImage(const QString& systemImage) {
    if (symbol_->symbol() != systemImage)
        symbol_->setSymbol(systemImage);
}

bool MetricCard::eventFilter(QObject* watched, QEvent* event) {
    // A wrapping title in a row: the row asks for the height of the title's final width only
    // once that width is known, so the title claims it here.
    if (watched == title_ && event->type() == QEvent::Resize) {
        // Raising the minimum height can cause another Resize. By then the needed height equals
        // the minimum, so the inner test ends the cycle. A widget whose height does not depend on
        // its width answers -1, hence the test for a positive value.
        const int needed = title_->heightForWidth(title_->width());
        if (needed > 0 && needed != title_->minimumHeight()) {
            title_->setMinimumHeight(needed);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MetricCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The lambda draws the glass anew; other repaints copy the picture kept in glass_.
    glass_.paint(
        painter, this,
        [this](QPainter& canvas) {
            canvas.setRenderHint(QPainter::Antialiasing);
            AppGlass::paint(canvas,
                            AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                  kMetricCardCardRadius),
                            GlassStyle{}, this);
        },
        event->region());
}

double MetricValue::pointSize(Size size) {
    switch (size) {
        case Size::large:
            return 26;
        case Size::medium:
            return 22;
        case Size::small:
            break;
    }
    return 17;
}

MetricValue::MetricValue(const QString& text, std::optional<ColorPair> tint, Size size,
                         QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint), size_(size), roll_(new NumericRoll(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

// The roll and the size comparison both need the old text, so they come before the assignment, and
// the widest width is raised after it. With 80 held, a text 65 wide leaves the hint at 80 and only
// repaints, while one 90 wide raises it to 90 and asks for a layout.
void MetricValue::setText(const QString& text, bool animated) {
    if (text_ != text) {
        roll_->change(text_, text, animated);
        // Digits of one width: a figure that keeps its length asks its card for no new layout.
        const QSize before = sizeHint();
        text_ = text;
        if (holdsWidest_)
            widest_ = std::max(widest_, ceilInt(ChartText::lineWidth(valueFont(), text_, true)));
        setAccessibleName(text_);
        if (sizeHint() != before)
            updateGeometry();
        update();
    }
}

void MetricValue::setTint(std::optional<ColorPair> tint) {
    if (tint_ != tint) {
        tint_ = tint;
        update();
    }
}

void MetricValue::setHoldsWidest(bool on) {
    holdsWidest_ = on;
    // Switching on starts from the present text and forgets wider ones before it. Switching off
    // stores 0, so sizeHint falls back to the text's own width.
    widest_ = on ? ceilInt(ChartText::lineWidth(valueFont(), text_, true)) : 0;
    updateGeometry();
}

ColorPair MetricValue::color() const {
    return tint_.value_or(AppPalette::textPrimary);
}

QFont MetricValue::valueFont() const {
    return AppFont::system(pointSize(size_), FontWeight::bold, AppFont::Design::rounded);
}

QSize MetricValue::sizeHint() const {
    return {std::max(widest_, ceilInt(ChartText::lineWidth(valueFont(), text_, true))),
            ceilInt(QFontMetricsF(valueFont()).height())};
}

// Zero width lets a layout squeeze the figure below its size hint, which is when the 0.6 limit in
// paintEvent matters.
QSize MetricValue::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void MetricValue::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color().resolve(this));
    roll_->drawLine(painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, text_, valueFont(), 0.6);
}

InfoLine::InfoLine(const QString& label, const QString& value, std::optional<ColorPair> tint,
                   QWidget* parent)
    : QWidget(parent),
      label_(label),
      value_(value),
      tint_(tint),
      valueRoom_(ChartText::lineWidth(AppFont::caption(), value, true)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label_ + QStringLiteral(", ") + value_);
}

// The dot takes 8 points and a gap of 8. With a dot and a width of 100, room is 100 - 16 - 4 = 80.
// A label of 60 and a value of 100 need 160, so scale is 0.5: the label spans 16 to 46 and the
// value 50 to 100. Two empty texts never exceed room, so nothing is divided by zero.
InfoLine::Layout InfoLine::layout(QSizeF size, double labelWidth, double valueWidth, bool hasDot) {
    Layout out;
    double x = 0;
    if (hasDot) {
        out.dot = QRectF(0, (size.height() - 8) / 2, 8, 8);
        x = 16;
    }
    const double room = std::max(size.width() - x - 4, 0.0);
    // Both shrink in proportion when they do not fit; otherwise each takes its own width.
    const double scale = labelWidth + valueWidth > room ? room / (labelWidth + valueWidth) : 1.0;
    const double label = labelWidth * scale;
    const double value = valueWidth * scale;
    out.label = QRectF(x, 0, label, size.height());
    out.value = QRectF(size.width() - value, 0, value, size.height());
    return out;
}

void InfoLine::setTexts(const QString& label, const QString& value) {
    if (label == label_ && value == value_)
        return;
    // Hint and layout are computed from the fields, so the old ones must be taken before the
    // fields change.
    const QSize before = sizeHint();
    const Layout was = currentLayout();
    const bool sameLabel = label == label_;
    const double valueWidth = ChartText::lineWidth(AppFont::caption(), value, true);
    // Beside the same label the room only grows: 40 stays 40 for a value 35 wide. A new label
    // starts over at 35.
    valueRoom_ = sameLabel ? std::max(valueRoom_, valueWidth) : valueWidth;
    label_ = label;
    value_ = value;
    setAccessibleName(label_ + QStringLiteral(", ") + value_);
    if (sizeHint() != before)
        updateGeometry();
    // In a squeezed line a wider value also narrows the label, so the label's rectangle is
    // compared as well as its text. The area redrawn joins the old and new value, or digits of a
    // wider old value would stay on screen.
    const Layout now = currentLayout();
    // A new figure beside the same label redraws the figure alone.
    if (sameLabel && now.label == was.label)
        update(now.value.united(was.value).toAlignedRect().adjusted(-1, 0, 1, 0));
    else
        update();
}

QSize InfoLine::sizeHint() const {
    const QFont font = AppFont::caption();
    // The 16 and the 4 match the dot offset and gap in layout, so change them together.
    const double w = (tint_ ? 16 : 0) + ChartText::lineWidth(font, label_) + 4 + valueRoom_;
    return {ceilInt(w), ceilInt(QFontMetricsF(font).height())};
}

QSize InfoLine::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

// Uses the value's own width, not valueRoom_: the reserved room counts in sizeHint but does not
// squeeze the texts.
InfoLine::Layout InfoLine::currentLayout() const {
    const QFont font = AppFont::caption();
    return layout(size(), ChartText::lineWidth(font, label_),
                  ChartText::lineWidth(font, value_, true), tint_.has_value());
}

void InfoLine::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = AppFont::caption();
    const Layout l = currentLayout();
    const QRect dirty = event->rect();
    // The layout has a dot only when tint_ has a value, so both can be dereferenced here. After a
    // change of value alone, the dot and usually the label lie outside the dirty area and are
    // skipped.
    if (l.dot && dirty.intersects(l.dot->toAlignedRect())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_->resolve(this));
        painter.drawEllipse(*l.dot);
    }
    painter.setPen(AppPalette::textSecondary.resolve(this));
    if (dirty.intersects(l.label.toAlignedRect().adjusted(-4, 0, 4, 0)))
        ChartText::drawLine(painter, l.label, label_, font, Qt::AlignLeft | Qt::AlignVCenter);
    painter.setPen(AppPalette::textPrimary.resolve(this));
    ChartText::drawLine(painter, l.value, value_, font, Qt::AlignRight | Qt::AlignVCenter, 1, true);
}

ShortcutChip::ShortcutChip(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setFont(AppFont::withWeight(AppFont::caption(), FontWeight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    // An empty function is not connected, since calling it would throw.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

QSize ShortcutChip::sizeHint() const {
    // The 18 and 6 are twice the insets of 9 and 3 in paintEvent, so the text fits between them.
    const QFontMetricsF metrics(font());
    return {ceilInt(metrics.horizontalAdvance(text()) + 18), ceilInt(metrics.height() + 6)};
}

// The base class asks this on mouse input, so the corners outside the capsule do not press the
// button. Adding 0.5 tests the centre of the pixel.
bool ShortcutChip::hitButton(const QPoint& pos) const {
    return AppShape::capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void ShortcutChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::capsule(QRectF(rect())), AppPalette::bgSubtle.resolve(this));
    painter.setPen(AppPalette::textSecondary.resolve(this));
    painter.setFont(font());
    painter.drawText(QRectF(rect()).adjusted(9, 3, -9, -3), Qt::AlignCenter | Qt::TextSingleLine,
                     text());
}

MeterBar::MeterBar(double fraction, ColorPair tint, QWidget* parent)
    : QWidget(parent), fraction_(fraction), tint_(tint) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Decorative: the figure beside it is what is read.
    setAccessibleName(QString());
}

// At a width of 100, 0.5 gives 50, 3 gives 100, and 0.02 gives 4 instead of 2. Zero, negative
// numbers and NaN also give 4.
double MeterBar::fillWidth(double fraction, double width) {
    double f = fraction;
    if (std::isnan(f) || f <= 0) {
        f = 0;
    } else if (f > 1) {
        f = 1;
    }
    return std::max(4.0, width * f);
}

void MeterBar::setFraction(double fraction) {
    if (fraction == fraction_)
        return;
    // A change too small to move the fill by a pixel's hundredth is not drawn again.
    const bool moves =
        std::abs(fillWidth(fraction, width()) - fillWidth(fraction_, width())) > 0.01;
    // Stored even without a repaint, so fraction() stays current. At a width of 100, going from
    // 0.01 to 0.03 keeps the fill at 4 and draws nothing.
    fraction_ = fraction;
    if (moves)
        update();
}

void MeterBar::setTint(ColorPair tint) {
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

QSize MeterBar::sizeHint() const {
    return {120, 6};
}

void MeterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::capsule(QRectF(0, 0, width(), 6)),
                     AppPalette::bgSubtle.resolve(this));
    painter.fillPath(AppShape::capsule(QRectF(0, 0, fillWidth(fraction_, width()), 6)),
                     tint_.resolve(this));
}

}  // namespace tovra::ui
