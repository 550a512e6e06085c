#pragma once

// The three whole-screen states of Smart Scan besides the stage and the results: the idle start
// screen with its check list and style menu, the cleaning sweep, and the done summary. Each reads
// the store when refreshed and calls only its operations.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/features/smartscan/stage/StagePieces.h"

#include "app/ui/art/SweepVortex.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

class SmartScanIdle : public QWidget {
    Q_OBJECT
  public:
    explicit SmartScanIdle(SmartScanStore& store, QWidget* parent = nullptr);
    void refresh();
    ui::GlassMenu* styleMenu() const { return menu_; }
    // The words beside the style menu's button, which shows only a symbol.
    ui::AppLabel* styleLabel() const { return styleLabel_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    SmartScanStore& store_;
    ui::GlassMenu* menu_ = nullptr;
    ui::AppLabel* styleLabel_ = nullptr;
    QPointer<ui::AppLabel> free_;
    QPointer<ui::AppLabel> lastClean_;
    QWidget* freeRow_ = nullptr;
};

class SmartScanCleaning : public QWidget {
    Q_OBJECT
  public:
    explicit SmartScanCleaning(SmartScanStore& store, QWidget* parent = nullptr);
    void refresh();
    ui::SweepVortex* sweep() const { return sweep_; }
    StageText* freedText() const { return freed_; }

  private:
    SmartScanStore& store_;
    ui::SweepVortex* sweep_ = nullptr;
    StageText* freed_ = nullptr;
    ui::AppLabel* step_ = nullptr;
    ui::AppLabel* section_ = nullptr;
    QTimer tick_;
};

class SmartScanDone : public QWidget {
    Q_OBJECT
  public:
    SmartScanDone(SmartScanStore& store, std::function<void()> onHistory,
                  QWidget* parent = nullptr);
};

}  // namespace tovra::kit
