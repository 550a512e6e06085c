#pragma once

// What a screen over a dry run and a confirmed run shows around its content, whatever its
// frame: the header with its rescan pill, the bottom bar with its usual bars, the confirmation
// before the run, the done notice after a clean one, the done summary's common parts, and
// Ctrl+R for a rescan. A screen derives from it beside its widget, says what its store does,
// and hands over its header slot and bar area once they exist.
//
// The header and the bar are made again only when their key changes, so a redraw that changes
// nothing keeps the widgets (and the focus) where they are. A new bar phase fades a new bar in;
// new details of the same phase replace the bar in place.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/shell/SkippedCard.h"

namespace tovra::ui {
class AppConfirmDialog;
class AppLabel;
class AppPhaseSwitch;
struct ConfirmDialogContent;
}  // namespace tovra::ui

namespace tovra::kit {

class DoneNotice;

class PlanScreenParts {
  public:
    virtual ~PlanScreenParts();

    bool isConfirming() const;
    QWidget* confirmSheet() const;
    void cancelConfirm();
    DoneNotice* doneNotice() const { return doneNotice_; }
    // The bar while one is shown.
    QWidget* footerBar() const;

  protected:
    struct Places {
        QWidget* screen;
        QWidget* headerSlot;
        ui::AppPhaseSwitch* barArea;
        QString rescan;  // the rescan pill's text
        bool startsDone = false;
    };
    struct DoneParts {
        QString value;
        QString word;
        QString detail;
        QWidget* top = nullptr;  // the screen's own part above the rest
        Qt::Alignment topAlignment = {};
        std::optional<QString> note;  // a caption above the notices
        std::optional<QString> stoppedLine;
        // The screen's own part right under the stopped notice, where the notice comes first.
        QWidget* belowStopped = nullptr;
        QString leftTitle;
        QList<SkippedEntry> left;
        std::function<QString(const QString&)> shortPath;
        std::optional<QString> skipNote;
        // The screen's own list of what was left alone, in place of the grouped card.
        QWidget* leftPanel = nullptr;
        // The screen's own part after what was left in place, where that comes first.
        QWidget* belowLeft = nullptr;
        QList<QWidget*> actions;  // before the Done button
        // A whole sentence shown in place of the value and its word, above the detail.
        std::optional<QString> headline;
        bool checked = true;  // false: the run changed nothing, and no check says it went well
    };

    PlanScreenParts() = default;
    void placeParts(const Places& places);

    // ---- what the parts ask of the store ----
    virtual bool showsRescan() const = 0;
    virtual void scan() = 0;
    virtual void stop() = 0;
    virtual void dismissDone() = 0;
    // The confirmation was accepted.
    virtual void confirmed() = 0;

    // ---- header ----
    // False when the header shows `key` already.
    bool takeHeaderKey(const QString& key);
    void showHeader(QWidget* header);  // none: no header
    QWidget* rescanPill();

    // ---- bar ----
    // False when the bar shows `phase` and `details` already; a new `phase` fades a new bar in.
    bool takeFooter(const QString& phase, const QString& details);
    void clearFooter();
    void showFooter(QWidget* leading, QList<QWidget*> trailing);
    void showIdleFooter(ui::AppLabel* line);
    void showScanningFooter(const QString& label);
    void showRunningFooter(const QString& label, double progress);
    void showResultsFooter(const QString& count, const QStringList& lines, QList<QWidget*> buttons);
    static QWidget* deleteButton(const QString& title, bool enabled, std::function<void()> ask);

    // ---- confirmation and done ----
    ui::AppConfirmDialog* confirmDialog() const { return confirm_; }
    void askToConfirm(const ui::ConfirmDialogContent& content);
    QWidget* doneSummary(DoneParts parts);

    // Puts `widget` (none: nothing) in `slot` in place of what it held; an empty slot hides.
    static void replaceIn(QWidget* slot, QWidget* widget);

  private:
    QWidget* headerSlot_ = nullptr;
    ui::AppPhaseSwitch* barArea_ = nullptr;
    QWidget* barSlot_ = nullptr;
    QString rescan_;
    QString headerKey_;
    QString barPhase_;
    QString barDetails_;
    ui::AppConfirmDialog* confirm_ = nullptr;
    DoneNotice* doneNotice_ = nullptr;
};

}  // namespace tovra::kit
