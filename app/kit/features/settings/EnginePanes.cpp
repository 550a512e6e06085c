// The panes over the engine's own settings: Protection, Scan folders and Advanced.

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/features/optimize/OptimizeStore.h"
#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;
namespace AppPalette = ui::AppPalette;

// Builds the settings panes as widget trees read from a SettingsStore and turns clicks, picks and
// drops back into calls on that store. A build() makes its widgets anew from the store's present
// state, and the lambdas it hands to them read or change the store later, so the store has to
// outlive the pane. What must survive a rebuild, such as the confirm dialogs and the switch flags,
// is kept in pane members instead. The free helpers ahead of the classes turn stored entries into
// display text, find absent folders and pull local paths out of a drag. The classes are local to
// the file, and the make functions at the end are the way in.
QString shownCleanEntry(const QString& entry, const QString& home) {
    // This entry is a marker and not a path, so it is shown as a phrase instead of going through
    // the home shortening below.
    if (entry == QLatin1String("FINDER_METADATA"))
        return L::text(QStringLiteral("settings.protection.finderMetadata"));
    if (entry == home)
        return QStringLiteral("~");
    // The slash is part of the test so that a sibling folder is left alone: with home /home/u,
    // /home/u/Docs becomes ~/Docs while /home/u2/Docs stays whole. Without the check for an empty
    // home, an absolute path such as /etc would match on its first slash and come out as ~/etc.
    if (!home.isEmpty() && entry.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + entry.mid(home.size());
    return entry;
}

// The entry is expanded just for the look at the disk, and the set holds it in its stored
// spelling, because the editor is given the same spelling for its rows. QFileInfo::exists follows
// links, so a link whose target is gone counts as missing. The disk is read once per entry on each
// call.
QSet<QString> missingFolders(const QStringList& entries, const SettingsStore& store) {
    QSet<QString> missing;
    for (const QString& entry : entries)
        if (!QFileInfo::exists(store.expand(entry)))
            missing.insert(entry);
    return missing;
}

// Picks the local files out of a drag, in the order they came and with duplicates kept. A mixed
// drag yields its files and drops its web links, and an empty result is what makes dragEnterEvent
// turn a drag down. cleanPath evens out the spelling: /a/b/../c/ becomes /a/c.
QStringList droppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(QDir::cleanPath(url.toLocalFile()));
    return paths;
}

// Zero stands for no outline at all, and paintEvent returns on it before it sets up a painter.
int dropOutlineWidth(bool targeted) {
    return targeted ? 2 : 0;
}

namespace {

// Drags over the Protection list, for whoever follows a drop (the real-window test waits on it).
Q_LOGGING_CATEGORY(dropLog, "app.corvane.tovra.settings.drop", QtWarningMsg)

// The path list as a place to drop files and folders on: an outline while a drag that carries
// any hovers over it. A drag of web links alone is not taken.
class PathDropTarget : public QWidget {
  public:
    // The layout makes inner a child of this widget, so it is deleted along with it. The callback
    // is kept for the life of the target and gets the cleaned local paths of a drop.
    PathDropTarget(QWidget* inner, std::function<void(const QStringList&)> dropped)
        : dropped_(std::move(dropped)) {
        setObjectName(QStringLiteral("settings.protection.dropTarget"));
        setAcceptDrops(true);
        auto* column = new QVBoxLayout(this);
        // No margin here: the room for the outline comes from the padded() frame passed as inner,
        // whose 8 pixels keep the 2 pixel line clear of the rows.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(inner);
    }
    bool targeted() const { return targeted_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Returning without accepting refuses the drag, so Qt sends no move or drop for it to this
        // widget. That is why dragMoveEvent and dropEvent accept without testing the content
        // again.
        if (!event->mimeData() || droppedPaths(*event->mimeData()).isEmpty())
            return;
        event->acceptProposedAction();
        setTargeted(true);
        qCInfo(dropLog) << "drag over the protection list";
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dragLeaveEvent(QDragLeaveEvent*) override { setTargeted(false); }
    void dropEvent(QDropEvent* event) override {
        // The paths are copied out now because the mime data belongs to the drag, which is over by
        // the time the timer fires. The timer has this widget as its context, so the callback does
        // not run on a target that has been deleted in between.
        const QStringList paths = droppedPaths(*event->mimeData());
        // A drop is not followed by a leave event, so the outline has to be taken down here as
        // well.
        setTargeted(false);
        event->acceptProposedAction();
        qCInfo(dropLog) << "dropped" << paths.size() << "paths";
        // The drop is taken at once; the list is written after the drag has ended.
        QTimer::singleShot(0, this, [this, paths] { dropped_(paths); });
    }
    void paintEvent(QPaintEvent*) override {
        const int width = dropOutlineWidth(targeted_);
        if (width == 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppPalette::accentInfo.resolve(this), width));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path is moved in by half the width: at width 2 the
        // inset is 1, and the stroke covers the outermost 2 pixels without being clipped at the
        // edge.
        const qreal inset = width / 2.0;
        p.drawPath(
            ui::AppShape::roundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 16));
    }

  private:
    void setTargeted(bool on) {
        // A repaint is asked for on a real change alone.
        if (targeted_ == on)
            return;
        targeted_ = on;
        update();
    }
    std::function<void(const QStringList&)> dropped_;
    bool targeted_ = false;
};

// The arguments are text keys, not finished text: L::text is applied to them here, so a caller
// must not pass a string it has already looked up.
ui::ConfirmDialogContent dangerContent(const QString& title, const QString& message,
                                       const QString& confirm) {
    return {L::text(title),
            L::text(message),
            {},
            std::nullopt,
            L::text(confirm),
            L::text(QStringLiteral("uninstall.cancel")),
            QStringLiteral("+%1"),
            ui::ConfirmDialogContent::Tone::danger};
}

// The new frame takes over inner through its layout and has no parent itself until the caller
// places it in a section or another layout.
QWidget* padded(QWidget* inner) {
    auto* frame = new QWidget();
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(inner);
    return frame;
}

// Shows the clean list with its state, the keep-trash switch, the ignored updates and the
// never-run tasks. One answer from the store, editRefusal for the clean list, decides whether the
// list and the keep-trash switch can be used.
class ProtectionPane : public SettingsPaneBase {
  public:
    explicit ProtectionPane(SettingsStore* store) : SettingsPaneBase(store) {
        // Made in the constructor and owned by the pane, not by the tree that build() returns, so
        // a rebuild does not take it away. The reset sits in the dialog's callback; the button in
        // the state row does no more than present the dialog.
        confirmReset_ = new ui::AppConfirmDialog(
            this,
            dangerContent(QStringLiteral("settings.protection.resetTitle"),
                          QStringLiteral("settings.protection.resetMessage"),
                          QStringLiteral("settings.resetDefaults")),
            [store] { store->resetCleanList(); });
        // Asked for once per pane and not in build(), which shows whatever ignoredUpdates() holds
        // at that moment.
        store->loadIgnoredUpdates();
    }

  protected:
    QWidget* build() override {
        SettingsStore* s = store();
        QList<QWidget*> content;
        // An empty optional means that edits are allowed. When it holds a text, the list is
        // disabled and dimmed and the keep-trash switch is disabled, and the text itself is added
        // to the error card if the list is unreadable.
        const std::optional<QString> locked = s->editRefusal(SettingsList::cleanList);
        if (s->cleanListUnreadable()) {
            // settings() can be null, in which case the detail is formatted with an empty file
            // name. The text then grows in steps: the reason follows after a space if one is
            // known, and the refusal comes last as a paragraph of its own.
            QString detail = L::format(
                QStringLiteral("settings.protection.unreadableDetail"),
                s->settings() ? QString::fromStdString(s->settings()->cleanList.file) : QString());
            if (s->settings() && !s->settings()->cleanList.problem.empty())
                detail += QStringLiteral(" ") +
                          L::format(QStringLiteral("settings.protection.unreadableWhy"),
                                    QString::fromStdString(s->settings()->cleanList.problem));
            if (locked)
                detail += QStringLiteral("\n\n") + *locked;
            content.append(new ui::StateCard(
                ui::StateCard::Kind::error,
                L::text(QStringLiteral("settings.protection.unreadable")), detail, {}));
        }
        QWidget* stateRow = nullptr;
        // The reset button is offered just in the custom state, since a list that is already the
        // default has nothing to reset.
        if (s->cleanListIsDefault()) {
            stateRow =
                new ui::SettingsRow(L::text(QStringLiteral("settings.protection.defaults")),
                                    L::text(QStringLiteral("settings.protection.defaultsDetail")),
                                    "checkmark.shield"_sym, AppPalette::accentConfirm);
        } else {
            stateRow = new ui::SettingsRow(
                L::text(QStringLiteral("settings.protection.custom")),
                L::text(QStringLiteral("settings.protection.customDetail")), "pencil"_sym,
                AppPalette::accentInfo,
                new ui::SettingsButton(L::text(QStringLiteral("settings.resetDefaults")), QString(),
                                       true, [this] { confirmReset_->setPresented(true); }));
        }
        // The editor is handed the display spelling and knows nothing of the stored one, so the
        // remove callback further down has to translate a row back before it calls the store.
        const QStringList entries = s->cleanPatterns();
        QStringList shown;
        for (const QString& e : entries)
            shown.append(shownCleanEntry(e, s->home()));
        auto* editor = new ui::PathListEditor(
            shown, {},
            {L::text(QStringLiteral("settings.protection.add")),
             L::text(QStringLiteral("settings.remove")), QString(),
             L::text(QStringLiteral("settings.protection.empty"))},
            [this, s] {
                const QStringList chosen = pickPaths(
                    this, true, true, L::text(QStringLiteral("settings.protection.protect")));
                // An empty choice, such as a cancelled picker, must not reach the store as an
                // edit.
                if (!chosen.isEmpty())
                    s->addCleanPatterns(chosen);
            },
            [s](const QString& row) {
                // Finds the stored entry behind a displayed row by running the same shortening
                // over the list and comparing: with home /home/u, the row ~/Docs leads back to
                // /home/u/Docs. The list is read afresh because it may have changed since the rows
                // were built. If two entries display alike, the first is taken; if none matches,
                // the row text itself is passed on. A change to shownCleanEntry affects this
                // lookup too.
                const QStringList stored = s->cleanPatterns();
                QString target = row;
                for (const QString& e : stored) {
                    if (shownCleanEntry(e, s->home()) == row) {
                        target = e;
                        break;
                    }
                }
                s->removeCleanPattern(target);
            });
        // A drop ends in the same store call as the add button, so both ways of adding follow the
        // same rules there.
        auto* list = new PathDropTarget(padded(editor), [s](const QStringList& paths) {
            if (!paths.isEmpty())
                s->addCleanPatterns(paths);
        });
        // Nothing is written from a list that could not be read: its entries would be lost.
        list->setEnabled(!s->busy() && !locked);
        // A busy store disables the list without dimming it, as that state passes; a refusal does
        // both.
        if (locked) {
            // Dimmed, so that it reads as closed before anything is tried.
            auto* dim = new QGraphicsOpacityEffect(list);
            dim->setOpacity(0.5);
            list->setGraphicsEffect(dim);
        }
        content.append(new ui::SettingsSection(
            L::text(QStringLiteral("settings.protection.clean")),
            L::text(QStringLiteral("settings.protection.safetyNote")), {stateRow, list}));

        QWidget* keepTrash = asyncToggle(
            L::text(QStringLiteral("settings.protection.keepTrash")), std::nullopt, "trash"_sym,
            AppPalette::accentNeutral, QStringLiteral("keepTrash"), [s] { return s->keepsTrash(); },
            [s](bool on) { s->setKeepTrash(on); });
        if (locked)
            keepTrash->setEnabled(false);
        content.append(new ui::SettingsSection(
            std::nullopt, L::text(QStringLiteral("settings.protection.trashFooter")), {keepTrash}));

        QList<QWidget*> ignored;
        // The line is both the label of the row and the identity passed to unignoreUpdate, so it
        // must not be reworded for display.
        for (const QString& line : s->ignoredUpdates()) {
            auto* unignore =
                new ui::SettingsButton(L::text(QStringLiteral("updates.unignore")), QString(),
                                       false, [s, line] { s->unignoreUpdate(line); });
            // The visible text is the same on each of these buttons, so the line is added to tell
            // them apart in a screen reader.
            unignore->setAccessibleName(L::text(QStringLiteral("updates.unignore")) +
                                        QStringLiteral(" ") + line);
            // The button stays off while a request for this line is under way, so the same one is
            // not sent twice. The key has to be spelled as the store spells it.
            unignore->setEnabled(!s->isPending(QStringLiteral("unignore.") + line));
            ignored.append(new ui::SettingsRow(line, std::nullopt,
                                               "arrow.triangle.2.circlepath"_sym,
                                               AppPalette::accentNeutral, unignore));
        }
        // Without entries the section gets a line of text in place of rows, so it does not appear
        // as an empty box.
        if (ignored.isEmpty()) {
            auto* empty = new ui::AppLabel(L::text(QStringLiteral("settings.ignoredUpdates.empty")),
                                           ui::AppFont::body(), AppPalette::textSecondary);
            empty->setContentsMargins(12, 12, 12, 12);
            ignored.append(empty);
        }
        content.append(new ui::SettingsSection(
            L::text(QStringLiteral("settings.ignoredUpdates")),
            L::text(QStringLiteral("settings.ignoredUpdates.note")), ignored));

        QList<QWidget*> tasks;
        // One switch per catalog task, with its state kept under the task's id. On means that the
        // id is in the neverRun set, that is, the task is held back and not enabled.
        for (const std::string& raw : OptimizeStore::catalog()) {
            const QString id = QString::fromStdString(raw);
            tasks.append(asyncToggle(
                OptimizeTaskText::title(raw), std::nullopt, std::nullopt, AppPalette::accentInfo,
                QStringLiteral("neverRun.") + id, [s, id] { return s->neverRun().contains(id); },
                [s, id](bool on) { s->setNeverRun(id, on); }));
        }
        content.append(new ui::SettingsSection(
            L::text(QStringLiteral("settings.protection.optimize")),
            L::text(QStringLiteral("settings.protection.optimizeFooter")), tasks));
        return new ui::SettingsPane(L::text(QStringLiteral("settings.pane.protection")),
                                    L::text(QStringLiteral("settings.protection.subtitle")),
                                    content);
    }

  private:
    ui::AppConfirmDialog* confirmReset_;
};

// Edits the scan folders through the store, while the switch for empty folders goes to
// AppPreferences. Folders are displayed in their stored spelling, so a row can be passed straight
// to removeScanFolder without the reverse lookup that ProtectionPane needs.
class ScanFoldersPane : public SettingsPaneBase {
  public:
    explicit ScanFoldersPane(SettingsStore* store)
        : SettingsPaneBase(store), includeEmpty_(AppPreferences::includeEmptyFolders()) {}

  protected:
    QWidget* build() override {
        SettingsStore* s = store();
        QWidget* stateRow = nullptr;
        // Unlike the clean list, this list is reset directly from the button, with no dialog in
        // between.
        if (s->scanFoldersAreDefault()) {
            stateRow = new ui::SettingsRow(L::text(QStringLiteral("settings.scan.defaults")),
                                           L::text(QStringLiteral("settings.scan.defaultsDetail")),
                                           "checkmark.circle"_sym, AppPalette::accentConfirm);
        } else {
            stateRow = new ui::SettingsRow(
                L::text(QStringLiteral("settings.scan.custom")), std::nullopt, "pencil"_sym,
                AppPalette::accentInfo,
                new ui::SettingsButton(L::text(QStringLiteral("settings.resetDefaults")), QString(),
                                       true, [s] { s->resetScanFolders(); }));
        }
        const QStringList folders = s->scanFolders();
        // The rows and the set of missing ones come from the same folders snapshot, so the marks
        // match the rows that are built here.
        auto* editor = new ui::PathListEditor(
            folders, missingFolders(folders, *s),
            {L::text(QStringLiteral("settings.scan.add")),
             L::text(QStringLiteral("settings.remove")),
             L::text(QStringLiteral("settings.scan.missing")),
             L::text(QStringLiteral("settings.scan.empty"))},
            [this, s] {
                const QStringList chosen = pickPaths(
                    this, true, false, L::text(QStringLiteral("settings.scan.addPrompt")));
                if (!chosen.isEmpty())
                    s->addScanFolders(chosen);
            },
            [s](const QString& entry) { s->removeScanFolder(entry); });
        auto* list = padded(editor);
        list->setEnabled(!s->busy());
        auto* folderSection = new ui::SettingsSection(
            L::text(QStringLiteral("settings.scan.folders")),
            L::text(QStringLiteral("settings.scan.footer")), {stateRow, list});
        auto* empty = new ui::SettingsToggleRow(
            L::text(QStringLiteral("projects.showEmpty")),
            L::text(QStringLiteral("settings.scan.emptyDetail")), "folder"_sym,
            AppPalette::accentInfo,
            ui::ValueBinding<bool>{[this] { return includeEmpty_; },
                                   [this](const bool& on) {
                                       // The value is saved and then read back, so the member
                                       // follows what was really stored. If on is true but the
                                       // preference still reads false, the two differ and a
                                       // rebuild puts the switch back to off; when they agree the
                                       // switch is already right and no rebuild is needed.
                                       store()->reportPreferenceSave(
                                           AppPreferences::setIncludeEmptyFolders(on));
                                       includeEmpty_ = AppPreferences::includeEmptyFolders();
                                       if (includeEmpty_ != on)
                                           scheduleRebuild();
                                   }});
        return new ui::SettingsPane(
            L::text(QStringLiteral("settings.pane.scanFolders")),
            L::text(QStringLiteral("settings.scan.subtitle")),
            {folderSection, new ui::SettingsSection(std::nullopt, std::nullopt, {empty})});
    }

  private:
    bool includeEmpty_;
};

// Holds the log settings, the time limits and the full reset. The time limit rows are optional:
// showTimeLimits() sets the flags and asks for a rebuild, and build() reads the flags to decide
// whether the rows exist and whether they open with motion.
class AdvancedPane : public SettingsPaneBase {
  public:
    explicit AdvancedPane(SettingsStore* store)
        : SettingsPaneBase(store), debug_(AppPreferences::debugLogging()) {
        // Owned by the pane so that it outlasts the rebuilds; resetAll() is reached through its
        // callback and not from the reset button itself.
        confirmReset_ =
            new ui::AppConfirmDialog(this,
                                     dangerContent(QStringLiteral("settings.advanced.resetTitle"),
                                                   QStringLiteral("settings.advanced.resetMessage"),
                                                   QStringLiteral("settings.advanced.resetButton")),
                                     [store] { store->resetAll(); });
    }

  protected:
    QWidget* build() override {
        SettingsStore* s = store();
        auto* activity = asyncToggle(
            L::text(QStringLiteral("settings.advanced.activityLog")),
            L::text(QStringLiteral("settings.advanced.activityLogDetail")),
            "list.bullet.rectangle"_sym, AppPalette::accentInfo, QStringLiteral("activityLog"),
            [s] { return s->activityLog(); }, [s](bool on) { s->setActivityLog(on); });
        auto* debug = new ui::SettingsToggleRow(
            L::text(QStringLiteral("settings.advanced.debug")),
            L::text(QStringLiteral("settings.advanced.debugDetail")), "ladybug"_sym,
            AppPalette::accentInfo,
            ui::ValueBinding<bool>{[this] { return debug_; },
                                   [this](const bool& on) {
                                       // Same pattern as the empty folders switch: save, read
                                       // back, and rebuild if the stored value is not the one that
                                       // was asked for.
                                       store()->reportPreferenceSave(
                                           AppPreferences::setDebugLogging(on));
                                       debug_ = AppPreferences::debugLogging();
                                       if (debug_ != on)
                                           scheduleRebuild();
                                   }});
        // The abbreviated path is for reading only, and the row has no detail text while the
        // settings are not there.
        const std::optional<QString> logDir =
            s->settings() ? std::optional<QString>(
                                s->abbreviate(QString::fromStdString(s->settings()->logDir)))
                          : std::nullopt;
        auto* open = new ui::SettingsButton(
            L::text(QStringLiteral("settings.open")), "folder"_sym, false, [s] {
                // Checked again at the click, since the settings may have come or gone after the
                // button was built. The full path is opened here, not the shortened one on
                // display.
                if (s->settings())
                    QDesktopServices::openUrl(
                        QUrl::fromLocalFile(QString::fromStdString(s->settings()->logDir)));
            });
        open->setAccessibleName(L::text(QStringLiteral("settings.advanced.openLogFolder")));
        auto* logFolder =
            new ui::SettingsRow(L::text(QStringLiteral("settings.advanced.logFolder")), logDir,
                                "folder"_sym, AppPalette::accentInfo, open);
        auto* logs = new ui::SettingsSection(L::text(QStringLiteral("settings.advanced.logs")),
                                             std::nullopt, {activity, debug, logFolder});

        QList<QWidget*> timeRows;
        auto* showTimes = new ui::SettingsToggleRow(
            L::text(QStringLiteral("settings.advanced.showTimeouts")),
            L::text(QStringLiteral("settings.advanced.showTimeoutsDetail")), "timer"_sym,
            AppPalette::accentInfo,
            ui::ValueBinding<bool>{[this] { return showTimeouts_; },
                                   [this](const bool& on) { showTimeLimits(on); }});
        timeRows.append(showTimes);
        // Cleared before the rows are considered, so that after a build without them
        // showTimeLimits() does not try to conceal a reveal from an earlier tree.
        timeLimits_ = nullptr;
        if (timeRowsShown_) {
            // The rows come and go together under the switch, moving what follows smoothly.
            auto* limits = new QWidget();
            auto* stack = new QVBoxLayout(limits);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            const QStringList keys = SettingsStore::timeoutKeys();
            for (int i = 0; i < keys.size(); ++i) {
                auto* row = timeoutRow(keys[i]);
                // The rows sit in a stack of their own and reach the section as a single widget,
                // so their separators are set here from the position and the number of keys.
                row->setSeparatorVisible(ui::SettingsSection::separatorVisible(i, keys.size()));
                stack->addWidget(row);
            }
            timeLimits_ = new ui::AppReveal(limits, timeLimitsMotion());
            timeRows.append(timeLimits_);
            // The exchange uses the flag up, so the opening motion plays in the one build that
            // follows the switch; later rebuilds, for example after a limit is edited, show the
            // rows open at once. The queued call lets this build finish before the motion starts,
            // and it is dropped if the reveal has been deleted by then.
            if (std::exchange(revealTimeLimits_, false))
                QMetaObject::invokeMethod(
                    timeLimits_, [reveal = QPointer(timeLimits_)] { reveal->reveal(); },
                    Qt::QueuedConnection);
            else
                timeLimits_->reveal();  // not on screen yet: there at once
        }
        auto* times = new ui::SettingsSection(
            L::text(QStringLiteral("settings.advanced.timeouts")),
            timeRowsShown_ ? std::optional<QString>(
                                 L::text(QStringLiteral("settings.advanced.timeoutsFooter")))
                           : std::nullopt,
            timeRows);

        auto* reset = new ui::SettingsRow(
            L::text(QStringLiteral("settings.advanced.reset")),
            L::text(QStringLiteral("settings.advanced.resetDetail")), "arrow.counterclockwise"_sym,
            AppPalette::accentDanger,
            new ui::SettingsButton(L::text(QStringLiteral("settings.advanced.resetButton")),
                                   QString(), true, [this] { confirmReset_->setPresented(true); }));
        QList<QWidget*> content;
        // Lines of engine.conf the engine leaves out: the rest is in force, and these stay in
        // the file as they are.
        if (s->settings() && !s->settings()->engineConf.skipped.empty()) {
            // The skipped lines go into one notice, joined by semicolons: a and b read as "a; b".
            // It is appended ahead of the sections, so it stands at the top of the pane.
            QStringList lines;
            for (const std::string& line : s->settings()->engineConf.skipped)
                lines << QString::fromStdString(line);
            content.append(new ui::NoticeBox(
                L::format(QStringLiteral("settings.advanced.confSkipped"),
                          s->abbreviate(QString::fromStdString(s->settings()->engineConf.file)),
                          lines.join(QStringLiteral("; "))),
                ui::NoticeBox::Kind::warning));
        }
        content << logs << times << new ui::SettingsSection(std::nullopt, std::nullopt, {reset});
        return new ui::SettingsPane(L::text(QStringLiteral("settings.pane.advanced")),
                                    L::text(QStringLiteral("settings.advanced.subtitle")), content);
    }

  private:
    // The switch moves at once; the rows open under it, or close and then leave the pane.
    void showTimeLimits(bool on) {
        // Set apart from timeRowsShown_ because the switch must show its new position while the
        // rows are still closing.
        showTimeouts_ = on;
        if (on) {
            // Both flags have to be set before the rebuild is scheduled, since build() is what
            // reads them.
            timeRowsShown_ = true;
            revealTimeLimits_ = true;
            scheduleRebuild();
        } else if (timeLimits_) {
            // The flag is lowered in the callback and not before: a rebuild during the motion
            // would leave the rows out and cut the closing short.
            timeLimits_->conceal([this] {
                timeRowsShown_ = false;
                scheduleRebuild();
            });
        } else {
            // With no rows on the pane there is nothing to close, so they are dropped straight
            // away.
            timeRowsShown_ = false;
            scheduleRebuild();
        }
    }

  public:
    // The rows' motion: the standard ease of a switched change.
    static ui::AppAnimation timeLimitsMotion() { return ui::AppMotion::easeInOut(0.35); }
    // Null while the rows are not built, and also once the widget has been deleted, because the
    // member is a QPointer.
    ui::AppReveal* timeLimits() const { return timeLimits_; }

  private:
    // Builds one row: a spin box for the seconds, a label with the present value and, if a value
    // is saved for the key, a button that clears it. Edits go to the store under the key, while
    // the title serves display and accessibility.
    ui::SettingsRow* timeoutRow(const QString& key) {
        SettingsStore* s = store();
        const QString title = keyedText(QStringLiteral("settings.timeout."), key);
        const std::optional<int> value = s->timeout(key);
        auto* accessory = new QWidget();
        auto* row = new QHBoxLayout(accessory);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* stepper = new QSpinBox();
        // The range comes before the value because QSpinBox starts at 0 to 99 and would cut a
        // larger value down to 99.
        stepper->setRange(SettingsStore::kMinTimeout, SettingsStore::kMaxTimeout);
        stepper->setValue(value.value_or(1));
        stepper->setKeyboardTracking(false);  // typed digits count once, on Return or leaving
        stepper->setAccessibleName(title);
        stepper->setSuffix(QString());
        // Locked while a change to this key is pending, so a second one cannot overtake it; other
        // keys stay editable.
        stepper->setEnabled(!s->isPending(QStringLiteral("timeout.") + key));
        // Connected after setValue(), so filling in the present value is not taken for an edit and
        // written back.
        connect(stepper, &QSpinBox::valueChanged, stepper,
                [s, key](int seconds) { s->setTimeout(key, seconds); });
        row->addWidget(stepper);
        auto* label = new ui::AppLabel(
            L::format(QStringLiteral("settings.advanced.seconds"), value.value_or(0)),
            ui::AppFont::body(), AppPalette::textSecondary);
        // Digits of equal width keep the label from shifting as the number changes.
        label->setTabularDigits(true);
        row->addWidget(label);
        if (s->timeoutIsSaved(key)) {
            // Passing nullopt asks the store for no value of its own under this key, which is
            // different from saving some number.
            auto* clear =
                new ui::SettingsButton(L::text(QStringLiteral("settings.resetShort")), QString(),
                                       true, [s, key] { s->setTimeout(key, std::nullopt); });
            clear->setAccessibleName(L::text(QStringLiteral("settings.resetShort")) +
                                     QStringLiteral(" ") + title);
            row->addWidget(clear);
        }
        return new ui::SettingsRow(
            title,
            s->timeoutIsSaved(key)
                ? std::optional<QString>(L::text(QStringLiteral("settings.advanced.saved")))
                : std::nullopt,
            std::nullopt, AppPalette::accentInfo, accessory);
    }

    // Copy of the stored preference, read back after each save; the switch takes its state from
    // here.
    bool debug_;
    // Position of the switch, changed at once on a click.
    bool showTimeouts_ = false;
    // Whether build() makes the rows. It lags behind showTimeouts_ while the rows are closing.
    bool timeRowsShown_ = false;
    // One-shot request for the opening motion, raised on switching on and used up by the next
    // build.
    bool revealTimeLimits_ = false;
    // Belongs to the built tree, which a rebuild replaces, so a QPointer is used: it turns null by
    // itself when the widget is deleted.
    QPointer<ui::AppReveal> timeLimits_;
    ui::AppConfirmDialog* confirmReset_;
};

}  // namespace

// The pane is returned without a parent being passed, so the caller has to place it in the widget
// tree or delete it. The store is borrowed, here and in the two functions below, and must stay
// alive as long as the pane.
QWidget* makeProtectionPane(SettingsStore* store) {
    return new ProtectionPane(store);
}
QWidget* makeScanFoldersPane(SettingsStore* store) {
    return new ScanFoldersPane(store);
}
QWidget* makeAdvancedPane(SettingsStore* store) {
    return new AdvancedPane(store);
}

}  // namespace tovra::kit
