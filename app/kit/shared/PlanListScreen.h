#pragma once

// The frame of a list screen whose results come from a dry run and go in a confirmed run: a
// header, the content of the store's phase (intro, scan, results, stale, empty and failure
// states, the done summary) and a floating footer, with the parts every such screen has around
// them (PlanScreenParts). A screen names its texts and builds what is its own (the header's
// controls, the results, the footer's buttons); the frame decides when each part is made again.
//
// The content is rebuilt only when its key (phase, kind of content, failure) changes, so a tick
// keeps the list where it was; otherwise the screen updates it in place. Results grow old
// without a change of the store, so a redraw checks the key as well.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/shared/ListContent.h"
#include "app/kit/shared/PlanScreenParts.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {
class AppPhaseSwitch;
class AuroraBackdrop;
}  // namespace tovra::ui

namespace tovra::kit {

class PlanListScreen : public QWidget, public PlanScreenParts {
    Q_OBJECT

  public:
    ~PlanListScreen() override;

  protected:
    struct Frame {
        QString objectName;
        QString title;  // the header's title and the screen's accessible name
        QList<ui::ColorPair> tints;
        QString rescan;         // the rescan button's text
        QString expiredDetail;  // what the stale state says
        bool startsDone = false;
    };
    struct Intro {
        QString symbol;
        QString title;
        QString detail;
    };
    struct Empty {
        QString title;
        QString message;
        QString action;
        std::function<void()> does;
    };
    struct Failure {
        bool expired = false;  // the stale state stands in for a card
        QString title;
        QString message;
        std::optional<QString> refusal;  // the engine's reason, when it refused the apply
    };

    PlanListScreen(const Frame& frame, QWidget* parent);

    // Call once the screen is built: it follows the store from here on.
    void refresh();

    // ---- what the screen tells of its store (and the parts ask: rescan, scan, stop, dismiss
    // the done state, the confirmation accepted) ----
    virtual bool isDone() const = 0;
    virtual bool isBusy() const = 0;
    virtual bool doneIsClean() const = 0;
    virtual QString doneLine() const = 0;
    virtual std::optional<double> resultsAge() const = 0;
    // The content key's parts.
    virtual int phaseKey() const = 0;
    virtual ListContent content() const = 0;
    virtual QString failureCode() const = 0;
    virtual QString scanLabel() const = 0;
    virtual Intro intro() const = 0;
    virtual Empty empty() = 0;
    virtual Failure failure() const = 0;

    // ---- what the screen builds ----
    virtual void rebuildHeader() = 0;
    // The content is made anew: forget what pointed into the old one.
    virtual void forgetContent() = 0;
    virtual QWidget* buildResults() = 0;
    virtual QWidget* buildDone() = 0;
    virtual void updateResults() = 0;
    virtual void rebuildFooter() = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    ui::AppPhaseSwitch* footerArea() const { return footerArea_; }
    // The footer's bar phase: the screen's kind of bar within the store's phase.
    static QString barPhase(int kind, const QString& phase);

    // ---- layout ----
    static QWidget* slot(QWidget* parent = nullptr);
    // A widget centred in all the room there is, raised by `lift` points above the middle.
    static QWidget* centred(QWidget* inner, int lift = 0, int maxWidth = 0);
    static QString text(const char* key);

  private:
    void refreshOnce();
    QString contentKey() const;
    void rebuildContent();
    void updateInPlace();
    QWidget* buildFailed();

    Frame frame_;
    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    ui::AppPhaseSwitch* phaseArea_ = nullptr;
    ui::AppPhaseSwitch* footerArea_ = nullptr;
    QWidget* scanSlot_ = nullptr;
    QString scanLabel_;
    QString contentKey_;
    bool refreshing_ = false;
    bool again_ = false;
};

}  // namespace tovra::kit
