/*
 * Builds the small parts of a panel: headings, a disclosure button, a meter, a notice, a chip and
 * a badge. Constructors assemble labels and symbols into layouts, while the chevron, meter bar,
 * notice box and badge do their own painting. Tints are kept as colour pairs and resolved for the
 * widget during painting. Expansion is the one state with a setter here, and the disclosure passes
 * it to both its chevron and its accessibility state. Geometry and colour choices sit in functions
 * that need no widget, and the painting calls them.
 */
#include "app/ui/layout/PanelPieces.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "app/ui/data/AppStrings.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// Serves as the bar's height and also as the least fill width, so the shortest fill is a full
// circle and not a squashed capsule.
constexpr qreal kMeterHeight = 6;

// The meter's bar: a track and a fill fading from the tint to 55 % of it.
class MeterBar : public QWidget {
  public:
    MeterBar(double fraction, ColorPair tint, QWidget* parent)
        : QWidget(parent), fraction_(fraction), tint_(tint) {
        setFixedHeight(qRound(kMeterHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, 0, width(), kMeterHeight);
        painter.fillPath(AppShape::capsule(track), AppPalette::bgSubtle.resolve(this));
        // The gradient below spans the fill and not the track: at a fraction of 0.25 on a 200-wide
        // track it reaches its 55 % end at x = 50.
        const QRectF fill(0, 0, meterFillWidth(fraction_, width()), kMeterHeight);
        QLinearGradient shade(fill.topLeft(), fill.topRight());
        shade.setColorAt(0, tint_.resolve(this));
        shade.setColorAt(1, tint_.opacity(0.55).resolve(this));
        painter.fillPath(AppShape::capsule(fill), shade);
    }

  private:
    double fraction_;
    ColorPair tint_;
};

}  // namespace

ChevronView::ChevronView(qreal pointSize, bool expanded, QWidget* parent)
    : QWidget(parent), pointSize_(pointSize), expanded_(expanded) {
    // Mouse events pass through to the widget underneath, so a click on the chevron inside a
    // disclosure heading still reaches the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChevronView::setExpanded(bool expanded) {
    expanded_ = expanded;
    update();
}

QSize ChevronView::sizeHint() const {
    // Rounded up to whole pixels so that a fractional symbol side is not cut off.
    const int side = qCeil(AppSymbols::sideForPointSize(pointSize_));
    return {side, side};
}

void ChevronView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The origin moves to the widget's centre before the rotation, and the symbol's rectangle is
    // centred on that origin, so the chevron turns about its own middle.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle());
    const qreal side = AppSymbols::sideForPointSize(pointSize_);
    AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), "chevron.right"_sym,
                      AppPalette::textTertiary.resolve(this));
}

PanelLabel::PanelLabel(const QString& title, std::optional<qint64> count, QWidget* parent)
    : QWidget(parent) {
    const QFont font = AppFont::withWeight(AppFont::caption(), FontWeight::semibold);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // A heading (a day's date) stays on one line; the stretch beside it gives up its room first.
    auto* heading = new AppLabel(title, font, AppPalette::textSecondary, this);
    heading->setWordWrap(false);
    row->addWidget(heading);
    QString name = title;
    if (count) {
        auto* number =
            new AppLabel(AppStrings::count(*count), font, AppPalette::textTertiary, this);
        number->setTabularDigits(true);
        row->addWidget(number);
        name += QStringLiteral(" ") + number->text();
    }
    row->addStretch(1);
    // The count is read out with the title, as in "Today 12"; without a count the name is the
    // title alone.
    setAccessibleName(name);
    setAccessibleDescription(QStringLiteral("heading"));
}

PanelDisclosure::PanelDisclosure(const QString& title, std::optional<qint64> count, bool expanded,
                                 std::function<void()> action, QWidget* parent)
    : PlainButton(Qt::Horizontal, std::move(action), parent) {
    // Before anything asks for an accessible interface, which is then kept.
    AppAccessibility::describe(this, QAccessible::Button, QString());
    AppAccessibility::setExpanded(this, expanded);
    face()->setSpacing(6);
    // The stretch of 1 gives the heading the spare width, which pushes the chevron to the trailing
    // edge.
    addToFace(new PanelLabel(title, count, this), 1);
    face()->addSpacing(8);
    chevron_ = new ChevronView(9, expanded, this);
    addToFace(chevron_, 0, Qt::AlignVCenter);
    setAccessibleName(title);
    setCheckable(false);
}

// The click handler set up in the constructor does not call this. The caller's action has to, or
// the chevron and the announced state stay as they were.
void PanelDisclosure::setExpanded(bool expanded) {
    chevron_->setExpanded(expanded);
    AppAccessibility::setExpanded(this, expanded);
}

qreal meterFillWidth(double fraction, qreal track) {
    qreal width = 0;
    // NaN needs its own test: both comparisons are false for it, so it would reach the
    // multiplication. On a track of 200, a fraction of 0.5 gives 100, 1.5 gives 200, and 0.01
    // gives 2, which the final line raises to 6. A track narrower than 6 still yields 6.
    if (std::isnan(fraction) || fraction <= 0) {
        width = 0;
    } else if (fraction > 1) {
        width = track;
    } else {
        width = track * fraction;
    }
    return qMax(width, kMeterHeight);
}

MeterRow::MeterRow(const QString& label, const QString& value, std::optional<double> fraction,
                   ColorPair tint, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    line->addWidget(new AppLabel(label, AppFont::body(), AppPalette::textSecondary, this), 1);
    auto* shown = new AppLabel(value, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                               AppPalette::textPrimary, this);
    shown->setTabularDigits(true);
    line->addWidget(shown);
    column->addLayout(line);
    // Without a fraction `bar_` stays null, so users of bar() must check it. A fraction of 0 is
    // different: the bar is there, with its shortest fill.
    if (fraction) {
        bar_ = new MeterBar(*fraction, tint, this);
        column->addWidget(bar_);
    }
    setAccessibleName(label + QStringLiteral(", ") + value);
}

// The constructor takes the symbol and its colour from here and the painting takes the tint, so a
// new kind needs just one more case.
NoticeBox::Look NoticeBox::look(Kind kind) {
    switch (kind) {
        case Kind::success:
            return {"checkmark"_sym, AppPalette::accentConfirmDeep, AppPalette::accentConfirm};
        case Kind::warning:
            return {"exclamationmark.triangle.fill"_sym, AppPalette::accentWarningDeep,
                    AppPalette::accentWarning};
        case Kind::info:
            return {"info.circle.fill"_sym, AppPalette::accentInfoDeep, AppPalette::accentInfo};
    }
    // Reached only by a value outside the enumeration; the look then has an empty symbol.
    return {};
}

NoticeBox::NoticeBox(const QString& text, Kind kind, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    const Look look = NoticeBox::look(kind);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(new SymbolView(look.symbol, 12, look.symbolColor, this), 0, Qt::AlignTop);
    row->addWidget(new AppLabel(text, AppFont::body(), AppPalette::textPrimary, this), 1);
    setAccessibleName(text);
}

void NoticeBox::paintEvent(QPaintEvent*) {
    const Look look = NoticeBox::look(kind_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-wide pen straddles its path, so the half-unit inset keeps the outline inside the
    // widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    const QPainterPath box =
        AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    painter.fillPath(box, look.tint.opacity(0.12).resolve(this));
    painter.setPen(QPen(look.tint.opacity(0.3).resolve(this), 1));
    painter.drawPath(box);
}

TagChip::TagChip(const QString& text, const std::optional<QString>& systemImage, QWidget* parent)
    : QWidget(parent) {
    auto* chip = new SurfaceBox(
        Surface::filled(AppPalette::bgSubtle.opacity(0.8), AppMetrics::Radius::full), this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(chip);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(5);
    if (systemImage) {
        row->addWidget(new SymbolView(*systemImage, 9, AppPalette::textSecondary, chip));
    }
    auto* label = new AppLabel(text, AppFont::body(), AppPalette::textSecondary, chip);
    label->setElide(Qt::ElideRight);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(label);
    setFixedHeight(28);
    // Maximum makes the size hint the upper limit: a layout may squeeze the chip, and the label
    // then elides, but does not stretch it beyond its content.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

TypeBadge::TypeBadge(const QString& text, ColorPair tint, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
    setFixedSize(32, 32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

qreal TypeBadge::fitScale(qreal textWidth, qreal room) {
    if (textWidth <= room || textWidth <= 0) {
        return 1;
    }
    // In a room of 28, a text 40 wide gets 0.7. One 80 wide would need 0.35 but gets 0.6 and still
    // overflows, which is why the painting also elides.
    return qMax<qreal>(0.6, room / textWidth);
}

TypeBadge::Colors TypeBadge::colors(const QColor& tint, bool dark) {
    const QColor ink = AppPalette::ink.resolve(dark);
    const QColor white = Qt::white;
    // The letters are chosen first, with a tie going to ink, because the fill is then adjusted
    // against that very colour.
    const QColor letters =
        AppContrast::ratio(ink, tint) >= AppContrast::ratio(white, tint) ? ink : white;
    return {AppContrast::legibleFill(tint, letters, AppContrast::text), letters};
}

void TypeBadge::paint(QPainter& painter, const QRectF& square, const QString& text,
                      const QColor& tint, bool dark) {
    const Colors c = colors(tint, dark);
    // The painter may belong to a caller drawing more than this badge, so its font, pen and hints
    // are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::roundedRect(square, 8), c.fill);
    const QStringList lines = text.split(u'\n');
    const qreal room = square.width() - 4;
    const QFont full = AppFont::system(9, FontWeight::heavy);
    qreal scale = 1;
    for (const QString& line : lines)
        scale = qMin(scale, fitScale(QFontMetricsF(full).horizontalAdvance(line), room));
    QFont font = full;
    // Pixel sizes are whole numbers and Qt rejects zero, hence the floor of 1. Rounding may go up,
    // as 9 × 0.85 = 7.65 becomes 8, so a line can end slightly wider than the room and be elided.
    font.setPixelSize(qMax(1, qRound(9 * scale)));
    painter.setFont(font);
    painter.setPen(c.letters);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height() * 0.95;
    // Centres the block of lines: two lines of 9.5 start 9.5 above the middle of the square.
    qreal y = square.center().y() - lineHeight * lines.size() / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(square.left(), y, square.width(), lineHeight),
                         Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(line, Qt::ElideRight, room));
        y += lineHeight;
    }
    painter.restore();
}

void TypeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), text_, tint_.resolve(this), AppAppearance::isDark(this));
}

}  // namespace tovra::ui
