#pragma once

#include <QPainterPath>
#include <QPointF>
#include <vector>

#include "app/ui/art/ArtView.h"
#include "app/ui/motion/ArtCurve.h"

namespace tovra::kit {

// The shapes of the intro picture, in its 460-unit design square.
namespace IntroMark {
struct Band {
    QColor color;
    QPainterPath path;
};
const std::vector<Band>& bands();  // four speed streaks, in drawing order
const QPainterPath& body();        // the figure with its far legs, the eye a hole (even-odd)
const QPainterPath& hindLeg();
const QPainterPath& paw();  // the raised front leg; it turns about the shoulder
QPointF shoulder();
// Source-space points to the design square.
QPointF toDesign(QPointF source);
// Closed polygons from "x,y x,y …" texts, mapped into the design square.
QPainterPath polygons(const std::vector<QString>& texts);
}  // namespace IntroMark

// The animated picture that opens onboarding: the brand figure fades in over its shadow while
// four coloured streaks slide in behind it, a sheen sweeps over its body, and then the paw waves
// and the streaks burst back and return twice, 2.4 s apart; then it holds its rest pose.
class TovraIntro : public ui::ArtView {
    Q_OBJECT
  public:
    static constexpr double length = 1.95;
    static constexpr double pawCycle = 2.4;
    static constexpr double settled = length + 2 * pawCycle;
    static constexpr ui::ArtCurve emphasized{0.22, 1, 0.36, 1};
    static constexpr ui::ArtCurve standard{0.4, 0, 0.2, 1};
    static constexpr ui::ArtCurve burstCurve{0.2, 0.8, 0.3, 1};
    static constexpr ui::ArtCurve pawCurve{0.45, 0, 0.3, 1};

    struct Burst {
        double dx = 0;
        double dy = 0;
        double opacity = 1;
        friend bool operator==(const Burst&, const Burst&) = default;
    };
    static Burst burst(double phase);

    // Every drawn value of the picture at time t.
    struct Frame {
        double shadowScale = 0.3;
        double shadowOpacity = 0;
        struct BandFrame {
            QPointF offset;  // design units
            double opacity = 0;
        };
        BandFrame bands[4];
        double figureScale = 0.94;
        double figureOpacity = 0;
        double pawDegrees = 0;
        double sheenX = 0;  // left edge of the sheen rectangle before it turns
        double sheenOpacity = 0;
    };
    static Frame frame(double t);
    static void paint(QPainter& painter, const QSizeF& size, const Frame& frame, bool dark);

    TovraIntro(bool live, bool scrapeOnly, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {300, 300}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;
};

}  // namespace tovra::kit
