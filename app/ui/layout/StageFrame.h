#pragma once

// The frame a feature screen stands in: the window's fill, a tinted glow behind everything, and
// a column at the stage's paddings of a header, the content and the bottom bar. Content and bar
// each switch with the screen's phase, fading the new one in on their own moment. A screen
// derives from it and fills the three places; what it shows in them is its own.

#include <QList>
#include <QVariant>
#include <QWidget>

#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppPalette.h"

class QVBoxLayout;

namespace tovra::ui {

class AppPhaseSwitch;
class AuroraBackdrop;

// A place that holds one widget at a time, edge to edge.
QWidget* newStageSlot(QWidget* parent = nullptr);
// Puts `widget` (none: nothing) in `slot` instead of what it held. The old widget leaves the
// tree at once, since a click may still be running inside it, and is deleted later.
void replaceInSlot(QWidget* slot, QWidget* widget);
// `content` centred in the content area and lifted clear of the bottom bar's room; a
// `maxWidth` fixes its width, and so the height wrapped text needs.
QWidget* stageCentred(QWidget* content, int maxWidth = 0);

class StageFrame : public QWidget {
    Q_OBJECT
  public:
    struct Setup {
        QList<ColorPair> tints;
        int spacing = 16;  // between header, content and bar
        AppMotion::Moment barMoment = AppMotion::Moment::cleaningStart;
    };

    // `name` is the screen's accessible name.
    StageFrame(const QString& objectName, const QString& name, Setup setup,
               QWidget* parent = nullptr);
    ~StageFrame() override;

    AuroraBackdrop* backdrop() const { return backdrop_; }
    AppPhaseSwitch* contentArea() const { return contentArea_; }
    AppPhaseSwitch* barArea() const { return barArea_; }
    // Starts the phase `key` in `area` (a key it does not show yet) with an empty slot for the
    // phase's content, and returns the slot.
    static QWidget* startPhase(AppPhaseSwitch* area, const QVariant& key);

  protected:
    // The header's place, above the content: `header` itself, or a slot made for it.
    void setHeader(QWidget* header);
    QWidget* addHeaderSlot();
    // The glow's strength: 1 while a run is in progress, 0 at rest.
    void setBusy(bool busy);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QVBoxLayout* column_;
    AuroraBackdrop* backdrop_;
    AppPhaseSwitch* contentArea_;
    AppPhaseSwitch* barArea_;
};

}  // namespace tovra::ui
