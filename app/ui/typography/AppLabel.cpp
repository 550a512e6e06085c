/*
 * Widgets for text and symbols whose colours are resolved against the widget at paint time. A
 * label paints in one of three ways: tabular text comes first, then a single elided line, and
 * otherwise wrapped text, which is drawn from kept shapes when it fits on one line and by QLabel
 * when not. The size hints follow the same choice, so a new mode has to be added to both. Cut
 * lines and measured heights are cached under the inputs they depend on, so the setters need not
 * clear them.
 */
#include "app/ui/typography/AppLabel.h"

#include <QHelpEvent>
#include <QToolTip>

#include <QPainter>
#include <QStyle>
#include <QtMath>
#include <algorithm>

#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/ShapedText.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {

AppLabel::AppLabel(const QString& text, const QFont& font, ColorPair color, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);  // a wrapping label grows downwards in a narrow layout
    setSizePolicy(policy);
}

void AppLabel::setColor(ColorPair color) {
    color_ = color;
    update();
}

void AppLabel::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

// An elided label ignores its text width in the layout, so it can be squeezed and then cut; a
// wrapping one needs its height to follow its width. The two therefore swap wrapping and size
// policy together.
void AppLabel::setElide(Qt::TextElideMode mode) {
    elide_ = mode;
    // For the looks checks: a cut line with an ellipsis is this label's design.
    setProperty("tovraElides", mode != Qt::ElideNone);
    setWordWrap(mode == Qt::ElideNone);
    QSizePolicy policy(mode == Qt::ElideNone ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                       QSizePolicy::Fixed);
    policy.setHeightForWidth(mode == Qt::ElideNone);
    setSizePolicy(policy);
    updateGeometry();
}

// The cap is worked out from the font set at this moment, so a later font change needs another
// call. With a line spacing of 14.5, two lines give 29. Zero or less lifts the cap.
void AppLabel::setMaxLines(int lines) {
    maxLines_ = lines;
    if (lines > 0) {
        setMaximumHeight(qCeil(QFontMetricsF(font()).lineSpacing() * lines));
    } else {
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    updateGeometry();
}

void AppLabel::setTabularDigits(bool on) {
    tabular_ = on;
    updateGeometry();
    update();
}

QSize AppLabel::sizeHint() const {
    if (elide_ == Qt::ElideNone && !tabular_) {
        return QLabel::sizeHint();
    }
    QFontMetricsF fm(font());
    const qreal w = tabular_ ? TabularText::width(font(), text()) : fm.horizontalAdvance(text());
    // The line sits inside the contents margins, which the size must hold as well.
    const QMargins m = contentsMargins();
    // Rounding up plus one spare pixel keeps a line from being cut at its own hint: a width of
    // 40.2 without margins asks for 42.
    return {qCeil(w) + 1 + m.left() + m.right(), qCeil(fm.height()) + m.top() + m.bottom()};
}

QSize AppLabel::minimumSizeHint() const {
    if (elide_ == Qt::ElideNone && !tabular_) {
        return QLabel::minimumSizeHint();
    }
    // Tabular text is never elided, even with an elide mode set, so it needs its full width. An
    // elided line may shrink to nothing.
    if (tabular_) {
        return sizeHint();
    }
    const QMargins m = contentsMargins();
    return {0, qCeil(QFontMetricsF(font()).height()) + m.top() + m.bottom()};
}

// Layouts ask for the same few widths again and again, and each answer costs a text layout. The
// key holds what the height depends on besides the width; when it differs, the count drops to 0
// and old entries are no longer read. New pairs go in at the front and push the oldest out when
// the array is full.
int AppLabel::heightForWidth(int width) const {
    WrapKey key{text(), font(), wordWrap(), margin(), indent(), contentsMargins()};
    if (key == wrapKey_) {
        for (int i = 0; i < heightCount_; ++i)
            if (heights_[static_cast<std::size_t>(i)].x() == width)
                return heights_[static_cast<std::size_t>(i)].y();
    } else {
        wrapKey_ = std::move(key);
        heightCount_ = 0;
    }
    ++measurements_;
    const int height = QLabel::heightForWidth(width);
    std::move_backward(heights_.begin(), heights_.end() - 1, heights_.end());
    heights_[0] = QPoint(width, height);
    heightCount_ = std::min(heightCount_ + 1, static_cast<int>(heights_.size()));
    return height;
}

void AppLabel::paintEvent(QPaintEvent* event) {
    const QColor resolved = color_.resolve(this);
    if (elide_ == Qt::ElideNone && !tabular_) {
        QPalette pal = palette();
        // Setting a palette sends a change event and schedules another repaint, so it is done only
        // when the colour really differs.
        if (pal.color(QPalette::WindowText) != resolved) {
            pal.setColor(QPalette::WindowText, resolved);
            setPalette(pal);
        }
        if (opacity_ < 1) {
            // QLabel paints with the palette; dim by painting through an opacity layer.
            QPainter painter(this);
            painter.setOpacity(opacity_);
            painter.setPen(resolved);
            painter.setFont(font());
            painter.drawText(contentsRect(), int(alignment()) | Qt::TextWordWrap, text());
            return;
        }
        if (drawKeptLine(resolved))
            return;
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setPen(resolved);
    painter.setFont(font());
    const QRectF area = contentsRect();
    if (tabular_) {
        TabularText::draw(painter, area, alignment(), text());
        return;
    }
    const QString& line = elidedLine(area.width());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    // The kept shapes are drawn as one run from one point, so line breaks and justified text go to
    // drawText, which shows a line break as a space.
    if (line.contains(QLatin1Char('\n')) || (align & Qt::AlignJustify)) {
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine, line);
        return;
    }
    // Drawn from kept shapes, placed as drawText would place it.
    qreal x = area.left();
    if (align & (Qt::AlignRight | Qt::AlignHCenter)) {
        const qreal width = ShapedText::advance(font(), line);
        x = align & Qt::AlignRight ? area.left() + area.width() - width
                                   : area.left() + (area.width() - width) / 2;
    }
    const QFontMetricsF fm(font());
    // The line height is rounded up before centring: 11.3 + 3.1 gives 15, so in an area 20 high
    // the line starts 2.5 down. Adding the ascent then gives the baseline.
    const qreal height = qCeil(fm.ascent() + fm.descent());
    qreal top = area.top();
    if (align & Qt::AlignBottom)
        top = area.top() + area.height() - height;
    else if (align & Qt::AlignVCenter)
        top = area.top() + (area.height() - height) / 2;
    ShapedText::draw(painter, QPointF(x, top + fm.ascent()), line);
}

bool AppLabel::isCut() const {
    return elide_ != Qt::ElideNone && !tabular_ && elidedLine(contentsRect().width()) != text();
}

// Without a tooltip of its own, a label shows its full text, but only while that text is cut.
// Returning true in both cases keeps the event from travelling on to a parent's tooltip.
bool AppLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (isCut())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

// The reference points into the cache and holds only until a call with other inputs replaces the
// entry.
const QString& AppLabel::elidedLine(qreal width) const {
    if (cut_.width != width || cut_.mode != elide_ || cut_.text != text() || cut_.font != font()) {
        cut_ = {text(), font(), elide_, width,
                QFontMetricsF(font()).elidedText(text(), elide_, width)};
    }
    return cut_.line;
}

// Returns false before any painter is opened on the widget, so that paintEvent can hand the whole
// label to QLabel.
bool AppLabel::drawKeptLine(const QColor& color) {
    // QLabel lays its text out anew on every repaint, and labels repaint whenever the glass or a
    // figure beside them does; a line that fits is drawn from kept shapes instead.
    const QString& line = text();
    // Selectable text is left to QLabel, which draws the selection.
    if (line.isEmpty() || !isEnabled() || margin() != 0 || indent() > 0 ||
        line.contains(QLatin1Char('\n')) ||
        (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)))
        return false;
    const QRectF area = contentsRect();
    const QFont& f = font();
    // Kept shapes carry no lines through or under the text.
    if (f.strikeOut() || f.underline() || f.overline())
        return false;
    const qreal width = ShapedText::advance(f, line);
    // Wider text would have to wrap, which only QLabel does.
    if (width > area.width())
        return false;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = area.left();
    if (align & Qt::AlignRight)
        x = area.left() + area.width() - width;
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - width) / 2;
    const QFontMetricsF fm(f);
    const qreal height = qCeil(fm.ascent() + fm.descent());  // as a laid-out line
    qreal top = area.top();
    if (align & Qt::AlignBottom)
        top = area.top() + area.height() - height;
    else if (align & Qt::AlignVCenter)
        top = area.top() + (area.height() - height) / 2;
    QPainter painter(this);
    painter.setPen(color);
    painter.setFont(f);
    ShapedText::draw(painter, QPointF(x, top + fm.ascent()), line);
    return true;
}

// Mouse events pass through to the widget behind, so a symbol on a button does not swallow its
// clicks.
SymbolView::SymbolView(const QString& symbol, qreal pointSize, ColorPair tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pointSize_(pointSize), tint_(tint) {
    const qreal side = AppSymbols::sideForPointSize(pointSize);
    frame_ = QSizeF(side, side);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void SymbolView::setTint(ColorPair tint) {
    tint_ = tint;
    update();
}

// Changes only the space asked of the layout. The symbol keeps the size given by its point size
// and is centred: a side of 16 in a width of 24 starts at 4.
void SymbolView::setFrame(QSizeF frame) {
    frame_ = frame;
    updateGeometry();
}

QSize SymbolView::sizeHint() const {
    return {qCeil(frame_.width()), qCeil(frame_.height())};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal side = AppSymbols::sideForPointSize(pointSize_);
    const QRectF r(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    AppSymbols::paint(painter, r, symbol_, tint_.resolve(this));
}

}  // namespace tovra::ui
