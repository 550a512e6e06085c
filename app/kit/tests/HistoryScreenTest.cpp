// The History screen: its decisions by tables (titles, summaries, day titles, entry rows and
// menus, file names), the view driven over a store with a scripted source (open a run, filter,
// export), and its pictures in each look.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimeZone>
#include <filesystem>
#include <fstream>

#include "app/kit/features/history/HistoryView.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/lists/DisclosureRow.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/search/SearchField.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;

// Builds a run with just the fields a summary depends on; the rest keep their defaults until a
// case sets them. The action counts are filled by position: the tables below show trashed second,
// skipped third and rebuilt fifth.
HistorySession historySession(std::string command, std::int64_t items, HistorySession::Actions a,
                              std::string size = "0 B",
                              HistorySession::Status status = HistorySession::Status::completed) {
    HistorySession s;
    s.command = std::move(command);
    s.items = items;
    s.actions = a;
    s.size = std::move(size);
    s.status = status;
    return s;
}

// A command with a screen takes that screen's title, and its dry run takes the same one. Another
// command is shown by its own name with each hyphenated part capitalised, so "self-update" gives
// "Self-Update".
TEST(HistoryViewRules, TitlesAndSummaries) {
    EXPECT_EQ(HistoryView::commandTitle("touchid"), "Touchid");
    EXPECT_EQ(HistoryView::commandTitle("purge-dry-run"), L::text("nav.projects"));
    EXPECT_EQ(HistoryView::commandTitle("analyze"), L::text("nav.disk"));
    EXPECT_EQ(HistoryView::commandTitle("self-update"), "Self-Update");

    using S = HistorySession::Status;
    const auto items = [](qint64 n) { return L::format("history.items %lld", n); };
    // The first run reports 0 items, so the count comes from its actions, 3 removed + 2 trashed =
    // 5, while the last run's own count of 4 wins over its actions. A size of "0 B" or one that
    // can't be read adds no freed part, and removed and other actions get no part of their own.
    const std::pair<HistorySession, QString> cases[] = {
        {historySession("clean", 0, {3, 2, 0, 0, 0, 0}),
         items(5) + " · " + L::format("history.trashed %lld", qint64(2))},
        {historySession("clean", 0, {}, "junk", S::cancelled), L::text("history.stoppedNothing")},
        {historySession("clean", 0, {}, "0 B", S::completed), L::text("history.nothingChanged")},
        {historySession("clean", 4, {9, 0, 1, 0, 2, 7}, "1.5 MB"),
         L::format("history.freed", "1.5 MB") + " · " + items(4) + " · " +
             L::format("history.skipped %lld", qint64(1)) + " · " +
             L::format("history.rebuilt %lld", qint64(2))},
    };
    for (const auto& [s, text] : cases)
        EXPECT_EQ(HistoryView::summary(s), text);

    // A move to the Trash is not space freed; an edit's cleared entries are told.
    auto mixed = historySession("analyze", 2, {1, 1, 0, 0, 0, 0}, "3 MB");
    // The size covers both kinds of removal, so the trashed share is taken off before the freed
    // part is written: 3 MB - 2 MB = 1'000'000 bytes freed and 2'000'000 in the Trash. Units are
    // decimal.
    mixed.trashedSize = "2 MB";
    EXPECT_EQ(HistoryView::summary(mixed),
              L::format("history.freed", ui::SizeText::format(1'000'000)) + " · " +
                  L::format("history.inTrash", ui::SizeText::format(2'000'000)) + " · " + items(2) +
                  " · " + L::format("history.trashed %lld", qint64(1)));
    auto privacy = historySession("privacy", 9, {2, 0, 0, 0, 0, 7}, "20 KB");
    // "0B" without a space must still read as zero. The whole 20 KB then counts as freed and no
    // Trash part appears.
    privacy.trashedSize = "0B";
    privacy.entriesCleared = 101;
    EXPECT_EQ(HistoryView::summary(privacy),
              L::format("history.freed", ui::SizeText::format(20'000)) + " · " + items(9) + " · " +
                  L::format("history.entriesCleared %lld", qint64(101)));
    // An older engine's report: a run that only moved things to the Trash freed nothing.
    EXPECT_EQ(HistoryView::summary(historySession("analyze", 1, {0, 1, 0, 0, 0, 0}, "2 MB")),
              L::format("history.inTrash", ui::SizeText::format(2'000'000)) + " · " + items(1) +
                  " · " + L::format("history.trashed %lld", qint64(1)));
    auto tasks = historySession("optimize", 0, {});
    // Failed tasks count as something to tell. Without them this run has no items, actions or
    // size, and would read as one that changed nothing.
    tasks.failedTasks = 2;
    EXPECT_EQ(HistoryView::summary(tasks), L::format("history.failedCount %lld", qint64(2)));
}

TEST(HistoryViewRules, DayTitlesAndTimes) {
    const QTimeZone zone("Europe/Berlin");
    // Half past midnight shows that titles go by calendar day and not by elapsed hours: something
    // from an hour earlier would already belong to yesterday. The zone is fixed so that the result
    // does not depend on the machine.
    const QDateTime now(QDate(2026, 12, 15), QTime(0, 30), zone);
    const auto day = [&](int d) { return QDateTime(QDate(2026, 12, d), QTime(0, 0), zone); };
    // The distant past is the day the store gives to runs without a readable time, so it gets a
    // title of its own instead of a date.
    EXPECT_EQ(HistoryView::dayTitle(HistoryStore::distantPast(), now),
              L::text("history.unknownDay"));
    EXPECT_EQ(HistoryView::dayTitle(day(15), now), L::text("history.today"));
    EXPECT_EQ(HistoryView::dayTitle(day(14), now), L::text("history.yesterday"));
    // Exactly a week back is already written as a full date in the locale's long format; just
    // today and yesterday have words.
    EXPECT_EQ(HistoryView::dayTitle(day(8), now),
              QLocale().toString(QDate(2026, 12, 8), QLocale::LongFormat));

    HistorySession s;
    // An unreadable start falls back to the end time. With neither, the text is a dash, as checked
    // below.
    s.startedAt = "junk";
    s.endedAt = "2026-12-15 09:05:00";
    // The hour may or may not have a leading zero, depending on the locale the test runs in, so
    // both forms pass.
    EXPECT_TRUE(HistoryView::timeText(s).startsWith("09:05") ||
                HistoryView::timeText(s).startsWith("9:05"))
        << HistoryView::timeText(s).toStdString();
    EXPECT_FALSE(HistoryView::timeText(s).contains(":00")) << "no seconds";
    s.endedAt.clear();
    EXPECT_EQ(HistoryView::timeText(s), QString::fromUtf8("–"));

    // The proposed file name is the UTC date: just after midnight east of UTC it is yesterday.
    EXPECT_EQ(
        HistoryView::exportFileName(QDateTime(QDate(2026, 12, 16), QTime(0, 30), zone), false),
        "tovra-history-2026-12-15.csv");
    // Noon in Berlin is 11:00 UTC, still the same date, so the name keeps the 16th. The flag picks
    // the extension: true for JSON, false for CSV.
    EXPECT_EQ(HistoryView::exportFileName(QDateTime(QDate(2026, 12, 16), QTime(12, 0), zone), true),
              "tovra-history-2026-12-16.json");
}

// A maintenance run's entries are its tasks: each named by its title, with why it did not run in
// full on the wide line under it; no file menu for a task.
TEST(HistoryViewRules, TaskEntriesAreNamedByTitleWithTheWholeReason) {
    // The command decides how entries are read: for "optimize" the path field holds a task's key,
    // which is looked up as a title, and not a file.
    HistoryRun run;
    run.command = "optimize";
    run.entries = {
        {"2026-03-01 10:00:01", "REBUILT", "cache_refresh", ""},
        {"2026-03-01 10:00:02", "SKIPPED", "periodic_maintenance", "needs administrator"}};
    const auto rows = HistoryView::rows(run, QDir::homePath());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, L::text("optimize.task.cache_refresh"));
    EXPECT_EQ(rows[1].name, L::text("optimize.task.periodic_maintenance"));
    // The reason goes on the wide line that holds the path for a file, and the detail column keeps
    // the bare word. A skipped file does the reverse, as the next test shows: its reason stands in
    // the detail column.
    EXPECT_EQ(rows[1].path, L::format("history.action.skippedWhy", "needs administrator"));
    EXPECT_EQ(rows[1].detailText, L::text("history.action.skipped"));
    // Revealing a task in the Finder would make no sense, as its key names no file. The loop also
    // passes when the menu is empty.
    for (const auto& action : HistoryView::menu(rows[1], QDir::homePath()))
        EXPECT_NE(action.title, L::text("projects.showInFinder"));
}

TEST(HistoryViewRules, EntryRowsAndMenus) {
    base::TempDir tmp;
    const QString home = testing::q(tmp.path());
    // The menus look at the disk, so the cases need real files: Desktop and kept.txt exist, while
    // a.txt is named in the entries but never made.
    fs::create_directories(tmp.path() / "Desktop");
    std::ofstream(tmp.path() / "Desktop/kept.txt") << "x";
    HistoryRun run;
    // The same path comes twice to test that ids stay distinct. The fourth path starts with the
    // text of the home path without lying inside it, and the fifth is the home folder itself with
    // its action in lower case.
    run.entries = {
        {"2026-03-01 10:00:01", "SKIPPED", (tmp.path() / "Desktop/a.txt").string(), "1.2 GB"},
        {"bad time", "SKIPPED", (tmp.path() / "Desktop/a.txt").string(), "in use"},
        {"", "FAILED", "/elsewhere/x", ""},
        {"", "MOVED", home.toStdString() + "g/x", ""},
        {"", "removed", home.toStdString(), ""},
        {"", "TRASHED", (tmp.path() / "Desktop/kept.txt").string(), "2 KB"},
    };
    const auto rows = HistoryView::rows(run, home);
    ASSERT_EQ(rows.size(), 6u);
    // The id is the entry's index, a bar and the full path. The index keeps two entries for one
    // path apart, and the full path stays available to the menu while the visible path is
    // shortened.
    EXPECT_EQ(rows[0].id, "0|" + home + "/Desktop/a.txt");
    EXPECT_EQ(rows[1].id, "1|" + home + "/Desktop/a.txt");
    EXPECT_EQ(rows[0].path, "~/Desktop/a.txt");
    EXPECT_EQ(rows[0].name, "a.txt");
    // An entry's detail is either a size or a reason. "1.2 GB" reads as a size and goes to the
    // size column; "in use" does not, so it becomes the reason for the skip and the size stays
    // empty.
    EXPECT_EQ(rows[0].sizeText, "1.2 GB");
    EXPECT_EQ(rows[0].detailText, L::text("history.action.skipped"));
    // The clock time is shown as logged, without a zone name beside it.
    EXPECT_TRUE(rows[0].dateText.startsWith("10:00:01")) << rows[0].dateText.toStdString();
    EXPECT_FALSE(rows[0].dateText.contains("UTC"));
    EXPECT_EQ(rows[1].detailText, L::format("history.action.skippedWhy", "in use"));
    EXPECT_EQ(rows[1].sizeText, "");
    // A timestamp that can't be read is shown as it stands rather than dropped.
    EXPECT_EQ(rows[1].dateText, "bad time");
    // A failure is marked twice, by the flag and by the warning symbol.
    EXPECT_TRUE(rows[2].flagged);
    EXPECT_EQ(rows[2].systemImage, "exclamationmark.triangle");
    // An action without a wording of its own still gets a readable row: its word with a capital
    // first letter and the plain circle.
    EXPECT_EQ(rows[3].detailText, "Moved");
    EXPECT_EQ(rows[3].systemImage, "circle");
    EXPECT_EQ(rows[3].path, home + "g/x") << "a sibling of home is not abbreviated";
    EXPECT_EQ(rows[4].detailText, "Removed");
    EXPECT_EQ(rows[4].path, "~");

    // Reduces a menu to its titles, so that a comparison covers both which actions are offered and
    // their order.
    const auto titles = [&](const ui::FileTableRow& r) {
        QStringList out;
        for (const auto& a : HistoryView::menu(r, home))
            out << a.title;
        return out;
    };
    const QString show = L::text("projects.showInFinder"), copy = L::text("history.copyPath");
    // Trashed, file gone but its folder there: Trash, reveal the folder, copy.
    auto gone = rows[5];
    // Changing the id alone is enough to point the menu at another file, because the path is taken
    // from the id. The rest of the copy still describes a trashed entry, so the Trash is offered
    // too.
    gone.id = "5|" + home + "/Desktop/gone.txt";
    EXPECT_EQ(titles(gone), (QStringList{L::text("history.openTrash"), show, copy}));
    EXPECT_EQ(titles(rows[2]), QStringList{copy}) << "neither the path nor its folder exists";
    // a.txt does not exist, but its Desktop folder does, which is enough to offer the reveal. It
    // was skipped and not trashed, so there is no Trash action.
    EXPECT_EQ(titles(rows[0]), (QStringList{show, copy}));
    ui::FileTableRow noBar;
    // An id without a bar carries no path, so there is nothing for a menu to act on.
    noBar.id = "plain";
    EXPECT_TRUE(HistoryView::menu(noBar, home).empty());
}

// Answers each request with the bytes held at that moment, whatever its argument. A test changes
// the fields before a load or while the store is idle, because the store makes its calls in the
// background.
class ScriptedReports final : public HistorySource {
  public:
    EngineCommand::Result report(int) override { return reportBytes; }
    EngineCommand::Result run(const QString&) override { return runBytes; }
    EngineCommand::Result search(const QString&) override { return searchBytes; }
    QByteArray reportBytes, runBytes, searchBytes;
};

// Three runs cover the shapes a row can take: a finished one with entries, a cancelled one without
// an end time and of ambiguous attribution, and one with neither run id nor times.
std::shared_ptr<ScriptedReports> screenSource() {
    auto s = std::make_shared<ScriptedReports>();
    // The first run is dated today, so its day is the newest and its row comes first in the view.
    // The single arg() call fills both places marked %1.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    s->reportBytes =
        QString(
            R"({"limit":200,"sessions":[)"
            R"({"command":"clean","run_id":"r1","attribution":"run","source":"app","status":"completed",)"
            R"("started_at":"%1 10:02:00","ended_at":"%1 10:03:00","items":3,"size":"2.4 GB",)"
            R"("operation_count":3,"failed_tasks":0,"actions":{"removed":2,"trashed":1,"skipped":1,)"
            R"("failed":0,"rebuilt":0,"other":0}},)"
            R"({"command":"purge","run_id":"r2","attribution":"ambiguous","source":"cli",)"
            R"("status":"cancelled","started_at":"2026-03-02 11:00:00","ended_at":"","items":1,)"
            R"("size":"40 MB","operation_count":1,"failed_tasks":0,"actions":{"removed":1,"trashed":0,)"
            R"("skipped":0,"failed":0,"rebuilt":0,"other":0}},)"
            R"({"command":"touchid","run_id":"","attribution":"command","source":"cli",)"
            R"("status":"completed","started_at":"","ended_at":"","items":0,"size":"0 B",)"
            R"("operation_count":0,"failed_tasks":0,"actions":{"removed":0,"trashed":0,"skipped":0,)"
            R"("failed":0,"rebuilt":0,"other":0}}]})")
            .arg(today)
            .toUtf8();
    // The run reports 5 entries in total but carries 3 and says it was truncated, so a table built
    // from it has three rows.
    s->runBytes =
        R"({"run_id":"r1","command":"clean","total":5,"truncated":true,"entries":[)"
        R"({"timestamp":"2026-03-01 10:02:01","action":"REMOVED","path":"/home/u/.cache/thumbs","detail":"1.2 GB"},)"
        R"({"timestamp":"2026-03-01 10:02:02","action":"TRASHED","path":"/home/u/Downloads/old.iso","detail":"1.2 GB"},)"
        R"({"timestamp":"2026-03-01 10:02:03","action":"SKIPPED","path":"/home/u/busy.db","detail":"in use"}]})";
    return s;
}

TEST(HistoryScreen, OpensARunFiltersAndExportsEverything) {
    auto source = screenSource();
    HistoryStore store(source, 0);
    base::TempDir tmp;
    std::optional<QString> target;
    QString asked;
    // Stands in for the save dialog. It keeps the name and folder the view proposes, and returns
    // the test's own target if one is set, so that exports land in the temporary folder.
    HistoryView view(store, [&](const QString& proposed, bool) {
        asked = proposed;
        return target.value_or(proposed);
    });
    view.resize(960, 720);
    view.show();
    ASSERT_TRUE(store.waitUntilIdle());
    // Phase 3 is the list of runs and phase 2, used in the pictures below, the empty history. The
    // test does not call load(): the view starts it.
    ASSERT_EQ(HistoryView::phaseKey(store), 3);
    // Looks the rows up afresh at each use, as the view may have replaced them after the store
    // changed.
    auto rowsOf = [&] { return view.findChildren<ui::DisclosureRow*>(); };
    ASSERT_EQ(rowsOf().size(), 3);
    rowsOf()[0]->header()->click();
    ASSERT_TRUE(store.waitUntilIdle());
    // The store being idle means the entries have arrived, not that the view has built its table,
    // so the event loop runs until the table turns up.
    testing::spinUntil([&] { return view.findChild<ui::FileTable*>() != nullptr; }, 120000);
    auto* table = view.findChild<ui::FileTable*>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows().size(), 3u);

    // Asks isHidden(), which tells whether the row itself was hidden. Visibility would also depend
    // on its parents and the window.
    const auto shownRows = [&] {
        const auto rows = rowsOf();
        return std::count_if(rows.begin(), rows.end(),
                             [](ui::DisclosureRow* r) { return !r->isHidden(); });
    };
    store.setFilter("purge");
    testing::spinUntil([&] { return shownRows() == 1; }, 120000);
    EXPECT_EQ(shownRows(), 1);

    // From here on the dialog's answer is fixed, while the proposal is still recorded. The
    // proposed folder can thus be checked without writing to it.
    target = testing::q(tmp.path() / "out.csv");
    ASSERT_TRUE(view.exportTo(false));
    // The dialog opens in Documents (home without one), never the working folder.
    const QByteArray home = qgetenv("HOME");
    const QString fakeHome = testing::q(tmp.path() / "home");
    QDir().mkpath(fakeHome);
    // HOME belongs to the whole test process, so the saved value is put back after the two exports
    // that need the false one.
    qputenv("HOME", fakeHome.toLocal8Bit());
    ASSERT_TRUE(view.exportTo(false));
    EXPECT_EQ(QFileInfo(asked).absolutePath(), fakeHome);
    QDir(fakeHome).mkpath("Documents");
    ASSERT_TRUE(view.exportTo(false));
    qputenv("HOME", home);
    EXPECT_EQ(QFileInfo(asked).absolutePath(), QDir(fakeHome).filePath("Documents"));
    EXPECT_EQ(QFileInfo(asked).fileName(),
              HistoryView::exportFileName(QDateTime::currentDateTime(), false));
    QFile csv(*target);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The "purge" filter is still on and shows one row, yet the file has 4 line ends: the header
    // and three runs.
    EXPECT_EQ(csv.readAll().count("\r\n"), 4) << "the header and every run, filter aside";
    target = testing::q(tmp.path() / "out.json");
    ASSERT_TRUE(view.exportTo(true));
    QFile json(*target);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    // The JSON export is the engine's report byte for byte, not a document written anew from the
    // decoded runs.
    EXPECT_EQ(json.readAll(), source->reportBytes);
}

// Typing builds nothing; the engine's answer hides rows where they stand, and the day's count
// follows; a report with unreadable lines says so.
TEST(HistoryScreen, SearchFiltersTheBuiltRowsInPlace) {
    auto source = screenSource();
    source->searchBytes = R"({"search":"node","runs":["r2"]})";
    // Slips the count of unreadable lines into the report. The text replaced must match the
    // opening of the scripted document exactly, or nothing changes and the subtitle check fails.
    source->reportBytes.replace(R"({"limit":200,)", R"({"limit":200,"unreadable_lines":2,)");
    // A pause of a minute keeps the search from being sent during the checks, so what they see is
    // the effect of typing alone.
    HistoryStore store(source, 60'000);
    HistoryView view(store, [](const QString&, bool) { return std::nullopt; });
    view.resize(960, 720);
    view.show();
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_TRUE(
        HistoryView::subtitle(store).endsWith(L::format("history.unreadable %lld", qint64(2))))
        << HistoryView::subtitle(store).toStdString();
    const auto rowsOf = [&] {
        // A QPointer turns null when its row is deleted. That tells a row hidden in place from one
        // thrown away and built again, which a count of rows could not.
        std::vector<QPointer<ui::DisclosureRow>> out;
        for (auto* r : view.findChildren<ui::DisclosureRow*>())
            out.emplace_back(r);
        return out;
    };
    const auto built = rowsOf();
    ASSERT_EQ(built.size(), 3u);
    const auto labels = view.findChildren<ui::PanelLabel*>().size();

    auto* editor = view.findChild<ui::SearchField*>()->editor();
    QTest::keyClicks(editor, "node");
    // Rows discarded with deleteLater() live on until this event is delivered. Without this call a
    // rebuilt list would still leave the old pointers set and the check would pass wrongly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(store.searching());
    for (const auto& r : built)
        EXPECT_TRUE(r && !r->isHidden()) << "a keystroke rebuilds or hides no row";
    EXPECT_EQ(view.findChildren<ui::PanelLabel*>().size(), labels);

    // The engine answers once typing pauses.
    HistoryStore quick(source, 0);
    HistoryView quickView(quick, [](const QString&, bool) { return std::nullopt; });
    quickView.resize(960, 720);
    quickView.show();
    ASSERT_TRUE(quick.waitUntilIdle());
    std::vector<QPointer<ui::DisclosureRow>> before;
    for (auto* r : quickView.findChildren<ui::DisclosureRow*>())
        before.emplace_back(r);
    QTest::keyClicks(quickView.findChild<ui::SearchField*>()->editor(), "node");
    ASSERT_TRUE(quick.waitUntilIdle());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int shown = 0;
    for (const auto& r : before) {
        // A null pointer here means the row was rebuilt, so the test stops before it is used.
        ASSERT_TRUE(r) << "filtered in place, not built again";
        shown += !r->isHidden();
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(quick.visibleCount(), 1);
}

class HistoryShots : public testing::LookShots {};

// Each phase needs a store of its own, because a store that has loaded once keeps its list when a
// later load fails and would not show the failure.
TEST_P(HistoryShots, Phases) {
    auto source = screenSource();
    HistoryStore store(source, 0);
    HistoryView view(store, [](const QString&, bool) { return std::nullopt; });
    // The widget paints its own background, which the brightness check below depends on.
    view.setAutoFillBackground(true);
    view.resize(960, 720);
    // Taken before the store is waited for, so the view still shows its loading phase.
    ASSERT_FALSE(shootAs(&view, "history", "loading", 0).isNull());
    ASSERT_TRUE(store.waitUntilIdle());
    shootAs(&view, "history", "list", 400);
    shootAtWindowSizes(&view, "history", "list", 400);
    store.toggle(store.sessions()[0]);
    ASSERT_TRUE(store.waitUntilIdle());
    const QImage open = shootAs(&view, "history", "open", 400);
    // A point 4 pixels from the left edge at half height lies in the margin, so its colour is the
    // background's. Lightness runs from 0 to 1: below 0.3 passes as dark, above 0.7 as light,
    // which catches a view that ignores the look.
    const QColor corner = open.pixelColor(4, open.height() / 2);
    if (GetParam().dark)
        EXPECT_LT(corner.lightnessF(), 0.3);
    else
        EXPECT_GT(corner.lightnessF(), 0.7);

    // The first store is idle by now, so the shared source can be given new bytes. They are not
    // JSON, and a first load that can't be decoded ends in the failed phase.
    source->reportBytes = "not json";
    HistoryStore failing(source, 0);
    HistoryView failed(failing, [](const QString&, bool) { return std::nullopt; });
    failed.setAutoFillBackground(true);
    failed.resize(960, 720);
    failed.show();
    ASSERT_TRUE(failing.waitUntilIdle());
    shootAs(&failed, "history", "failed", 400);

    // A valid report without runs is not a failure: it leads to the empty phase, number 2.
    source->reportBytes = R"({"limit":200,"sessions":[]})";
    HistoryStore none(source, 0);
    HistoryView empty(none, [](const QString&, bool) { return std::nullopt; });
    empty.setAutoFillBackground(true);
    empty.show();
    ASSERT_TRUE(none.waitUntilIdle());
    ASSERT_EQ(HistoryView::phaseKey(none), 2);
    shootAtWindowSizes(&empty, "history", "empty", 400);
}

// Runs the test once for each look and names each run after it.
INSTANTIATE_TEST_SUITE_P(Looks, HistoryShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
