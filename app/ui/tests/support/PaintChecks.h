#pragma once

// What a paint test compares: how often a widget was painted or laid out, and how far two
// pictures differ.

#include <QEvent>
#include <QImage>
#include <QObject>
#include <algorithm>
#include <cstdlib>

namespace tovra::ui::testing {

// Counts the events of one type (paints, layout requests) of the widgets it is installed on.
class EventCounter : public QObject {
  public:
    explicit EventCounter(QEvent::Type type) : type_(type) {}
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        count += event->type() == type_ ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }

  private:
    QEvent::Type type_;
};

// The largest difference of any channel, alpha included, at any pixel; 255 for pictures of
// different sizes.
inline int largestChannelGap(const QImage& a, const QImage& b) {
    int worst = a.size() == b.size() ? 0 : 255;
    for (int y = 0; y < a.height() && worst < 255; ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

}  // namespace tovra::ui::testing
