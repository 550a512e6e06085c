#pragma once

#include <QString>
#include <vector>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/motion/ArtTimeline.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

struct FrostPatch {
    QString id;
    ColorPair tint;
    double weight = 0;
    friend bool operator==(const FrostPatch&, const FrostPatch&) = default;
};

// The Smart Scan stage: a rounded pane of frosted glass over soft coloured glows, one per part.
// While a scan runs a band of light sweeps down it; as a clean proceeds the frost clears from
// the middle outwards; the caller's content sits on top.
class FrostPane : public ArtView {
    Q_OBJECT
  public:
    struct Glow {
        QPointF centre;  // in the pane
        double radius = 0;
        ColorPair tint;
        friend bool operator==(const Glow&, const Glow&) = default;
    };
    // The first four patches' glows in a W × H pane.
    static std::vector<Glow> glows(const std::vector<FrostPatch>& patches, const QSizeF& size);
    // The clear disc: fully clear within `inner`, frost whole beyond `outer`.
    struct Clearing {
        double inner = 0;
        double outer = 1;
        double material = 0.6;  // opacity of the frost's material
        bool whole = true;      // clearing ≤ 0: frost everywhere
        friend bool operator==(const Clearing&, const Clearing&) = default;
    };
    static Clearing clearingAt(double clearing, const QSizeF& size);
    // The band's vertical offset from the centre at wall-clock time T.
    static double sweepOffset(double T, double height);

    FrostPane(std::vector<FrostPatch> patches, bool scanning, double clearing,
              QWidget* parent = nullptr);
    void setPatches(std::vector<FrostPatch> patches);
    void setScanning(bool scanning) { setLive(scanning); }
    // Changes glide over 0.9 s (the reduced fade under Reduce Motion).
    void setClearing(double clearing);
    double shownClearing() const;
    QSize sizeHint() const override { return {640, 360}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

    // Patches part way (k of the spring) from their earlier weights and colours, by id.
    static std::vector<FrostPatch> blend(std::vector<FrostPatch> to,
                                         const std::vector<FrostPatch>& from, double k);

  private:
    double changeSeconds() const;
    std::vector<FrostPatch> shownPatches() const;

    std::vector<FrostPatch> patches_;
    std::vector<FrostPatch> patchesFrom_;
    double patchesChangedAt_ = -1e9;
    ArtTween clearing_;
    mutable ArtLayer pane_;
    mutable ArtLayer rim_;
};

}  // namespace tovra::ui
