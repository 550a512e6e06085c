#pragma once

#include <QImage>
#include <QRectF>
#include <functional>

class QPainter;

namespace tovra::ui {

// A picture's parts that do not move (a lens's glass, rings and glint; a panel) drawn once into
// an image and then copied on every frame. The image is drawn again only when the key (the
// caller's summary of size, appearance and inputs) or the device scale changes.
class ArtLayer {
  public:
    void draw(QPainter& painter, const QRectF& rect, size_t key,
              const std::function<void(QPainter&)>& paint);

  private:
    QImage image_;
    size_t key_ = 0;
    double scale_ = 0;
    QRectF rect_;
};

}  // namespace tovra::ui
