#pragma once

#include <QHash>
#include <QImage>
#include <optional>
#include <vector>

#include "app/ui/art/ArtView.h"
#include "app/ui/art/ScanSegment.h"

namespace tovra::ui {

// The mosaic style of the Smart Scan stage: 24 × 10 glass tiles that light up in reading order
// as the scan goes on; a sparse scatter of lit tiles glows in the parts' colours.
class GlassMosaic : public ArtView {
    Q_OBJECT
  public:
    static constexpr int columns = 24;
    static constexpr int rows = 10;
    static constexpr int tiles = columns * rows;

    enum class TileKind { glowing, lit, next, idle };
    struct Tile {
        TileKind kind = TileKind::idle;
        ColorPair color;  // for glowing tiles
    };
    struct Frame {
        int lit = 0;
        double glow = 1;
        std::vector<Tile> tiles;
    };

    static int litCount(double progress);
    // The colour of the part that claims tile i, if any.
    static std::optional<ColorPair> hit(int i, const std::vector<ScanSegment>& segments);
    static Frame frame(const std::vector<ScanSegment>& segments, double progress, bool live,
                       double t);
    // The tile grid inside the panel for a canvas width: cell side and pitch.
    static double cell(double width) { return (width - 138) / 24; }
    // Tiles are drawn once per kind and colour and then stamped; the cache lives with the view.
    // The panel with every tile but the pulsing one is kept as one picture as well: it changes
    // only when a tile lights up, so a frame is that picture and the one pulsing tile.
    struct Stamps {
        QHash<size_t, QImage> images;
        QImage layer;
        size_t layerKey = 0;
    };
    static void paint(QPainter& painter, const QSizeF& size, const Frame& frame, bool dark,
                      Stamps& stamps);

    explicit GlassMosaic(std::vector<ScanSegment> segments = {}, double progress = 0,
                         bool live = false, QWidget* parent = nullptr);
    void setSegments(std::vector<ScanSegment> segments);
    void setProgress(double progress);
    QSize sizeHint() const override { return {620, 270}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    std::vector<ScanSegment> segments_;
    double progress_;
    mutable Stamps stamps_;
};

}  // namespace tovra::ui
