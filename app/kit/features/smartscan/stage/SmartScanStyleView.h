#pragma once

// The Smart Scan stage on screen: fits a 980 × 700 design into the space it is given (never
// larger than 1, never below 0.85; a short window scrolls) and draws the snapshot in the style
// it names, with the eyebrow, big number, caption and legend the styles share. It keeps no
// state of its own beyond what it is drawing: a new snapshot updates the shown pieces in place
// (so figures roll and pictures glide), and only a new style or scale builds them anew.

#include <QWidget>
#include <memory>
#include <vector>

#include "app/kit/features/smartscan/stage/SmartScanStage.h"
#include "app/kit/features/smartscan/stage/StageRules.h"

namespace tovra::ui {
class AppLabel;
class AppScrollView;
class ArtView;
}  // namespace tovra::ui

namespace tovra::kit {

class SphereChipStrip;
class StageLegend;
class StageText;

class SmartScanStyleView : public QWidget {
    Q_OBJECT

  public:
    SmartScanStyleView(SmartScanStage stage, std::vector<SmartScanStage::LegendEntry> legend,
                       QWidget* parent = nullptr);
    ~SmartScanStyleView() override;

    void setStage(SmartScanStage stage, std::vector<SmartScanStage::LegendEntry> legend);
    const SmartScanStage& stage() const { return stage_; }
    const std::vector<SmartScanStage::LegendEntry>& legend() const { return legend_; }

    // What is on screen now.
    SmartScanStyle shownStyle() const;
    StageRules::Fit shownFit() const;
    bool radarSideBySide() const;
    ui::ArtView* picture() const;
    // The picture's frame in this view (a picture may draw past it).
    QRect pictureFrame() const;
    StageText* eyebrowText() const;
    StageText* bigText() const;
    StageText* captionText() const;
    ui::AppLabel* titleText() const;
    ui::AppLabel* subtitleText() const;
    StageLegend* legendView() const;
    SphereChipStrip* chipStrip() const;
    ui::AppScrollView* scrollView() const;

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Built;
    void rebuild();
    void place();
    void refresh();

    SmartScanStage stage_;
    std::vector<SmartScanStage::LegendEntry> legend_;
    std::unique_ptr<Built> built_;
};

}  // namespace tovra::kit
