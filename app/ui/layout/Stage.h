#pragma once

#include <QImage>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/layout/TitleRow.h"
#include "app/ui/tokens/AppPalette.h"

class QVariantAnimation;

namespace tovra::ui {

class AppLabel;

// The shared measures of a feature screen's stage, in points.
namespace StageLayout {
inline constexpr qreal sidePadding = 32;
inline constexpr qreal topPadding = 24;
inline constexpr qreal centerLift = 80;  // under centred content, raising it above the middle
inline constexpr qreal cardWidth = 460;
inline constexpr qreal noteWidth = 520;
inline constexpr qreal barClearance = 104;  // under scrolling results, clear of the action bar
inline constexpr qreal heroWidth = 760;
inline constexpr qreal sideCardWidth = 320;
inline constexpr qreal listPaneWidth = 340;
inline constexpr qreal headerNoteWidth = 280;
}  // namespace StageLayout

// The stage's header: a large rounded title, an optional caption, actions centred beside them.
class StageHeader : public TitleRow {
    Q_OBJECT
  public:
    StageHeader(const QString& title, const std::optional<QString>& subtitle,
                const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);
};

// One soft colour pool of the backdrop, in unit coordinates of the backdrop.
struct AuroraPool {
    QPointF centre;
    qreal radius = 0;   // of the extent, the larger side
    qreal opacity = 0;  // at the centre, fading to 0 at the radius
    friend bool operator==(const AuroraPool&, const AuroraPool&) = default;
};

namespace Aurora {
// An energy that can be drawn: not-a-number and infinities count as rest.
double finiteEnergy(double energy);
// The glow's strength: 0.20 dark or 0.14 light at rest, 35 % more at energy 1.
double strength(double energy, bool dark);
// The pools for this many tints (at most three are drawn) at a strength.
std::vector<AuroraPool> pools(int tintCount, double strength);
// How many 8-bit levels the strongest glow (a pool's centre, dark appearance) moves in an ease
// between two energies, at least 1: an ease shows no more distinct frames than that.
int easeSteps(double from, double to);
// The step an ease has reached at progress t (0…1) of its value.
int easeStep(double t, int steps);
// The pools, each in its colour, over a backdrop of `size` points drawn at `pixels`: finer than
// 8 bits, then dithered down. The fine picture takes twice the memory of the result, so it is
// drawn `bandRows` rows at a time (a multiple of the dither's 4).
QImage picture(QSize pixels, qreal scale, QSizeF size, const std::vector<AuroraPool>& pools,
               const std::vector<QColor>& colours, int bandRows = 64);
}  // namespace Aurora

// The tinted glow behind a stage; its strength follows `energy` (0 at rest, 1 while a run is in
// progress), eased over 0.8 s. Takes no input and is not read by assistive technologies.
class AuroraBackdrop : public QWidget {
    Q_OBJECT
  public:
    AuroraBackdrop(QList<ColorPair> tints, double energy, QWidget* parent = nullptr);

    void setEnergy(double requested);
    double energy() const { return energy_; }
    // New colours (a screen whose state sets its tint); redrawn only when they differ.
    void setTints(QList<ColorPair> tints);
    const QList<ColorPair>& tints() const { return tints_; }
    // The energy drawn now, part-way through a change.
    double shownEnergy() const { return shown_; }
    // How often the glows were drawn anew (not mixed from kept pictures).
    int renders() const { return renders_; }
    // Paints the stage as it shows behind its content, for `area` given in the window's
    // coordinates: the window's ground and this glow. A phase switch of the stage fades its new
    // content in from under this picture (`AppPhaseSwitch::setFadeCover`), as content that
    // carries effects of its own cannot fade by an effect of its own.
    void paintBehind(QPainter& painter, const QRect& area);
    // `paintBehind` as the painter of such a cover.
    std::function<void(QPainter&, const QRect&)> behind() {
        return [this](QPainter& painter, const QRect& area) { paintBehind(painter, area); };
    }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QList<ColorPair> tints_;
    double energy_;
    double shown_;
    QVariantAnimation* ease_;
    // Frames of an ease are painted only when the glow has moved by a level: the steps of the
    // running ease and the one shown.
    int easeSteps_ = 1;
    int shownStep_ = 0;
    bool painted_ = false;
    // The pools at the widget's pixel size, tints and an energy, dithered: the two ends of an
    // ease, and the pictures of tints shown lately, so a screen whose tint goes back and forth
    // (a score about a level's edge) draws each glow once.
    struct Picture {
        size_t key = 0;
        QList<ColorPair> tints;
        double energy = 0;
        QImage image;
        quint64 used = 0;
    };
    // The picture at `energy`, drawn when it is not kept; the one at `keep` stays.
    const QImage& pictureAt(double energy, double keep, QSize pixels, qreal scale, bool dark);
    std::array<Picture, 3> pictures_;
    quint64 uses_ = 0;
    int renders_ = 0;
};

// Soft gradients drawn at 16 bits a channel and brought down to 8 with an ordered dither, so
// wide, faint glows show no banding rings. `picture` is RGBA64; the result is ARGB32
// premultiplied.
QImage ditheredTo8Bit(const QImage& picture);

// The percentage a bar loader shows: clamped to 0…1 (not-a-number counts as 0), whole percent
// in the locale.
QString barLoaderPercent(double progress, const QLocale& locale = QLocale());

// A one-line progress mark: chasing dots, the label (shortened in the middle) and, when the
// run reports a fraction, "· 42%".
class BarLoader : public QWidget {
    Q_OBJECT
  public:
    BarLoader(const QString& label, std::optional<double> progress, QWidget* parent = nullptr);

    void setProgress(std::optional<double> progress);
    void setLabel(const QString& label);
    AppLabel* percentLabel() const { return percent_; }
    AppLabel* label() const { return label_; }

  private:
    void describe();

    QString labelText_;
    std::optional<double> progress_;
    AppLabel* label_;
    AppLabel* percent_;
};

}  // namespace tovra::ui
