#pragma once

#include <QImage>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// The Uninstall screen's picture while it removes: the app's icon is thrown again and again
// into a glass bin, shrinking, tilting and fading as it flies.
class TrashDrop : public ArtView {
    Q_OBJECT
  public:
    struct Frame {
        double p = 0;  // throw progress, 0…1 (eased)
        double scale = 1;
        double degrees = 0;
        QPointF offset;
        double opacity = 1;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    static Frame frame(bool live, double t);
    static constexpr double width = 480;
    static constexpr double height = 240;

    TrashDrop(QImage icon, bool live, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {480, 240}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    QImage icon_;
    mutable ArtLayer bin_;
};

}  // namespace tovra::ui
