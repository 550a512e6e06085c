/*
 * Shows one reading as a tile: a title with an optional level dot, the figure and, depending on
 * the constructor, a sparkline or a detail line. Small static functions turn level and selection
 * into colours, and constructors and setters share them, so a new tile and an updated one look
 * alike. A tile with an action acts as a button, with focus, hover, click and key handling and a
 * matching accessible role. A click only runs the action; selection changes when the owner calls
 * setSelected, as the gallery's pick does.
 */
#include "app/ui/charts/MetricTile.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

using ChartColor::withAlpha;

// The title followed, 4 points after, by the level dot.
class TitleRow : public QWidget {
  public:
    TitleRow(const QString& title, std::optional<ColorPair> dot) : title_(title), dot_(dot) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setDot(std::optional<ColorPair> dot) {
        if (dot == dot_)
            return;
        dot_ = dot;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        // The 10 is the gap of 4 plus the dot of 6. This measures with the widget's font, so the
        // tile has to set the same font that paintEvent builds.
        return {static_cast<int>(std::ceil(m.horizontalAdvance(title_) + (dot_ ? 10 : 0))),
                static_cast<int>(std::ceil(m.height()))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont f = AppFont::withWeight(AppFont::caption(), FontWeight::semibold);
        p.setFont(f);
        const QFontMetricsF m(f);
        const double room = width() - (dot_ ? 10 : 0);
        // The dot's room is taken off before the title is cut. At a width of 80 the title gets 70:
        // drawn 50 wide it puts the dot at 54 to 60, and filling all 70 it puts the dot at 74 to
        // 80, still inside.
        const QString shown = m.elidedText(title_, Qt::ElideRight, room);
        p.setPen(AppPalette::textSecondary.resolve(this));
        p.drawText(QRectF(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (dot_) {
            const double x = m.horizontalAdvance(shown) + 4;
            p.setPen(Qt::NoPen);
            p.setBrush(dot_->resolve(this));
            p.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
        }
    }

  private:
    QString title_;
    std::optional<ColorPair> dot_;
};

}  // namespace

// The other two constructors delegate here and then append their own bottom widget to column_.
MetricTile::MetricTile(const QString& title, const QString& value, MeterLevel level,
                       bool isSelected, std::optional<QString> help, Action action, QWidget* parent)
    : QWidget(parent),
      title_(title),
      level_(level),
      isSelected_(isSelected),
      action_(std::move(action)) {
    updateAccessibility();  // before anything asks for an accessible interface
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(4);
    auto* titleRow = new TitleRow(title, dotColor(level));
    titleRow->setFont(AppFont::withWeight(AppFont::caption(), FontWeight::semibold));
    column_->addWidget(titleRow);
    titleRow_ = titleRow;
    value_ = new MetricValue(value, valueTint(level), MetricValue::Size::medium);
    column_->addWidget(value_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(help.value_or(QString()));
    // value() cuts the figure back out of this name, so the title, the two-character separator and
    // the value must keep this form here and in setReading.
    setAccessibleName(title + QStringLiteral(", ") + value);
    if (action_) {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }
}

MetricTile::MetricTile(const QString& title, const QString& value, std::vector<double> history,
                       std::optional<ChartMath::ClosedRange> range, std::optional<int> capacity,
                       MeterLevel level, bool isSelected, std::optional<QString> help,
                       Action action, QWidget* parent)
    : MetricTile(title, value, level, isSelected, std::move(help), std::move(action), parent) {
    sparkline_ = new Sparkline(std::move(history), range, capacity,
                               sparklineTint(level, isSelected), true, 1.5, title);
    // The same 22 points as the detail line in the other constructor, so both kinds of tile come
    // out equally high.
    sparkline_->setFixedHeight(22);
    column_->addWidget(sparkline_);
}

MetricTile::MetricTile(const QString& title, const QString& value, const QString& detail,
                       MeterLevel level, bool isSelected, std::optional<QString> help,
                       Action action, QWidget* parent)
    : MetricTile(title, value, level, isSelected, std::move(help), std::move(action), parent) {
    auto* line = new AppLabel(detail, AppFont::withWeight(AppFont::caption(), FontWeight::medium),
                              AppPalette::textSecondary);
    line->setElide(Qt::ElideRight);
    line->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    line->setFixedHeight(22);
    column_->addWidget(line);
    detail_ = line;
}

QString MetricTile::value() const {
    // With the title CPU and the name "CPU, 34%" this skips 3 + 2 characters and returns "34%".
    return accessibleName().mid(title_.size() + 2);
}

// Colours are touched only when the level changes, while text, tool tip and accessible name are
// set on each call. Passing no help clears the earlier tool tip.
void MetricTile::setReading(const QString& value, MeterLevel level,
                            const std::optional<QString>& help) {
    value_->setText(value);
    if (level != level_) {
        level_ = level;
        value_->setTint(valueTint(level));
        // The constructor stored a TitleRow in titleRow_, so the cast holds.
        static_cast<TitleRow*>(titleRow_)->setDot(dotColor(level));
        if (sparkline_ != nullptr) {
            sparkline_->setTint(sparklineTint(level_, isSelected_));
        }
    }
    setToolTip(help.value_or(QString()));
    setAccessibleName(title_ + QStringLiteral(", ") + value);
}

// A tile built without a sparkline ignores the history; none is created later.
void MetricTile::setHistory(std::vector<double> history) {
    if (sparkline_ != nullptr) {
        sparkline_->setValues(std::move(history));
    }
}

void MetricTile::setDetail(const QString& detail) {
    if (detail_ != nullptr && detail_->text() != detail) {
        detail_->setText(detail);
    }
}

void MetricTile::setAction(Action action) {
    // Read before the move replaces action_. Swapping one handler for another changes nothing the
    // user can see, so only gaining or losing an action updates focus, cursor, accessible role and
    // drawing.
    const bool had = static_cast<bool>(action_);
    action_ = std::move(action);
    if (had == static_cast<bool>(action_)) {
        return;
    }
    setFocusPolicy(action_ ? Qt::TabFocus : Qt::NoFocus);
    if (action_) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
        // enterEvent sets this flag only on a tile with an action, so it must not outlive the
        // action.
        hovering_ = false;
    }
    updateAccessibility();
    update();
}

// Selection wins over hover: a selected tile has a fill of 0.12 and a border wherever the mouse
// is. Otherwise the fill is 0.05, or 0.08 under the mouse when there is an action.
MetricTile::Look MetricTile::look(bool isSelected, bool hovering, bool hasAction) {
    if (isSelected) {
        return {0.12, 1};
    }
    return {hovering && hasAction ? 0.08 : 0.05, 0};
}

std::optional<ColorPair> MetricTile::dotColor(MeterLevel level) {
    return level == MeterLevel::fine ? std::nullopt : std::optional(Meter::tint(level));
}

// The level comes before the selection, so a selected tile at a high level keeps its warning
// colour.
std::optional<ColorPair> MetricTile::sparklineTint(MeterLevel level, bool isSelected) {
    if (level != MeterLevel::fine) {
        return Meter::tint(level);
    }
    return isSelected ? std::optional(AppPalette::chart2) : std::nullopt;
}

// A high level shows in the dot and sparkline but leaves the figure in its normal colour; critical
// colours all three.
std::optional<ColorPair> MetricTile::valueTint(MeterLevel level) {
    return level == MeterLevel::critical ? std::optional(AppPalette::accentDangerDeep)
                                         : std::nullopt;
}

void MetricTile::setSelected(bool selected) {
    if (isSelected_ == selected) {
        return;
    }
    // Stored first, because the sparkline tint, the accessible state and the repaint below all
    // read it.
    isSelected_ = selected;
    if (sparkline_ != nullptr) {
        sparkline_->setTint(sparklineTint(level_, isSelected_));
    }
    updateAccessibility();
    update();
}

void MetricTile::updateAccessibility() {
    // Only a clickable tile is a button, and only then can it carry the selected state.
    if (action_) {
        AppAccessibility::describe(this, QAccessible::Button, QString(), isSelected_);
    } else {
        AppAccessibility::describe(this, QAccessible::Grouping, QString());
    }
}

void MetricTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look l = look(isSelected_, hovering_, static_cast<bool>(action_));
    const QRectF bounds(rect());
    const QColor primary = AppPalette::textPrimary.resolve(this);
    painter.fillPath(AppShape::roundedRect(bounds, 12), withAlpha(primary, l.fillOpacity));
    // The 1-point pen is centred on a path 0.5 inside, so its outer edge runs along the bounds,
    // and 11.5 + 0.5 matches the fill's radius of 12.
    if (l.borderOpacity > 0) {
        // Stroked inside the border.
        painter.strokePath(
            AppShape::roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 11.5),
            QPen(withAlpha(AppPalette::strokeHairline.resolve(this), l.borderOpacity), 1));
    }
}

void MetricTile::enterEvent(QEnterEvent*) {
    if (action_ && !hovering_) {
        hovering_ = true;
        update();
    }
}

void MetricTile::leaveEvent(QEvent*) {
    if (hovering_) {
        hovering_ = false;
        update();
    }
}

// The action runs on release inside the tile, so dragging off before letting go cancels the click.
void MetricTile::mouseReleaseEvent(QMouseEvent* event) {
    if (action_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        action_();
    }
}

void MetricTile::keyPressEvent(QKeyEvent* event) {
    if (action_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)) {
        action_();
        return;
    }
    // Other keys, and every key on a tile without an action, go to the base class, which lets the
    // parent have what it does not handle.
    QWidget::keyPressEvent(event);
}

MetricTileGallery::MetricTileGallery(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    std::vector<double> cpu;
    for (int i = 0; i < 25; ++i) {
        // Swings between about 10 and 50, well inside the range of 0 to 100.
        cpu.push_back(30 + 20 * std::sin(i / 3.0));
    }
    std::vector<double> memory;
    for (int i = 0; i < 12; ++i) {
        // Climbs from 55 to 82.5, in line with the 82% shown on the tile.
        memory.push_back(55 + i * 2.5);
    }
    const ChartMath::ClosedRange percent{0, 100};
    // The order of these calls fixes the indices that the lambdas hand to pick, so moving a tile
    // means changing its number and the list in pick.
    tiles_.push_back(new MetricTile("CPU", "34%", cpu, percent, 60, MeterLevel::fine, true,
                                    QStringLiteral("Processor load"), [this] { pick(0); }));
    tiles_.push_back(new MetricTile("Memory", "82%", memory, percent, 60, MeterLevel::high, false,
                                    QStringLiteral("Memory in use"), [this] { pick(1); }));
    tiles_.push_back(new MetricTile("Disk free", "4.1 GB", QStringLiteral("Clean up →"),
                                    MeterLevel::critical, false, std::nullopt, [] {}));
    tiles_.push_back(new MetricTile("Network", "1.1 MB/s", QStringLiteral("↓ 1.1 MB/s · ↑ 96 KB/s"),
                                    MeterLevel::fine, false, std::nullopt, [this] { pick(3); }));
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // Fills two columns row by row: index 3 lands in row 1, column 1.
        grid->addWidget(tiles_[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    setFixedWidth(340);
}

void MetricTileGallery::pick(int index) {
    picked_ = index;
    // Index 2 is left out: the disk tile starts unselected, and its action does nothing. Tiles
    // whose state stays the same return early from setSelected.
    for (int i : {0, 1, 3}) {
        tiles_[static_cast<std::size_t>(i)]->setSelected(i == picked_);
    }
}

void MetricTileGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
