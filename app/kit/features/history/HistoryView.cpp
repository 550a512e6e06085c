/*
 * Shows past runs from a HistoryStore and lets the user filter, search, expand and export them.
 * The store's changed signal leads to refresh(), which compares the store's phase and revision
 * numbers with those kept from the last build and replaces just the parts that went stale. Input
 * goes the other way: the chips, search field, row headers and refresh button call the store, and
 * the widgets follow when it signals. Three slots made in the constructor stay for the view's
 * lifetime while their contents are swapped. Row widgets are found by session index, so they
 * belong to one sessions revision and are rebuilt with it.
 */
#include "app/kit/features/history/HistoryView.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <filesystem>

#include "app/kit/engine/PathText.h"
#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/lists/DisclosureRow.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace HP = ui::AppPalette;
using ui::operator""_sym;
using Phase = HistoryStore::Phase;
using DetailKind = HistoryStore::Details::Kind;

namespace {

// Keys are plain Latin-1 literals looked up through L::text, so the result is display text and not
// the key's own spelling.
QString hk(const char* key) {
    return L::text(QString::fromLatin1(key));
}
QString hq(const std::string& s) {
    return QString::fromStdString(s);
}

// The system's rule: each word's first letter upper case, the rest lower case.
QString historyCapitalized(const QString& text) {
    // Lowering the whole text first means the loop has to touch word starts alone.
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        // Anything but a letter or digit opens a new word, so "disk-check" becomes "Disk-Check",
        // while "2nd" stays as it is because the digit already began the word.
        start = !c.isLetterOrNumber();
    }
    return out;
}

// Cuts one trailing "-dry-run", so "optimize-dry-run" and "optimize" compare equal and share a
// title. A command without that ending comes back unchanged.
std::string withoutDryRun(const std::string& command) {
    constexpr std::string_view dry = "-dry-run";
    // The length test has to come first: the sizes are unsigned, and for a shorter command the
    // subtraction would wrap round.
    if (command.size() >= dry.size() &&
        command.compare(command.size() - dry.size(), dry.size(), dry) == 0)
        return command.substr(0, command.size() - dry.size());
    return command;
}

// Shows the item selected in the desktop's file manager, or opens its folder when no file
// manager answers that request.
void revealPath(const QString& path) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                               "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs and a startup id. The URI is fully encoded, so spaces and
    // non-ASCII characters travel as percent escapes, and the id is left empty.
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // Blocks the calling thread for up to 3000 ms. A timeout also arrives as an error message, so
    // the fallback below covers a silent file manager as well as an absent one.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        QDesktopServices::openUrl(fileUrl(QFileInfo(path).absolutePath()));
}

// Hours and minutes in the locale's short style; some locales' short style carries seconds.
QString shortTime(const QTime& time) {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // "h:mm:ss AP" becomes "h:mm AP"; the second removal serves locales that separate with dots.
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return QLocale().toString(time, format);
}

// Hours, minutes and seconds in the locale's style, without the zone its long style adds.
QString mediumTimeFormat() {
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // "HH:mm:ss t" loses its zone together with the space before it. The second removal takes a
    // "t" that stands elsewhere, and the trim below clears a space left at either end.
    format.remove(QStringLiteral(" t")).remove(u't');
    return format.trimmed();
}

}  // namespace

// Builds the fixed frame, connects the store and draws its present state. The store is held by
// reference, so it must outlive the view.
HistoryView::HistoryView(HistoryStore& store, AskPath askPath, QWidget* parent)
    : QWidget(parent), store_(store), askPath_(std::move(askPath)) {
    setObjectName(QStringLiteral("HistoryView"));
    setAccessibleName(hk("nav.history"));
    // A caller may supply its own way of asking for a path. The dialog is the default, and its
    // empty result means the user chose nothing, which exportTo takes as a quiet stop.
    if (!askPath_) {
        askPath_ = [this](const QString& proposed, bool json) -> std::optional<QString> {
            QFileDialog dialog(this, hk("history.export"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setNameFilter(json ? QStringLiteral("JSON (*.json)")
                                      : QStringLiteral("CSV (*.csv)"));
            // Added by the dialog when the typed name has no extension.
            dialog.setDefaultSuffix(json ? "json" : "csv");
            dialog.selectFile(proposed);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().constFirst();
        };
    }
    backdrop_ = new ui::AuroraBackdrop({HP::accentInfo}, 0, this);
    // The backdrop belongs to no layout: it is kept beneath the slots here and gets its size from
    // resizeEvent.
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    // The slots keep their places in the layout, so a rebuild can replace one part without
    // disturbing the order or stretch of the others.
    headerSlot_ = ui::newStageSlot(this);
    contentSlot_ = ui::newStageSlot(this);
    footerSlot_ = ui::newStageSlot(this);
    outer->addWidget(headerSlot_);
    outer->addWidget(contentSlot_, 1);
    outer->addWidget(footerSlot_);

    auto* refreshKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(refreshKey, &QShortcut::activated, this, [this] {
        // A reload is not started over a running one; the header's button is disabled for the same
        // phase.
        if (store_.phase() != Phase::loading)
            store_.load();
    });
    connect(&store_, &HistoryStore::changed, this, &HistoryView::refresh);
    // Draws the state the store is already in, without waiting for its next signal.
    refresh();
}

HistoryView::~HistoryView() = default;

void HistoryView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), HP::bgWindow.resolve(this));
}

void HistoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window. Those keep
    // the list as it is, while a show made by the app itself loads it again.
    if (!event->spontaneous())
        store_.load();
}

// ---- decisions

QString HistoryView::commandTitle(const std::string& command) {
    // A command that belongs to a screen takes that screen's title. Others show their own name
    // without the dry-run ending, so "disk-check-dry-run" reads "Disk-Check".
    if (const auto screen = HistoryStore::screen(command))
        return L::text(Screens::titleKey(*screen));
    return historyCapitalized(hq(withoutDryRun(command)));
}

// Collects the non-zero figures in a fixed order and joins them with a middle dot. Zero figures
// are left out, so the line can be as short as one part.
QString HistoryView::summary(const HistorySession& s) {
    QStringList parts;
    if (s.freedBytes() > 0)
        parts << L::format("history.freed", ui::SizeText::format(s.freedBytes()));
    if (s.trashedBytes() > 0)
        parts << L::format("history.inTrash", ui::SizeText::format(s.trashedBytes()));
    // The session's own item count wins when it is at least 1; otherwise the count is worked out
    // from the actions. With items 0, removed 3 and trashed 2 it is 5, and the 2 trashed still get
    // their own part below.
    const std::int64_t n = s.items >= 1 ? s.items : s.actions.removed + s.actions.trashed;
    if (n >= 1)
        parts << L::format("history.items %lld", qint64(n));
    if (s.entriesCleared.value_or(0) > 0)
        parts << L::format("history.entriesCleared %lld", qint64(*s.entriesCleared));
    if (s.actions.trashed > 0)
        parts << L::format("history.trashed %lld", qint64(s.actions.trashed));
    if (s.actions.skipped > 0)
        parts << L::format("history.skipped %lld", qint64(s.actions.skipped));
    // Failed file actions and failed tasks are reported as one number: 1 and 2 give 3.
    if (const std::int64_t failed = s.actions.failed + s.failedTasks; failed >= 1)
        parts << L::format("history.failedCount %lld", qint64(failed));
    if (s.actions.rebuilt > 0)
        parts << L::format("history.rebuilt %lld", qint64(s.actions.rebuilt));
    // With nothing to report, a stopped run is told apart from one that finished without changing
    // anything.
    if (parts.isEmpty())
        return s.stopped() ? hk("history.stoppedNothing") : hk("history.nothingChanged");
    return parts.join(QStringLiteral(" \u00b7 "));
}

// A session whose start cannot be dated shows an en dash, so the time column is not left blank.
QString HistoryView::timeText(const HistorySession& s) {
    if (const auto when = s.startDate())
        return shortTime(when->time());
    return QStringLiteral("\u2013");
}

QString HistoryView::dayTitle(const QDateTime& dayStart, const QDateTime& now) {
    // This sentinel marks the group of runs without a known day and must be caught before any date
    // arithmetic.
    if (dayStart == HistoryStore::distantPast())
        return hk("history.unknownDay");
    const QDate day = dayStart.date();
    // The present moment is moved into the zone of dayStart before the dates are compared. At
    // 23:30 UTC a zone two hours ahead is already in the next day, and that day is the one called
    // today.
    const QDate today = now.toTimeZone(dayStart.timeZone()).date();
    if (day == today)
        return hk("history.today");
    if (day == today.addDays(-1))
        return hk("history.yesterday");
    return QLocale().toString(day, QLocale::LongFormat);
}

// Folds phase and contents into the number that picks the layout: 0 loading, 1 failed, 2 loaded
// but empty, 3 loaded with runs. rebuildContent switches on the same numbers, so the two must
// change together.
int HistoryView::phaseKey(const HistoryStore& store) {
    switch (store.phase()) {
        // Idle counts as loading, so the loader already shows before the first load begins.
        case Phase::idle:
        case Phase::loading:
            return 0;
        case Phase::failed:
            return 1;
        case Phase::loaded:
            return store.sessions().empty() ? 2 : 3;
    }
    return 0;
}

QString HistoryView::subtitle(const HistoryStore& store) {
    if (phaseKey(store) != 3)
        return hk("history.intro");
    // Sums all sessions whatever the filter hides; the footer gives the figures for the visible
    // ones.
    std::int64_t total = 0;
    for (const HistorySession& s : store.sessions())
        total += s.freedBytes();
    QString text = L::format("history.subtitle",
                             L::format("history.runs %lld", qint64(store.sessions().size())),
                             ui::SizeText::format(total));
    if (store.unreadableLines() > 0)
        text += QStringLiteral(" \u00b7 ") +
                L::format("history.unreadable %lld", qint64(store.unreadableLines()));
    return text;
}

// Matches the exact upper-case words of the log. An unknown action falls through to a plain
// circle, so its row still has a symbol.
QString HistoryView::actionSymbol(const std::string& action) {
    if (action == "REMOVED")
        return "xmark.circle"_sym;
    if (action == "TRASHED")
        return "trash"_sym;
    if (action == "SKIPPED")
        return "minus.circle"_sym;
    if (action == "FAILED")
        return "exclamationmark.triangle"_sym;
    if (action == "REBUILT")
        return "arrow.triangle.2.circlepath"_sym;
    return "circle"_sym;
}

QString HistoryView::actionText(const HistoryEntry& e) {
    // The detail field has two uses: text that parses as a byte count is a size, which rows()
    // shows in its own column, and any other non-empty text is the reason for the outcome.
    std::optional<QString> reason;
    if (!e.detail.empty() && !HistoryJSON::bytes(e.detail))
        reason = hq(e.detail);
    if (e.action == "REMOVED")
        return hk("history.action.removed");
    if (e.action == "TRASHED")
        return hk("history.action.trashed");
    if (e.action == "SKIPPED")
        return reason ? L::format("history.action.skippedWhy", *reason)
                      : hk("history.action.skipped");
    if (e.action == "FAILED")
        return reason ? L::format("history.action.failedWhy", *reason)
                      : hk("history.action.failed");
    if (e.action == "REBUILT")
        return hk("history.action.rebuilt");
    // An action without a translation is shown under its own name, so "MOVED" reads "Moved".
    return historyCapitalized(hq(e.action));
}

// Turns a run's entries into table rows in their logged order. For a maintenance run the title and
// second line are filled differently, because its entries are tasks and not files.
std::vector<ui::FileTableRow> HistoryView::rows(const HistoryRun& run, const QString& home) {
    std::vector<ui::FileTableRow> out;
    out.reserve(run.entries.size());
    // Looked up once: a run lists up to 10,000 entries.
    const QLocale locale;
    const QString timeFormat = mediumTimeFormat();
    // A maintenance run's entries are its tasks, named by their ids.
    const bool tasks = withoutDryRun(run.command) == "optimize";
    for (std::size_t i = 0; i < run.entries.size(); ++i) {
        const HistoryEntry& e = run.entries[i];
        // The file as it is on disk; shown readable.
        const QString path = pathFromBytes(e.exactPath());
        ui::FileTableRow row;
        // The index keeps ids distinct when one path occurs twice in a run. menu() reads the path
        // back from behind the first bar, so this format is shared by both.
        row.id = QString::number(i) + u'|' + path;
        row.name =
            tasks ? OptimizeTaskText::title(e.path) : readablePath(QFileInfo(path).fileName());
        row.path = abbreviateHomePath(readablePath(path), home);
        if (const auto b = HistoryJSON::bytes(e.detail))
            row.sizeText = ui::SizeText::format(*b);
        const auto when = HistoryJSON::date(e.timestamp);
        // A timestamp that cannot be parsed is shown as it was logged.
        row.dateText = when ? locale.toString(when->time(), timeFormat) : hq(e.timestamp);
        row.systemImage = actionSymbol(e.action);
        row.detailText = actionText(e);
        if (tasks) {
            // Why a task did not run, in full on the line under its title; the narrow column
            // keeps the bare outcome.
            row.path = *row.detailText;
            // The full text has to be saved in row.path before this line overwrites it. With an
            // empty detail, actionText finds no reason and returns the bare outcome.
            row.detailText = actionText({e.timestamp, e.action, e.path, ""});
        }
        row.selectable = true;
        row.flagged = e.action == "FAILED";
        out.push_back(std::move(row));
    }
    return out;
}

// Works out the actions for one row from its id and outcome text. The disk is checked when the
// menu is asked for, so it reflects what exists then and not at the time of the run.
std::vector<ui::CheckNodeMenuAction> HistoryView::menu(const ui::FileTableRow& row,
                                                       const QString& home) {
    std::vector<ui::CheckNodeMenuAction> out;
    // An id without a bar was not made by rows() and gets an empty menu.
    const qsizetype bar = row.id.indexOf(u'|');
    if (bar < 0)
        return out;
    // Splitting at the first bar keeps later ones in the path: "3|/tmp/a|b" gives "/tmp/a|b".
    const QString path = row.id.mid(bar + 1);
    // The row does not carry the logged action, so it is recognised by its displayed text.
    // actionText and this test must keep using the same key.
    if (row.detailText == hk("history.action.trashed")) {
        // The desktop's Trash stands in for ~/.Trash.
        const QString trash =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath("Trash/files");
        out.push_back({hk("history.openTrash"), "trash"_sym,
                       [trash] { QDesktopServices::openUrl(QUrl::fromLocalFile(trash)); }});
    }
    (void)home;
    // A task of a maintenance run is no file.
    if (!QDir::isAbsolutePath(path))
        return out;
    // The error_code overload does not throw: a path that cannot be examined simply counts as
    // absent.
    const auto exists = [](const QString& p) {
        std::error_code ec;
        return std::filesystem::exists(pathToBytes(p), ec);
    };
    // An item that is gone is replaced by the folder that held it: for a removed /data/x.log the
    // target is /data. If that is missing too, no reveal action is offered.
    const QString target = exists(path) ? path : QFileInfo(path).absolutePath();
    if (exists(target))
        out.push_back(
            {hk("projects.showInFinder"), "folder"_sym, [target] { revealPath(target); }});
    // Offered even when the item no longer exists, since the path itself is still of use. The
    // clipboard gets the readable form of the path.
    out.push_back({hk("history.copyPath"), "doc.on.doc"_sym, [path] {
                       if (QClipboard* c = QGuiApplication::clipboard()) {
                           c->clear();
                           c->setText(readablePath(path));
                       }
                   }});
    return out;
}

// The date is the UTC one, so an export made at 00:30 in a zone two hours ahead of UTC carries the
// previous day's date.
QString HistoryView::exportFileName(const QDateTime& now, bool json) {
    return QStringLiteral("tovra-history-") + now.toUTC().date().toString(Qt::ISODate) +
           (json ? QStringLiteral(".json") : QStringLiteral(".csv"));
}

QString HistoryView::exportFolder() {
    // Not the process's working folder, which is wherever the app was started from.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder steps in when no documents folder is configured or the configured one does
    // not exist as a folder.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Returns true when the file was written. Cancelling and failing both return false, but only a
// failure shows a message.
bool HistoryView::exportTo(bool json) {
    const auto path = askPath_(
        QDir(exportFolder()).filePath(exportFileName(QDateTime::currentDateTime(), json)), json);
    if (!path)
        return false;
    const QByteArray data = json ? store_.reportData() : store_.csv().toUtf8();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed export
    // leaves an existing file of that name as it was.
    QSaveFile file(*path);
    // The chain stops at the first failure: a short write never reaches commit, and so does not
    // replace the target.
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (!written) {
        QMessageBox box(QMessageBox::Warning, hk("history.exportFailed"),
                        hk("history.exportFailed"), QMessageBox::Ok, this);
        box.setInformativeText(file.errorString());
        box.exec();
    }
    return written;
}

// ---- building

void HistoryView::refresh() {
    rebuildHeader();
    const int key = phaseKey(store_);
    // A new layout number replaces the whole content, and for number 3 that already includes the
    // list, so the finer checks below are needed only when the number stays the same.
    if (key != shownKey_) {
        shownKey_ = key;
        rebuildContent();
    } else if (key == 3) {
        // New sessions make the stored indexes stale and need a full list. That rebuild also takes
        // in details and visibility, which is why those are checked only in the other branch.
        if (builtSessions_ != store_.sessionsRevision()) {
            rebuildList();
        } else {
            // Open rows come before visibility, so that the visibility pass works on the new row
            // widgets.
            if (builtDetails_ != store_.detailsRevision())
                refreshOpenRows();
            if (builtVisibility_ != store_.visibilityRevision() ||
                builtSearching_ != store_.searching())
                applyVisibility();
        }
    }
    backdrop_->setEnergy(store_.phase() == Phase::loading ? 1.0 : 0.0);
    rebuildFooter();
}

void HistoryView::rebuildHeader() {
    // Loading is part of the key of its own because idle and loading share number 0 but differ in
    // whether the refresh button is enabled.
    const bool loading = store_.phase() == Phase::loading;
    // The subtitle sums every run: worked out again only when the runs change.
    const std::tuple key{phaseKey(store_), loading, store_.sessionsRevision(),
                         store_.unreadableLines()};
    if (builtHeader_ == key)
        return;
    builtHeader_ = key;
    const QString text = subtitle(store_);
    auto* refreshButton = new ui::GlassPillButton(hk("history.refresh"), "arrow.clockwise"_sym,
                                                  false, [this] { store_.load(); });
    refreshButton->setAccessibleName(hk("history.refresh"));
    refreshButton->setEnabled(!loading);
    ui::replaceInSlot(headerSlot_, new ui::StageHeader(hk("nav.history"), text, {refreshButton}));
}

void HistoryView::rebuildContent() {
    // These point into the content about to be replaced, so they are cleared first; the list
    // functions test several of them for null before use.
    chipsSlot_ = nullptr;
    searchField_ = nullptr;
    listSlot_ = nullptr;
    sections_.clear();
    rowWidgets_.clear();
    listNote_ = nullptr;
    QWidget* content = nullptr;
    switch (shownKey_) {
        case 0: {
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 80);
            v->addWidget(tovraLoader(hk("history.loading"), ui::LoadingView::Size::regular), 0,
                         Qt::AlignCenter);
            content = box;
            break;
        }
        case 1: {
            content = ui::centredCard(
                new ui::StateCard(ui::StateCard::Kind::error, hk("history.failed"),
                                  hk("history.failedDetail"),
                                  {ui::StateCard::Action(hk("history.tryAgain"), true,
                                                         [this] { store_.load(); })}),
                460, 0);
            break;
        }
        case 2:
            content = new ui::EmptyState(hk("history.emptyTitle"), hk("history.emptyMessage"),
                                         std::nullopt, {});
            break;
        default: {
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 16);
            v->setSpacing(12);
            auto* bar = new QWidget;
            auto* h = new QHBoxLayout(bar);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(12);
            chipsSlot_ = ui::newStageSlot(bar);
            h->addWidget(chipsSlot_, 0, Qt::AlignVCenter);
            // Starts with the store's current search text, so a search survives a reload that
            // passes through the loader.
            searchField_ =
                new ui::SearchField(store_.search(), hk("history.search"), hk("uninstall.clear"));
            searchField_->setAccessibleName(hk("history.searchField"));
            searchField_->editor()->setAccessibleName(hk("history.searchField"));
            connect(searchField_, &ui::SearchField::textEdited, this,
                    [this](const QString& text) { store_.setSearch(text); });
            h->addWidget(searchField_, 1, Qt::AlignVCenter);
            v->addWidget(bar);
            listSlot_ = ui::newStageSlot(box);
            v->addWidget(listSlot_, 1);
            content = box;
            break;
        }
    }
    ui::replaceInSlot(contentSlot_, content);
    // The list comes last because rebuildList fills the chip and list slots that the default case
    // has just made.
    if (shownKey_ == 3)
        rebuildList();
}

// Makes the chips anew with current commands and counts. A mere change of filter goes through
// applyVisibility, which keeps the existing chips.
void HistoryView::rebuildChips() {
    if (!chipsSlot_)
        return;
    builtFilter_ = store_.filter();
    std::vector<ui::FilterChips::Option> options{
        {QString(), hk("history.filter.all"), store_.count(HistoryStore::allCommands)}};
    for (const std::string& c : store_.commands())
        options.push_back({hq(c), commandTitle(c), store_.count(c)});
    auto* chips = new ui::FilterChips(std::move(options), hq(store_.filter()));
    chips->setAccessibleName(hk("history.filters"));
    connect(chips, &ui::FilterChips::selectionWritten, this,
            [this](const QVariant& id) { store_.setFilter(id.toString().toStdString()); });
    ui::replaceInSlot(chipsSlot_, chips);
    chips_ = chips;
}

// Builds the rows for all days, whether or not they match the filter, and leaves hiding to
// applyVisibility. Filtering and searching therefore need no new rows.
void HistoryView::rebuildList() {
    if (!chipsSlot_ || !listSlot_)
        return;
    // Noting the revisions marks the list as current, so the next refresh does not build it again
    // for the same data.
    builtSessions_ = store_.sessionsRevision();
    builtDetails_ = store_.detailsRevision();
    openRow_ = store_.expanded();
    rebuildChips();
    // Follows a search that was changed in the store, and leaves the field alone when it already
    // agrees, as it does after typing.
    if (searchField_ && searchField_->text() != store_.search())
        searchField_->setText(store_.search());

    // Read while the old list still exists and applied to the new one at the end, once its rows
    // have been shown or hidden.
    const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(16);
    listNote_ = new ui::AppLabel(QString(), ui::AppFont::body(), HP::textTertiary);
    listNote_->setAlignment(Qt::AlignCenter);
    listNote_->setContentsMargins(0, 48, 0, 48);
    v->addWidget(listNote_);
    sections_.clear();
    const auto& sessions = store_.sessions();
    // Parallel to the store's sessions: entry i is the row of session i. A session that appears
    // under no day keeps a null entry, which later passes test for.
    rowWidgets_.assign(sessions.size(), nullptr);
    for (const HistoryStore::DayIndexes& day : store_.allDays()) {
        Section section;
        section.start = day.start;
        section.sessions = day.sessions;
        section.widget = new QWidget;
        auto* sv = new QVBoxLayout(section.widget);
        sv->setContentsMargins(0, 0, 0, 0);
        sv->setSpacing(4);
        for (std::size_t i : day.sessions) {
            QWidget* row = buildRow(sessions[i]);
            rowWidgets_[i] = row;
            sv->addWidget(row);
        }
        v->addWidget(section.widget);
        sections_.push_back(std::move(section));
    }
    v->addStretch(1);
    auto* scroll = new ui::AppScrollView(0, column);
    scroll_ = scroll;
    // The list scrolls inside the whole height of the panel, not only its first height.
    auto* panel = new ui::AppGlassScrollPanel(scroll, false, 20);
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    ui::replaceInSlot(listSlot_, panel);
    applyVisibility();
    scroll->verticalScrollBar()->setValue(scrolled);
}

// Applies filter and search to the rows already built. It counts the visible runs of each day, and
// the day's title and the note for an empty list follow from those counts.
void HistoryView::applyVisibility() {
    builtVisibility_ = store_.visibilityRevision();
    builtSearching_ = store_.searching();
    if (builtFilter_ != store_.filter()) {
        // A new filter is a new selection of the same chips: they keep the keyboard.
        if (chips_) {
            builtFilter_ = store_.filter();
            chips_->setSelection(hq(store_.filter()));
        } else {
            rebuildChips();
        }
    }
    const auto& sessions = store_.sessions();
    const QDateTime now = QDateTime::currentDateTime();
    qint64 shown = 0;
    for (Section& section : sections_) {
        qint64 n = 0;
        for (std::size_t i : section.sessions) {
            const bool visible = store_.visible(sessions[i]);
            n += visible;
            // isHidden() tells the row's own state, while isVisible() would be false for any row
            // as long as the view itself is not shown. Equality here means the row is in the wrong
            // state and has to be switched.
            if (QWidget* row = rowWidgets_[i]; row && row->isHidden() == visible)
                row->setVisible(visible);
        }
        shown += n;
        // The title holds the count, so it is replaced only when the count differs; a day going
        // from 5 shown runs to 3 gets a new label.
        if (n != section.shownCount) {
            section.shownCount = n;
            // The day's title carries its count of shown runs.
            auto* label = new ui::PanelLabel(dayTitle(section.start, now), n);
            auto* layout = static_cast<QVBoxLayout*>(section.widget->layout());
            if (section.label) {
                // replaceWidget hands back the old layout item, which the caller owns. Deleting it
                // frees the item and not the label, which is taken out separately below.
                delete layout->replaceWidget(section.label, label);
                section.label->hide();
                section.label->setParent(nullptr);
                section.label->deleteLater();
            } else {
                layout->insertWidget(0, label);
            }
            section.label = label;
        }
        // A day without visible runs is hidden whole, its title and spacing included.
        if (section.widget->isHidden() == (n > 0))
            section.widget->setVisible(n > 0);
    }
    if (listNote_) {
        // The note appears when no run is visible and tells a search still under way from one that
        // found nothing.
        listNote_->setText(store_.searching() ? hk("history.searching") : hk("history.noMatch"));
        listNote_->setVisible(shown == 0);
    }
}

// Rebuilds at most the row that was open and the one that is open now. When details arrive for a
// row that stays open, both ids are the same and that row alone is replaced.
void HistoryView::refreshOpenRows() {
    builtDetails_ = store_.detailsRevision();
    const std::optional<std::string> before = openRow_;
    openRow_ = store_.expanded();
    const auto& sessions = store_.sessions();
    for (Section& section : sections_) {
        auto* layout = static_cast<QVBoxLayout*>(section.widget->layout());
        for (std::size_t i : section.sessions) {
            const std::string id = sessions[i].id();
            // An empty optional equals no id, so with nothing open before, only the newly opened
            // row passes.
            if (id != before && id != openRow_)
                continue;
            // A reference into rowWidgets_, so the assignment at the end of the loop updates the
            // table that applyVisibility reads.
            QWidget*& row = rowWidgets_[i];
            QWidget* fresh = buildRow(sessions[i]);
            // The new row takes over the hidden state, because the visibility pass does not run
            // when the details alone have changed.
            if (row && row->isHidden())
                fresh->hide();
            if (row) {
                delete layout->replaceWidget(row, fresh);
                // Out of the tree at once (the click that opened it may still be running).
                row->hide();
                row->setParent(nullptr);
                row->deleteLater();
            }
            row = fresh;
        }
    }
}

// Builds one run's row: icon and time in front, chips behind, and the details when the store has
// this run expanded. The row keeps no open state for later use; a click asks the store, and
// refreshOpenRows makes a new row.
QWidget* HistoryView::buildRow(const HistorySession& s) {
    const auto screen = HistoryStore::screen(s.command);
    auto* leading = new QWidget;
    auto* lh = new QHBoxLayout(leading);
    lh->setContentsMargins(0, 0, 0, 0);
    lh->setSpacing(10);
    lh->addWidget(new ui::IconCircle(screen ? Screens::symbol(*screen) : "terminal"_sym,
                                     s.stopped() ? HP::accentWarning : HP::accentConfirm, 32));
    auto* time = new ui::AppLabel(timeText(s), ui::AppFont::body(), HP::textSecondary);
    time->setTabularDigits(true);  // also keeps the label's own colour inside the row's button
    // A common minimum width lines up the titles of the rows: the width of a long sample time plus
    // 4, but at least 48. A sample 70 wide gives 74.
    time->setMinimumWidth(std::max(48, time->fontMetrics().horizontalAdvance("00:00 PM") + 4));
    lh->addWidget(time);

    auto* trailing = new QWidget;
    auto* th = new QHBoxLayout(trailing);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(6);
    using Chip = ui::StatusChip;
    if (s.stopped())
        th->addWidget(new Chip(hk("history.stopped"), Chip::Kind::warning));
    if (s.attribution == HistorySession::Attribution::ambiguous)
        th->addWidget(new Chip(hk("history.mayOverlap"), Chip::Kind::neutral));
    th->addWidget(s.source == HistorySession::Source::cli
                      ? new Chip(hk("history.source.cli"), Chip::Kind::neutral, "terminal"_sym)
                      : new Chip(hk("history.source.app"), Chip::Kind::neutral, "macwindow"_sym));

    const bool open = store_.expanded() == s.id();
    // The click handler holds its own copy, since a reload may replace the store's sessions while
    // this row still exists.
    const HistorySession copy = s;
    auto* row = new ui::DisclosureRow(
        commandTitle(s.command), summary(s), open, [this, copy] { store_.toggle(copy); }, leading,
        trailing, open ? buildDetails(s) : nullptr);
    row->setAccessibleName(commandTitle(s.command) + u' ' + timeText(s));
    row->header()->setAccessibleName(row->accessibleName());
    return row;
}

// Picks what an open row shows: a loader, a notice, a note that there were no actions, or the
// table. The kind is checked first, and the run is read only after loading, failure and
// unavailability are ruled out.
QWidget* HistoryView::buildDetails(const HistorySession& s) {
    const auto it = store_.details().find(s.id());
    // Details not yet in the store are treated as loading; a later change of the details revision
    // has the row built again.
    if (it == store_.details().end() || it->second.kind == DetailKind::loading) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 8, 0, 8);
        v->addWidget(new ui::BarLoader(hk("history.loadingDetails"), std::nullopt));
        return box;
    }
    if (it->second.kind == DetailKind::failed)
        return new ui::NoticeBox(hk("history.detailsFailed"), ui::NoticeBox::Kind::warning);
    if (it->second.kind == DetailKind::unavailable)
        return new ui::NoticeBox(hk("history.noDetails"), ui::NoticeBox::Kind::info);
    const HistoryRun& run = it->second.run;
    if (run.entries.empty())
        return new ui::AppLabel(hk("history.noActions"), ui::AppFont::body(), HP::textTertiary);

    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    const QString home = QDir::homePath();
    auto tableRows = rows(run, home);
    // Taken before tableRows is moved into the table, after which its size can no longer be relied
    // on.
    const auto shown = std::min<std::size_t>(tableRows.size(), 10);
    auto* table = new ui::FileTable(
        std::move(tableRows),
        ui::FileTableHeaders{hk("history.colItem"), hk("history.colAction"), hk("history.colTime"),
                             hk("history.colSize")},
        std::nullopt, std::nullopt, ui::Binding<std::optional<QString>>::to(highlight_), QString(),
        [home](const ui::FileTableRow& r) { return menu(r, home); });
    table->setAccessibleName(hk("history.entries"));
    // The height fits the rows up to 10, plus a fixed 36: a run of 3 entries gets room for 3, and
    // one of 25 gets room for 10.
    table->setFixedHeight(int(shown * (ui::FileTable::rowHeight + ui::FileTable::rowGap)) + 36);
    v->addWidget(table);
    // A shortened run says how many entries are listed and how many there were in all.
    if (run.truncated) {
        v->addWidget(
            new ui::AppLabel(L::format("history.truncated", QString::number(run.entries.size()),
                                       QString::number(run.total)),
                             ui::AppFont::caption(), HP::textSecondary));
    }
    if (s.attribution == HistorySession::Attribution::ambiguous)
        v->addWidget(new ui::AppLabel(hk("history.mayOverlapNote"), ui::AppFont::caption(),
                                      HP::textTertiary));
    return box;
}

void HistoryView::rebuildFooter() {
    if (phaseKey(store_) != 3) {
        // The slot is emptied here, so the key must be forgotten too. Otherwise a return to the
        // list with unchanged revisions would be taken as already built and leave the footer
        // blank.
        builtFooter_.reset();
        ui::replaceInSlot(footerSlot_, nullptr);
        return;
    }
    // The count and size depend on the runs and on which are visible, so these two revisions
    // decide whether the bar is still current.
    const std::pair key{store_.sessionsRevision(), store_.visibilityRevision()};
    if (builtFooter_ == key)
        return;
    builtFooter_ = key;
    auto* summaryBox = new ui::ActionBarSummary(
        L::format("history.runs %lld", qint64(store_.visibleCount())),
        {L::format("history.freed", ui::SizeText::format(store_.visibleBytes()))});
    auto* exportMenu = new ui::ActionBarMenu(hk("history.export"), [this](QMenu* m) {
        m->addAction(hk("history.exportJSON"), this, [this] { exportTo(true); });
        m->addAction(hk("history.exportCSV"), this, [this] { exportTo(false); });
    });
    exportMenu->setAccessibleName(hk("history.export"));
    ui::replaceInSlot(footerSlot_, new ui::BottomActionBar(ui::BottomActionBar::unlimited, false,
                                                           summaryBox, {exportMenu}));
}

}  // namespace tovra::kit
