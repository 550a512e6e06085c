/*
 * Draws a legend entry of swatch, title and value, and rolls the value's changed characters when
 * it is replaced; a second widget hosts a mascot built by a callback. setValue keeps the old text
 * and the time of the change, a timer asks for repaints, and paintEvent works out the roll from
 * the time passed, so no animation progress is stored. sizeHint and paintEvent add up the same
 * widths and must change together. The mascot widget is replaced whenever its running state or its
 * need to animate changes.
 */
#include "app/ui/art/LegendItem.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/art/ArtKit.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

constexpr double kSwatch = 10;
constexpr double kLegendItemSpacing = 8;

// The body font at a fraction of its size: a stage drawn smaller than its design shrinks its
// legend with it.
QFont scaledFont(QFont font, double scale) {
    if (scale == 1) {
        return font;
    }
    // A QFont has its size in pixels or in points, and the unused one reads -1, so the one in use
    // is scaled. Pixel sizes are whole and at least 1: 13 at a scale of 0.5 is 6.5 and becomes 7.
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    } else {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

// Seconds since the first call, from one timer shared by all items. Being monotonic, it keeps a
// roll steady when the system clock is set.
double monotonicNow() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

AppAnimation rollAnimation() {
    return AppMotion::animation(AppMotion::Moment::countUp, AppAppearance::reduceMotion());
}

// Each character of a value with its left edge: digits take equal cells, as TabularText lays
// them out.
std::vector<std::pair<QChar, double>> layoutValue(const QFont& font, const QString& text) {
    // Equal digit cells keep the neighbours still when a 1 becomes an 8. The positions have to
    // agree with TabularText::draw, which paints the value at rest, or the text would jump as a
    // roll ends.
    const QFontMetricsF metrics(font);
    const double cell = TabularText::digitCell(font);
    std::vector<std::pair<QChar, double>> out;
    double x = 0;
    for (QChar c : text) {
        out.emplace_back(c, x);
        x += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    }
    return out;
}

}  // namespace

QFont LegendItem::titleFont() const {
    return scaledFont(AppFont::body(), scale_);
}

QFont LegendItem::valueFont() const {
    return AppFont::withWeight(titleFont(), FontWeight::bold);
}

void LegendItem::setScale(double scale) {
    // The negated test turns away NaN together with zero and negative scales, leaving the old
    // scale in force.
    if (scale == scale_ || !(scale > 0)) {
        return;
    }
    scale_ = scale;
    setFont(titleFont());
    updateGeometry();
    update();
}

LegendItem::Look LegendItem::look(bool dimmed) {
    return {dimmed ? 0.4 : 1.0, AppPalette::textSecondary,
            dimmed ? AppPalette::textSecondary : AppPalette::textPrimary};
}

LegendItem::LegendItem(const QString& title, const QString& value, ColorPair tint, bool dimmed,
                       QWidget* parent)
    : QWidget(parent), title_(title), value_(value), tint_(tint), dimmed_(dimmed) {
    setFont(AppFont::body());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, qOverload<>(&QWidget::update));
    describe();
}

// Has to run after each change of title_ or value_, since the accessible name is a stored copy of
// both.
void LegendItem::describe() {
    setAccessibleName(title_ + QStringLiteral(", ") + value_);
}

// Returns one flag for each character of after. "41" to "43" gives false, true; "9" to "10" gives
// true for both, as a change of length moves everything. Testing the lengths first also keeps
// before[i] in range.
std::vector<bool> LegendItem::rolling(const QString& before, const QString& after) {
    std::vector<bool> out;
    for (qsizetype i = 0; i < after.size(); ++i) {
        out.push_back(before.size() != after.size() || before[i] != after[i]);
    }
    return out;
}

bool LegendItem::isRolling() const {
    return monotonicNow() - changedAt_ < rollAnimation().duration;
}

void LegendItem::setValue(const QString& value) {
    if (value == value_) {
        return;
    }
    // An item that is hidden or rendered statically takes the new value at once, as there is
    // nobody to see the roll.
    const bool animate = isVisible() && !AppEnvironment::staticRendering(this);
    // The old text must be saved before value_ is overwritten, because paintEvent draws both
    // during the roll.
    before_ = value_;
    value_ = value;
    describe();
    updateGeometry();
    if (animate) {
        changedAt_ = monotonicNow();
        auto* tick = new QTimer(this);
        tick->setInterval(16);
        connect(tick, &QTimer::timeout, this, [this, tick] {
            // The repaint is asked for before the check, so the last tick still brings a paint
            // that shows the value at rest. Several changes in a row leave several timers, and
            // each ends itself once the latest roll is over.
            update();
            if (!isRolling()) {
                // The timer is inside its own signal here, so it is deleted later, not on the
                // spot.
                tick->deleteLater();
            }
        });
        tick->start();
    } else {
        // A time far in the past means no roll, which also ends one still under way.
        changedAt_ = -1e9;
    }
    update();
}

QSize LegendItem::sizeHint() const {
    const QFontMetricsF title(titleFont());
    const QFontMetricsF value(valueFont());
    // One swatch and two gaps make 10 + 2 * 8 = 26 points at scale 1. Rounding up below keeps the
    // last character from being cut off.
    const double w = (kSwatch + 2 * kLegendItemSpacing) * scale_ + title.horizontalAdvance(title_) +
                     TabularText::width(valueFont(), value_);
    const double h = std::max({kSwatch * scale_, title.height(), value.height()});
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void LegendItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppAppearance::isDark(this);
    const Look l = look(dimmed_);
    const double mid = height() / 2.0;
    const double swatch = kSwatch * scale_;
    artFill(painter, artRoundedRect(0, mid - swatch / 2, swatch, swatch, 3 * scale_),
            artColor(tint_, dark, l.swatchOpacity));
    double x = swatch + kLegendItemSpacing * scale_;
    const QFontMetricsF titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(l.titleColor.resolve(dark));
    const double titleWidth = titleMetrics.horizontalAdvance(title_);
    // Plain text, never rich text: legend labels can be file or app names.
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);
    x += titleWidth + kLegendItemSpacing * scale_;
    painter.setFont(valueFont());
    const QColor valueColor = l.valueColor.resolve(dark);
    painter.setPen(valueColor);
    const double since = monotonicNow() - changedAt_;
    const AppAnimation roll = rollAnimation();
    // Covers the value at rest and a roll without duration, so the division by the duration below
    // cannot meet zero.
    if (since >= roll.duration || roll.duration <= 0) {
        TabularText::draw(painter, QRectF(x, 0, width() - x, height()),
                          Qt::AlignLeft | Qt::AlignVCenter, value_);
        return;
    }
    // Part way through a roll: changed characters slide, the rest stand.
    const double p = roll.easing.valueForProgress(since / roll.duration);
    const QFontMetricsF metrics(valueFont());
    // Centres the text's height on the widget: with a height of 30, ascent 12 and descent 4 the
    // baseline is 15 + 4 = 19, and the text spans 7 to 23.
    const double baseline = height() / 2.0 + (metrics.ascent() - metrics.descent()) / 2;
    const double travel = metrics.height() * 0.6;
    const std::vector<bool> moving = rolling(before_, value_);
    const auto next = layoutValue(valueFont(), value_);
    // New characters rise into place while fading in, and unchanged ones are drawn here only. With
    // p = 0.25 and a travel of 10, a new character is 7.5 points low at a quarter of its strength.
    for (std::size_t i = 0; i < next.size(); ++i) {
        painter.setPen(artFade(valueColor, moving[i] ? p : 1.0));
        painter.drawText(QPointF(x + next[i].second, baseline + (moving[i] ? (1 - p) * travel : 0)),
                         QString(next[i].first));
    }
    const auto old = layoutValue(valueFont(), before_);
    // The arguments are swapped so the flags match the old text's length and can be indexed by its
    // characters. These move up and fade out: with the same numbers, 2.5 points up at three
    // quarters.
    const std::vector<bool> leaving = rolling(value_, before_);
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (leaving[i]) {
            painter.setPen(artFade(valueColor, 1 - p));
            painter.drawText(QPointF(x + old[i].second, baseline - p * travel),
                             QString(old[i].first));
        }
    }
}

MascotSlot::MascotSlot(bool running, double size, Builder mascot, QWidget* parent)
    : QWidget(parent), running_(running), builder_(std::move(mascot)) {
    setFixedSize(int(std::round(size)), int(std::round(size * 0.62)));
    setAccessibleName(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, [this] {
        // The signal can come for other appearance changes too, so the mascot is replaced only if
        // the answer to whether it animates is now different.
        if (animates(running_, AppAppearance::reduceMotion()) != animating_) {
            rebuild();
        }
    });
    // Must come after the layout is made, because rebuild adds the mascot to it.
    rebuild();
}

void MascotSlot::setRunning(bool running) {
    if (running != running_) {
        running_ = running;
        rebuild();
    }
}

// Whether the mascot animates is handed to the builder when it is made, so a change means a new
// widget. Deleting the old one also takes it out of the layout. The slot owns what the builder
// returns, and an empty builder or a null result leaves the slot blank.
void MascotSlot::rebuild() {
    animating_ = animates(running_, AppAppearance::reduceMotion());
    delete mascot_;
    mascot_ = builder_ ? builder_(animating_) : nullptr;
    if (mascot_ != nullptr) {
        mascot_->setParent(this);
        mascot_->setAccessibleName(QString());
        layout()->addWidget(mascot_);
    }
}

}  // namespace tovra::ui
