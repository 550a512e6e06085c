#pragma once

#include <optional>

#include "app/ui/art/ArtView.h"

namespace tovra::kit {

// The brand mark: the running figure, still in one pose or striding on the wall clock (at most
// 30 frames a second), every running mark in step with the others.
class RorizoZovo : public ui::ArtView {
    Q_OBJECT
  public:
    RorizoZovo(bool running, bool fast, std::optional<int> frame, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {96, 64}; }
    // The pose drawn at clock time t (0 when the clock does not run).
    int poseAt(double t) const;
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    bool fast_;
    std::optional<int> frame_;
};

}  // namespace tovra::kit
