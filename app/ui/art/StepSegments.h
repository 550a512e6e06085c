#pragma once

#include <QWidget>
#include <vector>

#include "app/ui/motion/ArtTimeline.h"

namespace tovra::ui {

// The step bar of the Uninstall removal: one capsule per step; finished steps full, the
// current one filled to its progress, later ones empty. Changes slide on the standard curve.
class StepSegments : public QWidget {
    Q_OBJECT
  public:
    // The fill of each segment, 0…1.
    static std::vector<double> fills(int total, int done, double current);

    StepSegments(int total, int done, double current, QWidget* parent = nullptr);
    void setProgress(int total, int done, double current);
    QSize sizeHint() const override;
    // The fills drawn now (part way through a change).
    std::vector<double> shownFills() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int total_;
    int done_;
    double current_;
    std::vector<double> from_;
    double changedAt_ = -1e9;
};

}  // namespace tovra::ui
