#pragma once

// What the popover's files share: its short names, measures and settings keys, the label and the
// level dot its rows are made of, and one reading worked out.

#include <QPainter>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/kit/features/menubar/MenuBarPopover.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/ui/charts/MetricTile.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace menu_popover {

namespace P = ui::AppPalette;
using ui::AppLabel;
using ui::FontWeight;
using ui::MeterLevel;

inline constexpr int popoverWidth = 340;
inline constexpr int contentWidth = popoverWidth - 2 * 16;
inline const char* const graphKey = "menu.graph";
inline const char* const topSortKey = "menu.topSort";
inline const char* const showTopKey = "menu.show.top";
inline const char* const showSpaceKey = "menu.show.space";

inline AppLabel* label(const QString& text, double size, FontWeight weight, ui::ColorPair color) {
    return new AppLabel(text, ui::AppFont::system(size, weight), color);
}

// The badge's level dot.
class Dot : public QWidget {
  public:
    explicit Dot(ui::ColorPair color) : color_(color) { setFixedSize(7, 7); }
    void setColor(ui::ColorPair color) {
        if (color == color_)
            return;
        color_ = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.resolve(this));
        p.drawEllipse(rect());
    }

  private:
    ui::ColorPair color_;
};

}  // namespace menu_popover

// One reading worked out: which rows it needs and what they say.
struct MenuBarPopover::Reading {
    Rows rows;
    // Header.
    HealthLevel level = HealthLevel::good;
    QString badgeText, badgeName, badgeTip;
    // Finding.
    std::optional<MenuVerdict> verdict;
    // Tiles.
    QString selected;
    std::optional<double> cpu;
    std::optional<QString> cpuHelp, memoryHelp;
    std::optional<double> memory;
    menu_popover::MeterLevel memoryLevel = menu_popover::MeterLevel::fine;
    bool diskFigures = false;
    QString diskValue, diskDetail;
    menu_popover::MeterLevel diskLevel = menu_popover::MeterLevel::fine;
    QString network, networkDetail;
    // Top list.
    bool byMemory = false;
    std::vector<StatusSnapshot::Process> processes;
    // Machine line.
    QString battery, batteryTip, policy, trash;
    bool batteryLow = false;
    QString failure;
    // Why the figures are no longer live.
    QString notLiveHelp;
};

}  // namespace tovra::kit
