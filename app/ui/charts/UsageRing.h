#pragma once

#include <QPixmap>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AnimatedValue;
class NumericRoll;

// A segmented donut: each part's share of a total as consecutive arcs from twelve o'clock,
// clockwise, over a faint track; a title and an optional caption in the hole.
class UsageRing : public QWidget {
    Q_OBJECT
  public:
    struct Segment {
        QString id;
        double value = 0;
        QString label;
        std::optional<ColorPair> color;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Arc {
        Segment segment;
        double start = 0;  // fractions of the full circle
        double end = 0;
        ColorPair color;
        friend bool operator==(const Arc&, const Arc&) = default;
    };

    UsageRing(std::vector<Segment> segments, double total, const QString& title,
              std::optional<QString> caption, double lineWidth, std::optional<QString> highlight,
              QWidget* parent = nullptr);

    // New parts redraw at once; with `animated` the title's changed digits roll in.
    void setSegments(std::vector<Segment> segments, double total, const QString& title,
                     std::optional<QString> caption, bool animated = false);

    // chart1 … chart5 by index, repeating: the colour of an uncoloured segment at that position,
    // for legends that must match.
    static ColorPair rampColor(int index);
    static std::vector<Arc> arcList(const std::vector<Segment>& segments, double total,
                                    const std::optional<QString>& highlight);
    // Where an arc's stroke ends: 0.004 of a turn short when the ring has two or more segments,
    // never before its start.
    static double drawnEnd(const Arc& arc, std::size_t segmentCount);
    static QString accessibilityLabel(const QString& title, const std::optional<QString>& caption,
                                      const std::vector<Segment>& segments);

    double progress() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool animationsOff() const;

    std::vector<Segment> segments_;
    double total_;
    QString title_;
    std::optional<QString> caption_;
    double lineWidth_;
    std::optional<QString> highlight_;
    AnimatedValue* progress_;
    NumericRoll* roll_;
    bool appeared_ = false;
    // The last few rings drawn (track and arcs, without the text), by what they depend on: a
    // score that wavers between a few values redraws from these instead of stroking again.
    std::vector<std::pair<size_t, QPixmap>> rings_;
};

class UsageRingGallery : public QWidget {
    Q_OBJECT
  public:
    explicit UsageRingGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
