#pragma once

#include <QList>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

class QVariantAnimation;

namespace tovra::ui {

// How a whole divides into parts: coloured stretches side by side, 2 points apart, over a
// capsule track. Decorative; callers state the figures in text beside it.
class ShareBar : public QWidget {
    Q_OBJECT
  public:
    struct Segment {
        QString id;
        ColorPair tint;
        double value = 0;  // negative or not-a-number counts as 0
        bool active = true;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // Widths of the segments in a bar `width` wide. The whole is `total` when given, but never
    // less than the sum (so the segments never overflow) and never 0.
    static std::vector<qreal> widths(const QList<Segment>& segments, std::optional<double> total,
                                     qreal width);

    ShareBar(QList<Segment> segments, qreal height, std::optional<double> total,
             QWidget* parent = nullptr);

    // Equal segments change nothing; others glide to their new widths with a spring.
    void setSegments(const QList<Segment>& segments);
    // The segments and the whole they are parts of (none: their sum), in one glide.
    void setSegments(const QList<Segment>& segments, std::optional<double> total);
    std::optional<double> total() const { return total_; }
    const QList<Segment>& segments() const { return segments_; }
    bool isAnimating() const;
    // The widths drawn now (part-way through a change).
    std::vector<qreal> shownWidths() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QList<Segment> segments_;
    qreal height_;
    std::optional<double> total_;
    std::vector<qreal> from_;  // fractions of the usable width when the change began
    QVariantAnimation* glide_;
    qreal progress_ = 1;
};

}  // namespace tovra::ui
