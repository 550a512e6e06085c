#pragma once

#include <QHash>
#include <QImage>
#include <vector>

#include "app/ui/art/ArtView.h"
#include "app/ui/art/ScanSegment.h"
#include "app/ui/motion/ArtTimeline.h"

namespace tovra::ui {

// The blinds style of the Smart Scan stage: 28 glass slats that turn open one after another as
// the scan goes on and lie flat in the parts' colours once passed.
class GlassBlinds : public ArtView {
    Q_OBJECT
  public:
    static constexpr int slatCount = 28;

    enum class SlatState { passed, turning, waiting };
    struct Slat {
        SlatState state = SlatState::waiting;
        double angle = 62;  // degrees about the vertical axis
        ColorPair color;
        friend bool operator==(const Slat&, const Slat&) = default;
    };

    // One colour per slat: shares equal while the scan runs, by weight once it is done or
    // every part is found.
    static std::vector<ColorPair> colors(const std::vector<ScanSegment>& segments, bool done);
    static Slat slat(int i, int n, double progress, bool done, bool live, double t,
                     const ColorPair& color);
    static std::vector<Slat> frame(const std::vector<ScanSegment>& segments, double progress,
                                   bool done, bool live, double t);
    static std::vector<Slat> slats(const std::vector<ColorPair>& colors, double progress, bool done,
                                   bool live, double t);
    // Slat colours part way (k of the spring) from the earlier ones, slat by slat; a row of
    // another length takes the new colours at once.
    static std::vector<ColorPair> blendColors(std::vector<ColorPair> to,
                                              const std::vector<ColorPair>& from, double k);
    // Slat faces drawn once per size and colours; the cache lives with the view.
    struct Faces {
        QHash<size_t, QImage> images;
    };
    static void paint(QPainter& painter, const QSizeF& size, const std::vector<Slat>& slats,
                      bool dark, Faces& faces);

    explicit GlassBlinds(std::vector<ScanSegment> segments = {}, double progress = 0,
                         bool done = false, bool live = false, QWidget* parent = nullptr);
    void setSegments(std::vector<ScanSegment> segments);
    // Progress changes ease in and out over 0.6 s.
    void setProgress(double progress);
    void setDone(bool done);
    double shownProgress() const;
    QSize sizeHint() const override { return {560, 260}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    std::vector<ColorPair> shownColors() const;

    std::vector<ScanSegment> segments_;
    ArtTween progress_;
    bool done_;
    std::vector<ColorPair> colorsFrom_;
    double colorsChangedAt_ = -1e9;
    mutable Faces faces_;
};

}  // namespace tovra::ui
