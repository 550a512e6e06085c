#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace tovra::ui {

// A person as a small circle: their picture, else the initials of their name on a disc, else a
// generic person symbol. The same picture is also rendered into an image for places that need
// one rather than a widget.
class Avatar : public QWidget {
    Q_OBJECT
  public:
    Avatar(const QImage& image, std::optional<QString> name, qreal size, QWidget* parent = nullptr);

    // The first character of the first word and of the last word, upper-cased; none for a name
    // without words.
    static std::optional<QString> initials(const std::optional<QString>& name);
    // The avatar as an image of `size` points at `scale` pixels per point (at least 2; the
    // screen's when none is given). A null image when the pixels cannot be had.
    static QImage image(const QImage& picture, const std::optional<QString>& name, qreal size,
                        std::optional<qreal> scale = std::nullopt);
    static int pixelSide(qreal size, qreal scale);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    std::optional<QString> name_;
    qreal size_;
};

}  // namespace tovra::ui
