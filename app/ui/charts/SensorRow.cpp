/*
 * Paints sensor readings in two shapes: a list row built from labels and a sparkline, and a card
 * that paints its own icon and text. The row derives its warning state from the newest reading and
 * recolours its children when that state flips. The card keeps a target state plus an animated
 * progress towards done, and its paint code blends icon and border by that progress while a child
 * loader and a number roll supply the moving parts. A gallery at the end fills a panel with sample
 * rows.
 */
#include "app/ui/charts/SensorRow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/charts/ChartText.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

using ChartColor::withAlpha;

}  // namespace

// The warning state is worked out in the initialiser list, while the history is still whole; the
// body then moves the history into the sparkline.
SensorRow::SensorRow(const QString& label, std::vector<double> history, const QString& valueText,
                     std::optional<double> warnAbove, std::optional<ChartMath::ClosedRange> range,
                     int capacity, QWidget* parent)
    : QWidget(parent), warn_(warning(history, warnAbove)), warnAbove_(warnAbove), label_(label) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    auto* name = new AppLabel(label, AppFont::body(), AppPalette::textPrimary);
    name->setElide(Qt::ElideRight);
    // At least 110 points; a longer name takes its width until the sparkline needs the room.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    name->setMinimumWidth(110);
    row->addWidget(name);
    // Without a warning no tint is handed over, which is not the same as passing a normal colour.
    line_ = new Sparkline(std::move(history), range, capacity,
                          warn_ ? std::optional(AppPalette::accentWarning) : std::nullopt, true,
                          1.5, label);
    line_->setFixedHeight(20);
    // The only stretch in the row, so spare width goes to the chart and not to the labels.
    row->addWidget(line_, 1);
    value_ = new AppLabel(valueText, AppFont::system(13, FontWeight::semibold),
                          warn_ ? AppPalette::accentWarningDeep : AppPalette::textPrimary);
    value_->setTabularDigits(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A minimum keeps the right-aligned values of stacked rows in one column as long as they fit
    // in 64.
    value_->setMinimumWidth(64);
    row->addWidget(value_);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label + QStringLiteral(", ") + valueText);
}

void SensorRow::setReading(std::vector<double> history, const QString& valueText) {
    // Must be read before the history is moved away on the next line.
    const bool warn = warning(history, warnAbove_);
    line_->setValues(std::move(history));
    // Colours are touched only when the limit is crossed, in either direction, so steady readings
    // leave them alone.
    if (warn != warn_) {
        warn_ = warn;
        line_->setTint(warn_ ? std::optional(AppPalette::accentWarning) : std::nullopt);
        value_->setColor(warn_ ? AppPalette::accentWarningDeep : AppPalette::textPrimary);
    }
    // The spoken name depends on the label, which never changes, and on this text, so both are
    // refreshed under one test.
    if (value_->text() != valueText) {
        value_->setText(valueText);
        setAccessibleName(label_ + QStringLiteral(", ") + valueText);
    }
}

// With a limit of 80, a history ending in 83 warns and so does one ending in exactly 80; earlier
// readings do not count. Without readings the 0 stands in, so a limit of 0 or less would warn on
// an empty history. Without a limit the answer is false.
bool SensorRow::warning(const std::vector<double>& history, std::optional<double> warnAbove) {
    const double last = history.empty() ? 0 : history.back();
    return warnAbove.has_value() && last >= *warnAbove;
}

// The progress starts at its end value for the given state, so a tile created as done shows its
// check mark at once instead of animating to it.
StatTile::StatTile(const QString& title, std::optional<QString> value, const QString& systemImage,
                   State state, QWidget* parent)
    : QWidget(parent),
      title_(title),
      value_(std::move(value)),
      systemImage_(systemImage),
      state_(state),
      done_(new AnimatedValue(this, state == State::done ? 1 : 0)),
      loader_(new ChaseLoader(14, ChaseTint::monoColor(AppPalette::textPrimary),
                              state == State::running, this)),
      roll_(new NumericRoll(this)) {
    loader_->setVisible(state == State::running);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(title_);
}

// The loader switches at once, while the check mark and border follow the animated progress.
// Leaving done runs the same progress back to 0. The early return keeps a repeated state from
// restarting that animation.
void StatTile::setState(State state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    loader_->setRunning(state == State::running);
    loader_->setVisible(state == State::running);
    done_->animateTo(
        state == State::done ? 1 : 0,
        AppMotion::animation(AppMotion::Moment::scanResults, AppAppearance::reduceMotion()));
    // Icon colour and text width depend on state_ directly, so a repaint is needed even where the
    // progress does not move, as from idle to running.
    update();
}

void StatTile::setValue(std::optional<QString> value, bool animated) {
    // The roll needs the old value, so it is told before value_ is overwritten. A missing value
    // counts as a single space here and in painting, so that a first figure rolls in from a blank
    // line.
    roll_->change(value_.value_or(QStringLiteral(" ")), value.value_or(QStringLiteral(" ")),
                  animated);
    value_ = std::move(value);
    update();
}

bool StatTile::loaderShown() const {
    // isHidden() reflects the loader's own flag. isVisible() would also be false whenever the tile
    // itself is not on screen yet.
    return !loader_->isHidden();
}

double StatTile::doneProgress() const {
    return done_->value();
}

QSize StatTile::sizeHint() const {
    const QFont valueFont = AppFont::withWeight(AppFont::body(), FontWeight::semibold);
    const double textWidth =
        std::max(ChartText::lineWidth(AppFont::caption(), title_),
                 ChartText::lineWidth(valueFont, value_.value_or(QStringLiteral(" ")), true));
    // Margin, icon box, gap, text, gap, loader, margin: 74 plus the text. Room for the loader is
    // counted in every state, so starting a run does not ask for a wider tile. Text 40 wide gives
    // 114 and is raised to 132; text 80 wide gives 154.
    const double w = 12 + 20 + 8 + textWidth + 8 + 14 + 12;
    const double h =
        8 + QFontMetricsF(AppFont::caption()).height() + QFontMetricsF(valueFont).height() + 8;
    return {static_cast<int>(std::ceil(std::max(w, 132.0))), static_cast<int>(std::ceil(h))};
}

QSize StatTile::minimumSizeHint() const {
    return {132, sizeHint().height()};
}

void StatTile::resizeEvent(QResizeEvent*) {
    // Right-aligned inside the 12 margin and centred vertically: in a tile 132 by 50 the loader
    // lands at x 106, y 18. paintEvent() relies on the same 14 and 12 to keep text clear of it.
    loader_->setGeometry(width() - 12 - 14, (height() - 14) / 2, 14, 14);
}

void StatTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the 1 wide border lies wholly inside the widget instead of
    // being cut at its edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath card = AppShape::roundedRect(bounds, 12);
    painter.fillPath(card, AppPalette::bgCard.resolve(this));
    const double done = done_->value();
    painter.strokePath(
        card, QPen(mixColors(AppPalette::strokeHairline.resolve(this),
                             withAlpha(AppPalette::accentConfirm.resolve(this), 0.5), done),
                   1));
    const double side = AppSymbols::sideForPointSize(16);
    // The symbol is centred in a 20 wide box that starts at the left margin, so the text column
    // begins at 40 whatever the symbol's side.
    const QRectF icon(12 + (20 - side) / 2, (height() - side) / 2, side, side);
    // The two icons cross-fade in the same place: at 0.3 the state icon has opacity 0.7 and the
    // check mark 0.3. At either end only one of them is painted.
    if (done < 1) {
        painter.setOpacity(1 - done);
        AppSymbols::paint(
            painter, icon, systemImage_,
            (state_ == State::idle ? AppPalette::textTertiary : AppPalette::textPrimary)
                .resolve(this));
    }
    if (done > 0) {
        painter.setOpacity(done);
        AppSymbols::paint(painter, icon, "checkmark.circle.fill"_sym,
                          AppPalette::accentConfirm.resolve(this));
    }
    // The icon opacity would otherwise carry over to the texts.
    painter.setOpacity(1);
    const QFont titleFont = AppFont::caption();
    const QFont valueFont = AppFont::withWeight(AppFont::body(), FontWeight::semibold);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double valueHeight = QFontMetricsF(valueFont).height();
    const double left = 12 + 20 + 8;
    // Only a running tile gives up 22 for the loader and its gap: at width 132 the text gets 80
    // normally and 58 while running.
    const double right = width() - 12 - (state_ == State::running ? 14 + 8 : 0);
    // Centres caption and value as one block, so extra height is split evenly above and below.
    const double top = (height() - titleHeight - valueHeight) / 2;
    painter.setPen(AppPalette::textSecondary.resolve(this));
    ChartText::drawLine(painter, QRectF(left, top, right - left, titleHeight), title_, titleFont,
                        Qt::AlignLeft | Qt::AlignVCenter);
    painter.setPen(AppPalette::textPrimary.resolve(this));
    const QRectF valueBox(left, top + titleHeight, right - left, valueHeight);
    const QString value = value_.value_or(QStringLiteral(" "));
    roll_->drawLine(painter, valueBox, Qt::AlignLeft | Qt::AlignVCenter, value, valueFont);
}

namespace {

// A backdrop only; the rows are its children and paint over it.
class GlassPanel : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppGlass::paint(p, AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20),
                        GlassStyle{}, this);
    }
};

}  // namespace

SensorRowGallery::SensorRowGallery(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    // Created without a parent, as are the rows; adding them to the layouts gives them one, and
    // with it an owner.
    auto* panel = new GlassPanel;
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    const ChartMath::ClosedRange range{20, 110};
    rows->addWidget(new SensorRow("CPU", {52, 55, 58, 61, 66, 71}, "71 °C", 95, range, 30));
    rows->addWidget(new SensorRow("GPU", {48, 50, 49, 51, 54}, "54 °C", 95, range, 30));
    // The one sample over its limit, 83 against 80, so it shows the warning colours.
    rows->addWidget(new SensorRow("Battery", {78, 80, 81, 83}, "83 °C", 80, range, 30));
    // An empty history with neither limit nor range: the value still shows and the row cannot
    // warn.
    rows->addWidget(new SensorRow("Left fan", {}, "2,450 rpm", std::nullopt, std::nullopt, 30));
    outer->addWidget(panel);
    setFixedWidth(520);
}

void SensorRowGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
