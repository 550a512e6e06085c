// The Duplicates store over a scripted engine and a clock moved by hand: which copy each group
// keeps, what can be ticked, how scan events become groups, the selected plan it writes and the
// outcome of Trash and clone runs, stopped ones included.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTimeZone>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::ScriptedEngine;
using testing::slurp;
using E = EngineEvent;
using Store = DuplicatesStore;

// Test tables fill this by position, so the field order matters: {"a", "/h/a3", 100, false, true,
// true} is a 100-byte copy that is not engine-kept, can be removed and comes preselected. A row
// that stops after the path is a plain removable copy of 100 bytes.
struct DupCopy {
    std::string group;
    std::string path;
    qint64 bytes = 100;
    bool keep = false;
    bool selectable = true;
    bool preselected = false;
};

// The path doubles as the item's id, so a path repeated in two groups also repeats its id. The
// keep and selectable flags are set even when false; tests that need them absent build an E::Item
// by hand.
E dupItem(const DupCopy& c, std::string section = "duplicates_files") {
    E::Item i;
    i.section = std::move(section);
    i.id = c.path;
    i.label = fs::path(c.path).filename().string();
    i.path = c.path;
    i.group = c.group;
    i.bytes = c.bytes;
    i.keep = c.keep;
    i.selectable = c.selectable;
    i.selectedByDefault = c.preselected;
    return E{i};
}

// Row order is kept because it carries meaning: where the engine proposes no copy to keep, the
// store keeps the group's first one.
std::vector<E> dupItems(const std::vector<DupCopy>& copies) {
    std::vector<E> out;
    for (const auto& c : copies)
        out.push_back(dupItem(c));
    return out;
}

// The default size fits the copies of group "a"; those of "b" need 500 passed in. The size matters
// when a run ends without a summary, since the store then adds up these events.
E dupRemoved(std::string path, qint64 bytes = 100) {
    E::Removed r;
    r.section = "duplicates_files";
    r.path = std::move(path);
    r.bytes = bytes;
    r.to = "trash";
    return E{r};
}

// The reason is the engine's raw code. The store may show another word for it: "busy:Preview" is
// read back as "in_use", while "changed" comes through as it is.
E dupSkipped(std::string path, std::string reason) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    return E{s};
}

// The same event ends both sorts of run. After a scan its skipped count is read back as
// cloudSkipped(); after an apply its bytes become removedBytes(), in place of the sum of the
// single removals.
E dupSummary(qint64 bytes, qint64 skipped = 0) {
    E::Summary s;
    s.bytes = bytes;
    s.skipped = skipped;
    return E{s};
}

// A total of nullopt stands for a stage whose length is not known, and the store hands it on as
// nullopt rather than as 0.
E dupProgress(std::string stage, qint64 done, std::optional<qint64> total) {
    E::Progress p;
    p.stage = std::move(stage);
    p.done = done;
    p.total = total;
    return E{p};
}

// Keeps the order of the members, so a comparison against a list checks the order as well as the
// content.
std::vector<std::string> memberPaths(const std::vector<Store::Member>& members) {
    std::vector<std::string> out;
    for (const auto& m : members)
        out.push_back(m.path);
    return out;
}

// Three groups: "a" with an engine-kept copy, "b" where the engine keeps nothing and a library
// copy, "c" small. Sizes make the display order b, a, c.
const std::vector<DupCopy> kDupGroups = {
    {"a", "/h/a1", 100, false},
    {"a", "/h/a2", 100, true},
    {"a", "/h/a3", 100, false, true, true},
    {"b", "/h/b1", 500},
    {"b", "/h/b2", 500, false, true, true},
    {"b", "/h/Photos Library.photoslibrary/originals/b3", 500},
    {"c", "/h/c1", 10},
    {"c", "/h/c2", 10},
};

// Stores made in one test share the engine, the clock, the settings file and the plans folder.
// Reopening a store therefore shows what was saved, and engine_.calls keeps growing across stores,
// so tests that loop compare counts taken after the scan or add up the passes.
class DuplicatesStoreTest : public ::testing::Test {
  protected:
    DuplicatesStoreTest()
        : settings_(q(tmp_.path() / "defaults.ini"), QSettings::IniFormat),
          plans_(tmp_.path() / "plans") {}

    // The default check refuses nothing, so whether clones are offered does not depend on the file
    // system of the machine running the tests. "/h" is the home folder, which the store falls back
    // to when no folder is listed.
    std::unique_ptr<Store> makeStore(Store::CloneCheck check = [](const std::string&,
                                                                  const std::string&) {
        return std::optional<std::string>();
    }) {
        return std::make_unique<Store>(engine_, q(plans_), "/h", settings_, clock_,
                                       std::move(check));
    }

    // Runs a scan to its end; the engine "writes" `plan` (a JSON text) unless it is empty.
    void scanToEnd(Store& store, std::vector<E> events, std::string plan = R"({"version":1})",
                   std::optional<EngineError> end = std::nullopt) {
        // The script must be queued before scan() starts the run. All events go in one batch, and
        // the run then ends by itself, with `end` as its error if one is given.
        engine_.enqueue({{std::move(events)}, end});
        store.scan();
        // The plan is written between scan() and the wait for a reason: scan() deletes a plan left
        // by an earlier run, so a file written sooner would be lost, and one written after the
        // wait would come too late for the store to find it at the end of the run.
        if (!plan.empty()) {
            fs::create_directories(plans_);
            // The file name follows the store's current kind, so a store switched to images gets
            // its own plan. The stream is a temporary, closed at the end of this statement, so the
            // whole text is on disk before the run's end is handled.
            std::ofstream(plans_ /
                          ("duplicates-" + Store::rawValue(store.kind()).toStdString() + ".json"))
                << plan;
        }
        store.waitUntilIdle();
    }

    // Reads the file afresh on each call. A text that is not JSON throws here, which fails the
    // calling test.
    nlohmann::json selectedPlan() const {
        return nlohmann::json::parse(slurp(plans_ / "duplicates-selected.json"));
    }

    // Declared first because settings_ and plans_ are built from its path, and members are
    // initialised in the order of their declaration. It is also destroyed last, after the settings
    // object that uses a file inside it.
    base::TempDir tmp_;
    QSettings settings_;
    fs::path plans_;
    ScriptedEngine engine_;
    FakeClock clock_;
};

// ---- keeping, derived values, expiry ----------------------------------------------------------

TEST_F(DuplicatesStoreTest, KeptCopyIsOverrideThenEngineChoiceThenFirst) {
    auto store = makeStore();
    scanToEnd(*store, dupItems(kDupGroups));
    // Looks the group up again on each call and returns a copy. An unknown id gives an empty
    // group, whose keepPath() is nullopt, so a missing group fails the comparison instead of
    // crashing.
    auto group = [&](const std::string& id) {
        for (const auto& g : store->groups())
            if (g.id == id)
                return g;
        return Store::Group{};
    };
    EXPECT_EQ(store->keepPath(group("a")), "/h/a2");  // the engine's choice
    EXPECT_EQ(store->keepPath(group("b")), "/h/b1");  // none proposed: the first
    EXPECT_EQ(store->keepPath(Store::Group{"empty", {}}), std::nullopt);

    store->keep("/h/a3");  // preselected, now kept: no longer selected
    EXPECT_EQ(store->keepPath(group("a")), "/h/a3");
    EXPECT_EQ(store->keepOverride().count("a"), 1u);
    EXPECT_FALSE(store->selected().count("/h/a3"));
    store->keep("/h/a2");  // back to the engine's choice: the override goes
    EXPECT_EQ(store->keepPath(group("a")), "/h/a2");
    EXPECT_TRUE(store->keepOverride().empty());
    store->keep("/h/b2");  // no engine choice in b: an override
    EXPECT_EQ(store->keepPath(group("b")), "/h/b2");

    // Found bytes leave out each kept copy and every library copy; copies count every extra.
    EXPECT_EQ(store->foundBytes(), 200 + 500 + 10);
    EXPECT_EQ(store->copyCount(), 2 + 2 + 1);
}

// g3 leads with 90 possible bytes; the other three tie at 50 and go by name. "photo 2" comes
// before "Photo 10" only if case is ignored and 2 is compared with 10 as a number: by plain
// characters both "P" before "p" and "1" before "2" would put "Photo 10" first.
TEST_F(DuplicatesStoreTest, DisplayOrderIsPossibleBytesThenNameWithNumbersByValue) {
    auto store = makeStore();
    scanToEnd(*store, dupItems({{"g1", "/h/x/Photo 10", 50},
                                {"g1", "/h/y/Photo 10", 50},
                                {"g2", "/h/x/photo 2", 50},
                                {"g2", "/h/y/photo 2", 50},
                                {"g3", "/h/x/big", 90},
                                {"g3", "/h/y/big", 90},
                                {"g4", "/h/z/photo 2", 50},
                                {"g4", "/h/w/photo 2", 50}}));
    std::vector<std::string> order;
    for (const auto& g : store->sortedGroups())
        order.push_back(g.id);
    EXPECT_EQ(order, (std::vector<std::string>{"g3", "g2", "g4", "g1"}));
}

TEST_F(DuplicatesStoreTest, SelectionCountsOnlyRemovableCopies) {
    auto store = makeStore();
    scanToEnd(*store, dupItems(kDupGroups));
    // Each case below starts from this preselection, so a scan that did not produce it would make
    // their expected sets meaningless.
    ASSERT_EQ(store->selected(), (Store::PathSet{"/h/a3", "/h/b2"}));

    // `selected` is the whole selection expected after `act`, not just the change, so a side
    // effect on another group fails the case too.
    struct Case {
        const char* what;
        std::function<void(Store&)> act;
        Store::PathSet selected;
    };
    // In group a only a3 is ticked at first, so toggling the group adds a1 and leaves out the kept
    // a2. In group b the sole removable copy is b2, already ticked, so the group counts as whole
    // and toggling it clears b2.
    const std::vector<Case> cases = {
        {"the kept copy cannot be ticked", [](Store& s) { s.toggle("/h/a2"); }, {"/h/a3", "/h/b2"}},
        {"a library copy cannot be ticked",
         [](Store& s) { s.toggle("/h/Photos Library.photoslibrary/originals/b3"); },
         {"/h/a3", "/h/b2"}},
        {"an unknown path changes nothing",
         [](Store& s) { s.toggle("/h/none"); },
         {"/h/a3", "/h/b2"}},
        {"a removable copy toggles",
         [](Store& s) { s.toggle("/h/a1"); },
         {"/h/a1", "/h/a3", "/h/b2"}},
        {"a group partly ticked is ticked whole",
         [](Store& s) { s.toggleGroup("a"); },
         {"/h/a1", "/h/a3", "/h/b2"}},
        {"a group ticked whole is cleared", [](Store& s) { s.toggleGroup("b"); }, {"/h/a3"}},
    };
    for (const auto& c : cases) {
        store->toggleGroup("zzz");  // no such group: nothing
        c.act(*store);
        EXPECT_EQ(store->selected(), c.selected) << c.what;
        // Back to the scan's preselection.
        for (int guard = 0; guard < 10 && !store->selected().empty(); ++guard)
            store->toggle(*store->selected().begin());
        // The loop above has emptied the selection, one untick at a time and with at most ten
        // tries so that a toggle that fails to untick cannot hang the test. These two toggles then
        // tick the preselected copies again.
        store->toggle("/h/a3");
        store->toggle("/h/b2");
    }
    // Choosing another kept copy leaves the old one unticked; sums follow the display order.
    store->toggle("/h/c2");
    // a2 was the kept copy and becomes an ordinary one here. It must not turn up in the selection
    // by itself, or the next apply would remove a copy the user never ticked.
    store->keep("/h/a1");
    EXPECT_FALSE(store->selected().count("/h/a2"));
    EXPECT_EQ(memberPaths(store->selectedMembers()),
              (std::vector<std::string>{"/h/b2", "/h/a3", "/h/c2"}));
    // b2, a3 and c2 give 500 + 100 + 10.
    EXPECT_EQ(store->selectedBytes(), 610);
}

// The footer's figures come from one walk of the groups; they must equal a count over the
// selected copies after any change, including which copy may not be cloned.
TEST_F(DuplicatesStoreTest, SelectionFiguresEqualARecountAfterEveryChange) {
    // Only c2 is refused, so the clone reason appears when group c is ticked and has to go away
    // again once c2 becomes the kept copy.
    auto store = makeStore([](const std::string& path, const std::string&) {
        return path == "/h/c2" ? std::optional<std::string>("no_clones") : std::nullopt;
    });
    scanToEnd(*store, dupItems(kDupGroups));
    // Works the figures out the slow way, from selectedMembers(), so that the store's own walk is
    // compared with a separate calculation.
    auto recount = [&] {
        Store::SelectionFigures f;
        const auto members = store->selectedMembers();
        f.count = qint64(members.size());
        for (const auto& m : members)
            f.bytes += m.bytes;
        // Applying needs all three: results on screen, something selected, and results still
        // fresh. A selection survives expiry, which is why the count alone does not decide.
        f.canApply =
            store->phase().kind == Store::Phase::results && f.count > 0 && !store->isExpired();
        // The kind comes first: for photos the reason is given whatever is selected. For files a
        // reason is looked for only while the selection can be applied, so expired results carry
        // none.
        if (store->kind() != Store::Kind::files)
            f.cloneRefusal = "not_identical";
        else if (f.canApply && std::any_of(members.begin(), members.end(),
                                           [](const auto& m) { return m.path == "/h/c2"; }))
            f.cloneRefusal = "no_clones";
        return f;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        qint64 count;  // the selection it leaves, so that no step compares empty with empty
    };
    // The steps build on each other. From {a3, b2}: ticking a1 makes 3, unticking a3 makes 2, and
    // group c adds c2 for 3. Keeping c2 unticks it without ticking c1, so 2 remain, and clearing b
    // leaves a1 alone. Changing the order changes the later counts.
    const std::vector<Step> steps = {
        {"as scanned", [] {}, 2},
        {"a tick", [&] { store->toggle("/h/a1"); }, 3},
        {"an untick", [&] { store->toggle("/h/a3"); }, 2},
        {"a group ticked whole, with a copy that cannot be cloned",
         [&] { store->toggleGroup("c"); }, 3},
        {"that copy kept instead", [&] { store->keep("/h/c2"); }, 2},
        {"the other group cleared", [&] { store->toggleGroup("b"); }, 1},
        {"a library copy ticked (nothing)",
         [&] { store->toggle("/h/Photos Library.photoslibrary/originals/b3"); }, 1},
        {"results expired", [&] { clock_.advance(901); }, 1},
        {"a new scan", [&] { scanToEnd(*store, dupItems(kDupGroups)); }, 2},
        {"look-alike photos",
         [&] {
             // The kind can be changed only while no scan is running, and the new kind starts with
             // no results, so it needs a scan of its own. i1 is the engine's choice and i2 is
             // preselected, hence a count of 1.
             store->setKind(Store::Kind::images);
             scanToEnd(*store,
                       {dupItem({"i", "/h/i1", 7, true}, "duplicates_images"),
                        dupItem({"i", "/h/i2", 7, false, true, true}, "duplicates_images")});
         },
         1},
    };
    for (const auto& step : steps) {
        step.act();
        const auto figures = store->selectionFigures();
        // Checked against a fixed number first: a store that lost its selection would still agree
        // with recount(), since both sides read the same store.
        EXPECT_EQ(figures.count, step.count) << step.what;
        EXPECT_EQ(figures, recount()) << step.what;
        EXPECT_EQ(store->cloneRefusal(), figures.cloneRefusal) << step.what;
        EXPECT_EQ(store->canApply(), figures.canApply) << step.what;
    }
}

TEST_F(DuplicatesStoreTest, SelectionActsOnlyOnShownResults) {
    auto store = makeStore();
    store->toggle("/h/a1");
    EXPECT_TRUE(store->selected().empty());
    // The last field keeps the run open after its events, so the store stays in the scanning phase
    // while its groups are already filled in.
    engine_.enqueue({{dupItems(kDupGroups)}, std::nullopt, true});
    store->scan();
    testing::spinUntil([&] { return store->groups().size() == 3; });
    store->toggle("/h/a1");
    store->toggleGroup("c");
    store->keep("/h/a1");
    // The preselection is made as the items arrive, before the scan ends, and the three calls
    // above must leave it and the kept copies as they were.
    EXPECT_EQ(store->selected(), (Store::PathSet{"/h/a3", "/h/b2"}));
    EXPECT_TRUE(store->keepOverride().empty());
    // Without this the scripted run would stay open and the wait below would have nothing to end
    // it.
    engine_.finishOpenRuns();
    store->waitUntilIdle();
}

TEST_F(DuplicatesStoreTest, ResultsExpireAfterNineHundredSeconds) {
    auto store = makeStore();
    scanToEnd(*store, dupItems(kDupGroups));
    const QDateTime scanned = *store->scannedAt();
    struct Case {
        qint64 ms;
        bool expired;
    };
    // Exactly 900,000 ms is still fresh and one more millisecond is not. The 900,001 case catches
    // a comparison in whole seconds, which would round it down to 900 and let it pass.
    for (const Case c :
         {Case{0, false}, Case{900'000, false}, Case{900'001, true}, Case{901'000, true}}) {
        clock_.set(scanned.addMSecs(c.ms));
        EXPECT_EQ(store->isExpired(), c.expired) << c.ms;
        EXPECT_EQ(store->canApply(), !c.expired) << c.ms;
        EXPECT_EQ(store->canClone(), !c.expired) << c.ms;
    }
    // Expired results take no apply, and leaving a done state lands on the empty screen.
    store->apply(Store::Action::trash);
    // The one call is the scan. The clock still stands 901 seconds after it, from the loop's last
    // case, so the apply was turned away without a run and without changing the phase.
    EXPECT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(store->phase().kind, Store::Phase::results);
    store->dismissDone();
    EXPECT_EQ(store->phase().kind, Store::Phase::idle);
}

// ---- folders and kinds ------------------------------------------------------------------------

TEST_F(DuplicatesStoreTest, FoldersAndOriginalsAreSavedAndPassedToTheScan) {
    // Written before the store is made, since the point is that a new store reads its folders from
    // the saved settings.
    settings_.setValue("duplicates.folders", QStringList{"/h/Pictures"});
    auto store = makeStore();
    EXPECT_EQ(store->folders(), QStringList{"/h/Pictures"});
    store->addFolder("/h/Pictures");   // listed already
    store->addFolder("/h/Pictures/");  // another spelling is another entry
    // Here é is one code point; the next call spells it as e followed by a combining accent. The
    // two count as the same folder, and the spelling added first is the one that stays.
    store->addFolder(QString::fromUtf8("/h/Caf\u00e9"));
    store->addFolder(QString::fromUtf8("/h/Cafe\u0301"));  // the same path, decomposed
    store->toggleOriginal("/h/Pictures");
    // An original need not be one of the listed folders, and so /h/Ref outlives the removal below.
    store->toggleOriginal("/h/Ref");
    EXPECT_EQ(store->folders(),
              (QStringList{"/h/Pictures", "/h/Pictures/", QString::fromUtf8("/h/Caf\u00e9")}));
    // Removing a folder also drops its mark as an original; otherwise the scan would still be told
    // to protect a folder the user took off the list.
    store->removeFolder("/h/Pictures");
    EXPECT_EQ(store->originals(), QStringList{"/h/Ref"});

    // A second store over the same settings object stands in for a restart: whatever it knows must
    // have been saved by the first.
    auto reopened = makeStore();
    EXPECT_EQ(reopened->folders(), store->folders());
    EXPECT_EQ(reopened->originals(), QStringList{"/h/Ref"});
    EXPECT_EQ(reopened->scanArguments("/p/plan.json"),
              (QStringList{"--dry-run", "--kind", "files", "--plan-out", "/p/plan.json", "--folder",
                           "/h/Pictures/", "--folder", QString::fromUtf8("/h/Caf\u00e9"),
                           "--original", "/h/Ref"}));

    // An empty list means the home folder. effectiveFolders() names it for display, while the scan
    // arguments leave --folder out altogether.
    settings_.remove("duplicates.folders");
    auto empty = makeStore();
    EXPECT_EQ(empty->effectiveFolders(), QStringList{"/h"});
    EXPECT_FALSE(empty->scanArguments("/p").contains("--folder"));
}

TEST_F(DuplicatesStoreTest, EachKindKeepsItsOwnResults) {
    auto store = makeStore();
    auto events = dupItems(kDupGroups);
    events.push_back(dupSummary(0, 7));
    scanToEnd(*store, events);
    store->keep("/h/a1");
    store->setExpanded({"g#a"});
    // These are copies, taken before the switch, so that the comparison on the way back is with
    // the old state and not with the store itself.
    const auto groups = store->groups();
    const auto selected = store->selected();

    store->setKind(Store::Kind::images);
    EXPECT_EQ(store->phase().kind, Store::Phase::idle);
    EXPECT_TRUE(store->groups().empty());
    EXPECT_EQ(store->cloudSkipped(), 0);
    // Still the one call from the first scan: changing the kind shows what that kind has and never
    // starts a run.
    EXPECT_EQ(engine_.calls.size(), 1u);

    store->setKind(Store::Kind::files);
    EXPECT_EQ(store->phase().kind, Store::Phase::results);
    EXPECT_EQ(store->groups(), groups);
    EXPECT_EQ(store->selected(), selected);
    EXPECT_EQ(store->keepOverride().at("a"), "/h/a1");
    EXPECT_EQ(store->cloudSkipped(), 7);
    // Groups, ticks, overrides and the cloud count come back with the kind, but which rows were
    // open does not.
    EXPECT_TRUE(store->expanded().empty());
}

// ---- scan intake ------------------------------------------------------------------------------

TEST_F(DuplicatesStoreTest, ScanEventsBecomeGroupsStagesAndPlan) {
    auto store = makeStore();
    // get() returns a pointer to the item inside the event; the item is copied out here so that it
    // can be changed freely after the temporary event is gone.
    E::Item full = *dupItem({"g", "/h/1", 42, true}).get<E::Item>();
    full.modified = "2026-12-16T03:21:00Z";
    full.width = 640;
    full.height = 480;
    full.similarity = 3;
    E::Item bare;  // no bytes, keep, sizes: zeros
    bare.section = "duplicates_images";
    bare.path = "/h/2";
    bare.group = "g";
    bare.modified = "2026-12-16T03:21:00.5Z";  // fractional seconds: no date
    E::Item offered = bare;                    // neither selectable nor kept: never removable
    offered.path = "/h/3";
    E::Item library = bare;
    // The folder's extension is in mixed case on purpose: the library test must ignore case. It is
    // also marked removable and preselected, to show that lying in a library outweighs both flags.
    library.path = "/h/Lib.PhotosLibrary/x/4";
    library.selectable = true;
    library.selectedByDefault = true;
    E::Item plainFile = bare;  // only folders count as libraries
    plainFile.path = "/h/x.photoslibrary";
    plainFile.selectable = true;
    // This item and the one without a group must be dropped, since neither can be placed in a
    // duplicates group.
    E::Item otherSection = bare;
    otherSection.section = "clean_caches";
    otherSection.path = "/h/5";
    E::Item noGroup = bare;
    noGroup.group.reset();
    noGroup.path = "/h/6";
    E::Item again = bare;  // re-sent: replaces its earlier member, at the end
    again.bytes = 7;

    // Two batches, so that the changes the store reports can be told apart. The run is held open
    // because the stage is cleared once the scan ends.
    engine_.enqueue({{{dupProgress("hash", 3, 10), E{full}},
                      {E{bare}, E{offered}, E{library}, E{plainFile}, E{otherSection}, E{noGroup},
                       E{again}, dupProgress("compare", 1, std::nullopt), dupSummary(0, 7)}},
                     std::nullopt,
                     true});
    using Stage = std::tuple<std::optional<std::string>, qint64, std::optional<qint64>>;
    std::vector<Stage> stages;
    QObject::connect(store.get(), &Store::changed, [&] {
        stages.push_back({store->stage(), store->stageDone(), store->stageTotal()});
    });
    store->scan();
    ASSERT_TRUE(testing::spinUntil([&] { return store->cloudSkipped() == 7; }));
    // The first entry is skipped because it comes from the start of the scan. Exactly two must
    // follow, one for each batch and not one for each event, although the second batch carries
    // nine.
    EXPECT_EQ(std::vector<Stage>(stages.begin() + 1, stages.end()),
              (std::vector<Stage>{{"hash", 3, 10}, {"compare", 1, std::nullopt}}));
    // Written while the run is open: after scan() has cleared away old plans, and before the run's
    // end makes the store look for one.
    std::ofstream(plans_ / "duplicates-files.json") << "{}";
    engine_.finishOpenRuns();
    store->waitUntilIdle();

    EXPECT_EQ(engine_.calls[0].command, "duplicates");
    EXPECT_EQ(engine_.calls[0].arguments.mid(0, 5),
              (QStringList{"--dry-run", "--kind", "files", "--plan-out",
                           q(plans_ / "duplicates-files.json")}));
    ASSERT_EQ(store->groups().size(), 1u);
    const auto& m = store->groups()[0].members;
    // /h/2 arrived second but was sent again, so it now stands last with its new 7 bytes. /h/5 and
    // /h/6 are missing, because of their section and their missing group.
    ASSERT_EQ(memberPaths(m), (std::vector<std::string>{"/h/1", "/h/3", "/h/Lib.PhotosLibrary/x/4",
                                                        "/h/x.photoslibrary", "/h/2"}));
    EXPECT_EQ(m[0].bytes, 42);
    EXPECT_TRUE(m[0].engineKeep);
    EXPECT_EQ(m[0].modified, QDateTime(QDate(2026, 12, 16), QTime(3, 21), QTimeZone::utc()));
    EXPECT_EQ(std::tie(m[0].width, m[0].height, m[0].similarity), std::tuple(640, 480, 3));
    EXPECT_EQ(m[4].bytes, 7);
    EXPECT_EQ(m[4].modified, std::nullopt);
    EXPECT_EQ(std::tie(m[4].width, m[4].height, m[4].similarity), std::tuple(0, 0, 0));
    EXPECT_FALSE(m[4].engineKeep);
    EXPECT_TRUE(m[1].inLibrary);
    EXPECT_TRUE(m[2].inLibrary);
    EXPECT_FALSE(m[3].inLibrary);
    // Preselected but a library copy: listed as selected, never removed.
    EXPECT_TRUE(store->selected().count("/h/Lib.PhotosLibrary/x/4"));
    EXPECT_TRUE(store->selectedMembers().empty());
    EXPECT_EQ(store->cloudSkipped(), 7);
    EXPECT_EQ(store->stage(), std::nullopt);
    EXPECT_EQ(store->planFile(), q(plans_ / "duplicates-files.json"));
    // The fake clock is not moved in this test, so the time of the scan equals the present time
    // exactly.
    EXPECT_EQ(store->scannedAt(), clock_.now());
    EXPECT_EQ(store->phase().kind, Store::Phase::results);
}

TEST_F(DuplicatesStoreTest, ScanEndsAfterAFailureOrAStop) {
    auto store = makeStore();
    // A failed run keeps what arrived, with no plan and no time.
    scanToEnd(*store, dupItems({kDupGroups[0], kDupGroups[1]}), "",
              EngineError{EngineError::DiskFull{}});
    EXPECT_EQ(store->phase(), Store::Phase::failedWith("scan"));
    EXPECT_EQ(store->groups().size(), 1u);
    EXPECT_EQ(store->scannedAt(), std::nullopt);

    // A stale plan from an earlier run is removed first; a stop before any group is idle.
    std::ofstream(plans_ / "duplicates-files.json") << "{}";
    // No events and an open run: stop() is the only thing that can end it, and no group has
    // arrived by then.
    engine_.enqueue({{}, std::nullopt, true});
    store->scan();
    // Checked straight after scan() returns, so the old plan is gone before the run can do
    // anything. Otherwise a stopped scan could pass off an earlier plan as its own.
    EXPECT_FALSE(fs::exists(plans_ / "duplicates-files.json"));
    EXPECT_EQ(store->phase().kind, Store::Phase::scanning);
    store->scan();  // refused while scanning
    store->setKind(Store::Kind::images);
    store->addFolder("/h/new");
    EXPECT_EQ(store->kind(), Store::Kind::files);
    EXPECT_TRUE(store->folders().isEmpty());
    store->stop();
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, Store::Phase::idle);
    // The failed scan and the stopped one. The scan asked for in between was refused and never
    // reached the engine.
    EXPECT_EQ(engine_.calls.size(), 2u);

    // A stop after groups arrived shows them, without a plan when the engine wrote none.
    engine_.enqueue({{dupItems(kDupGroups)}, std::nullopt, true});
    store->scan();
    ASSERT_TRUE(testing::spinUntil([&] { return !store->groups().empty(); }));
    store->stop();
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, Store::Phase::results);
    // A stopped scan with groups is dated like a finished one, so its results can expire too; it
    // is the missing plan that prevents applying them.
    EXPECT_TRUE(store->scannedAt().has_value());
    EXPECT_EQ(store->planFile(), std::nullopt);
    // ...so applying it fails before any run.
    store->apply(Store::Action::trash);
    EXPECT_EQ(store->phase(), Store::Phase::failedWith("apply"));
    EXPECT_EQ(engine_.calls.size(), 3u);
}

// ---- selected plan and apply ------------------------------------------------------------------

TEST_F(DuplicatesStoreTest, SelectedPlanReplacesRemoveAndKeepAndKeepsTheRest) {
    auto store = makeStore();
    // The engine's plan already has a "remove" list, which must be replaced and not added to, and
    // has no "keep", which must be created. The other keys are there to be carried over unchanged.
    scanToEnd(*store, dupItems(kDupGroups),
              R"({"version":1,"run":"r_ab","remove":[{"x":1}],"extra":{"z":2,"a":[1]}})");
    store->toggle("/h/a1");  // a: a1, a3 selected; b: b2; c: nothing
    const auto written = store->writeSelectedPlan();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, q(plans_ / "duplicates-selected.json"));
    const std::string text = slurp(plans_ / "duplicates-selected.json");
    EXPECT_EQ(text, nlohmann::json::parse(text).dump());  // compact, keys sorted
    const auto plan = selectedPlan();
    EXPECT_EQ(plan["version"], 1);
    EXPECT_EQ(plan["run"], "r_ab");
    EXPECT_EQ(plan["extra"], nlohmann::json::parse(R"({"a":[1],"z":2})"));
    // Entries follow the display order, so b comes before a. Group c has nothing selected and
    // appears in neither list.
    EXPECT_EQ(plan["remove"], nlohmann::json::parse(R"([
        {"bytes":500,"group":"b","path":"/h/b2"},
        {"bytes":100,"group":"a","path":"/h/a1"},
        {"bytes":100,"group":"a","path":"/h/a3"}])"));
    EXPECT_EQ(plan["keep"], nlohmann::json::parse(R"([
        {"group":"b","path":"/h/b1"},{"group":"a","path":"/h/a2"}])"));
}

TEST_F(DuplicatesStoreTest, ApplyFailsBeforeAnyRunOnABadPlan) {
    struct Case {
        const char* plan;
        const char* why;
    };
    // The first text is valid JSON but not an object, the second is not JSON at all. Both must be
    // reported in the same way instead of throwing.
    for (const Case c : {Case{"[1,2]", "plan"}, Case{"{not json", "plan"}}) {
        auto store = makeStore();
        scanToEnd(*store, dupItems(kDupGroups), c.plan);
        // Counted after the scan because the engine is shared by both passes; only an apply could
        // raise the number from here.
        const size_t calls = engine_.calls.size();
        QString error;
        EXPECT_FALSE(store->writeSelectedPlan(&error));
        EXPECT_EQ(error, c.why);
        store->apply(Store::Action::trash);
        EXPECT_EQ(store->phase(), Store::Phase::failedWith("apply")) << c.plan;
        EXPECT_EQ(engine_.calls.size(), calls);
        EXPECT_FALSE(fs::exists(plans_ / "duplicates-selected.json"));
        // The results are still fresh, so leaving the failure goes back to them. Expired ones
        // would lead to the empty screen instead.
        store->dismissDone();
        EXPECT_EQ(store->phase().kind, Store::Phase::results);
    }
}

TEST_F(DuplicatesStoreTest, TrashRunRecordsItsOutcomeAndPrunesGroups) {
    auto store = makeStore();
    scanToEnd(*store, dupItems(kDupGroups));
    store->toggle("/h/a1");
    store->toggle("/h/c2");
    // Handed: b2, a1, a3, c2. a1 is removed and a3 is skipped (in use); b2 and c2 go.
    engine_.enqueue({{{dupRemoved("/h/b2", 500)},
                      {dupRemoved("/h/a1"), dupRemoved("/h/elsewhere"),
                       dupSkipped("/h/a3", "busy:Preview"), dupSkipped("/h/c2", "changed")},
                      {dupSummary(5000)}},
                     std::nullopt,
                     true});
    store->apply(Store::Action::trash);
    EXPECT_EQ(store->phase().kind, Store::Phase::applying);
    EXPECT_EQ(engine_.calls.back().arguments,
              (QStringList{"--apply-plan", q(plans_ / "duplicates-selected.json")}));
    EXPECT_TRUE(engine_.calls.back().environment.isEmpty());
    ASSERT_TRUE(testing::spinUntil([&] { return store->removed().size() == 2; }));
    // Two of the four handed copies have gone, 2 / 4. The path that was never handed does not move
    // the figure.
    EXPECT_DOUBLE_EQ(store->progress(), 0.5);
    EXPECT_EQ(store->currentPath(), "/h/elsewhere");  // not handed: no entry, still shown
    engine_.finishOpenRuns();
    store->waitUntilIdle();

    EXPECT_EQ(store->phase().kind, Store::Phase::done);
    EXPECT_EQ(store->interruption(), std::nullopt);
    EXPECT_DOUBLE_EQ(store->progress(), 1.0);
    // The engine's summary wins over the store's own sum, which would have been 500 + 100.
    EXPECT_EQ(store->removedBytes(), 5000);
    ASSERT_EQ(store->skipped().size(), 2u);
    EXPECT_EQ(store->skipped()[0].reason, "in_use");
    EXPECT_EQ(store->skipped()[1].reason, "changed");
    // b kept b1 and its library copy only: gone. a still has a3 to remove; c keeps c2.
    std::vector<std::string> left;
    for (const auto& g : store->groups())
        left.push_back(g.id);
    EXPECT_EQ(left, (std::vector<std::string>{"a", "c"}));
    // What was removed leaves the selection, while the skipped copies stay ticked and can be tried
    // again.
    EXPECT_EQ(store->selected(), (Store::PathSet{"/h/a3", "/h/c2"}));
    store->dismissDone();
    EXPECT_EQ(store->phase().kind, Store::Phase::results);
}

TEST_F(DuplicatesStoreTest, FailedApplyRunsCarryTheirCode) {
    // `interruption` is empty both for a run that finished and for one that failed outright;
    // `phase` tells those two apart. `notReached` holds the handed copies the run gave no word on.
    struct Case {
        const char* what;
        std::vector<E> events;
        EngineError end;
        Store::Phase phase;
        std::optional<QString> interruption;
        std::vector<std::string> notReached;
    };
    // A refusal leads to "expired" and other errors to "apply" when nothing was removed. Once a
    // copy has gone, the same errors end in the done phase with the code as an interruption, so
    // the user still sees what was removed.
    const EngineError refused{EngineError::Refused{"Plan refused: too old"}};
    const EngineError failed{EngineError::Failed{1, "boom"}};
    const EngineError full{EngineError::DiskFull{}};
    // The copies are handed as b2, a3, c2. With a3 removed and c2 skipped, b2 is the one not
    // reached. Copies the engine itself skipped as "not_reached" already have an entry among the
    // skipped, so they are not listed a second time.
    const std::vector<Case> cases = {
        {"refused at once", {}, refused, Store::Phase::failedWith("expired"), {}, {}},
        {"failed at once", {}, failed, Store::Phase::failedWith("apply"), {}, {}},
        {"failed after one copy",
         {dupRemoved("/h/a3"), dupSkipped("/h/c2", "changed")},
         failed,
         {Store::Phase::done, {}},
         "engine",
         {"/h/b2"}},
        {"refused after one copy",
         {dupRemoved("/h/b2")},
         refused,
         {Store::Phase::done, {}},
         "expired",
         {"/h/a3", "/h/c2"}},
        {"failed after the summary: finished",
         {dupRemoved("/h/b2"), dupSummary(500)},
         failed,
         {Store::Phase::done, {}},
         {},
         {}},
        // Nothing could go: a failure whose cause the failed state tells, not a done summary.
        {"disk full before any copy, after its summary",
         {dupSkipped("/h/a3", "failed"), dupSkipped("/h/b2", "not_reached"),
          dupSkipped("/h/c2", "not_reached"), dupSummary(0)},
         full,
         Store::Phase::failedWith("apply"),
         {},
         {}},
        {"disk full after one copy",
         {dupRemoved("/h/a3"), dupSkipped("/h/b2", "failed"), dupSkipped("/h/c2", "not_reached"),
          dupSummary(300)},
         full,
         {Store::Phase::done, {}},
         "engine",
         {}},
    };
    for (const auto& c : cases) {
        auto store = makeStore();
        scanToEnd(*store, dupItems(kDupGroups));
        // Adds a third copy to the preselected a3 and b2, so that a run can remove one, skip one
        // and still leave one over.
        store->toggle("/h/c2");
        engine_.enqueue({{c.events}, c.end});
        store->apply(Store::Action::trash);
        store->waitUntilIdle();
        EXPECT_EQ(store->phase(), c.phase) << c.what;
        EXPECT_EQ(store->interruption(), c.interruption) << c.what;
        EXPECT_EQ(store->notReached(), c.notReached) << c.what;
    }
}

// A stopped apply is told as stopped, with the copies it never reached; never as finished.
TEST_F(DuplicatesStoreTest, StoppedApplyIsReportedAsStoppedWithTheCopiesNotReached) {
    for (const bool anyRemoved : {true, false}) {
        auto store = makeStore();
        scanToEnd(*store, dupItems(kDupGroups));
        // The run stays open in both passes, so it is stop() that ends it: once after b2 has gone,
        // once before anything was reported.
        engine_.enqueue({anyRemoved ? std::vector<EngineEventBatch>{{dupRemoved("/h/b2", 500)}}
                                    : std::vector<EngineEventBatch>{},
                         std::nullopt, true});
        store->apply(Store::Action::trash);
        if (anyRemoved)
            ASSERT_TRUE(testing::spinUntil([&] { return !store->removed().empty(); }));
        store->stop();
        store->waitUntilIdle();
        // The engine is shared by the two passes, so its count goes on: 1 after the first and 2
        // after the second.
        EXPECT_EQ(engine_.stops(), anyRemoved ? 1 : 2);
        // Unlike a failure with nothing removed, a stop with nothing removed still ends in the
        // done phase, where the copies not reached are listed.
        EXPECT_EQ(store->phase().kind, Store::Phase::done) << anyRemoved;
        EXPECT_EQ(store->interruption(), "stopped") << anyRemoved;
        EXPECT_EQ(store->notReached(), (anyRemoved ? std::vector<std::string>{"/h/a3"}
                                                   : std::vector<std::string>{"/h/b2", "/h/a3"}));
        EXPECT_LT(store->progress(), 1.0);
        // No summary came, so the bytes are those of the removals reported so far.
        EXPECT_EQ(store->removedBytes(), anyRemoved ? 500 : 0);
    }
}

// Clones are offered only for copies the kept copy's file system can share data with; the
// reason is kept for the screen when it cannot.
TEST_F(DuplicatesStoreTest, CloneOnlyWhereTheKeptCopysVolumeCanShareData) {
    std::map<std::string, std::string> refusals;  // copy path → reason
    std::vector<std::pair<std::string, std::string>> asked;
    // Holds the refusals by reference, so a reason added later takes effect in the store already
    // made. Each question is recorded to show which pairs the store asks about.
    auto check = [&](const std::string& path, const std::string& kept) {
        asked.push_back({path, kept});
        auto r = refusals.find(path);
        return r == refusals.end() ? std::nullopt : std::optional(r->second);
    };
    auto store = makeStore(check);
    scanToEnd(*store, dupItems(kDupGroups));
    EXPECT_EQ(store->cloneRefusal(), std::nullopt);
    // One question for each selected copy, in display order, each paired with the kept copy of its
    // own group. This is compared before the next call to the store, which may ask again and
    // lengthen the list.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"/h/b2", "/h/b1"},
                                                                       {"/h/a3", "/h/a2"}}));
    EXPECT_TRUE(store->canClone());

    // Nothing is told to the store about this change, so it must ask again instead of reusing its
    // earlier answer.
    refusals["/h/a3"] = "not_same_volume";
    EXPECT_FALSE(store->canClone());
    EXPECT_EQ(store->cloneRefusal(), "not_same_volume");
    // The refusal concerns clones alone; the same selection can still go to the Trash.
    EXPECT_TRUE(store->canApply());
    store->apply(Store::Action::clone);
    EXPECT_EQ(store->phase().kind, Store::Phase::results);
    EXPECT_EQ(engine_.calls.size(), 1u);

    store->toggle("/h/a3");  // the copy that cannot be cloned is left out: clones again
    engine_.enqueue({{{dupRemoved("/h/b2", 500), dupSummary(500)}}, std::nullopt});
    store->apply(Store::Action::clone);
    // A clone run takes the same selected plan as a Trash run; the extra flag is the only
    // difference in the arguments.
    EXPECT_EQ(engine_.calls.back().arguments,
              (QStringList{"--apply-plan", q(plans_ / "duplicates-selected.json"), "--clone"}));
    EXPECT_EQ(store->action(), Store::Action::clone);
    store->waitUntilIdle();
    EXPECT_EQ(store->phase().kind, Store::Phase::done);

    // Look-alike photos are not copies of each other: never cloned.
    auto photos = makeStore(check);
    photos->setKind(Store::Kind::images);
    scanToEnd(*photos, dupItems(kDupGroups));
    EXPECT_FALSE(photos->canClone());
    // a3 is selected here and the check still refuses it, yet the reason given is that of the
    // kind: for photos it comes before the volume.
    EXPECT_EQ(photos->cloneRefusal(), "not_identical");
    photos->apply(Store::Action::clone);
    EXPECT_EQ(photos->phase().kind, Store::Phase::results);
}

TEST_F(DuplicatesStoreTest, RealVolumeCheckRefusesAcrossFileSystems) {
    const fs::path a = tmp_.path() / "a", b = tmp_.path() / "b";
    std::ofstream(a) << "x";
    std::ofstream(b) << "x";
    const auto same = Store::volumeCloneRefusal(a.string(), b.string());
    // Whether this folder's file system shares data is the machine's; a refusal names why.
    EXPECT_TRUE(!same || *same == "no_clones");
    // /proc is a file system of its own on Linux, so this file can never share a volume with the
    // temporary folder.
    EXPECT_EQ(Store::volumeCloneRefusal(a.string(), "/proc/self/status"), "not_same_volume");
    EXPECT_EQ(Store::volumeCloneRefusal(a.string(), (tmp_.path() / "gone").string()), "unreadable");
}

// ---- a group never loses its last copy -------------------------------------------------------

// Every sequence of up to three ticks, group ticks and keep choices, on groups with an engine
// choice, a library copy, and a path the engine listed in two groups: each group keeps at least
// one copy out of what the plan removes.
TEST_F(DuplicatesStoreTest, NoWayOfTickingRemovesEveryCopyOfAGroup) {
    // Group p has an engine choice and a library copy. Group q has no choice, so q1 is kept as the
    // first. /h/shared is preselected in q and engine-kept in r, so ticking it in one group could
    // take away the copy the other relies on.
    const std::vector<DupCopy> fixture = {
        {"p", "/h/p1", 100, true},
        {"p", "/h/p2", 100},
        {"p", "/h/Lib.photoslibrary/p3", 100},
        {"q", "/h/q1", 50},
        {"q", "/h/shared", 50, false, true, true},
        {"r", "/h/shared", 50, true},
        {"r", "/h/r2", 50, false, true, true},
    };
    // Two ways for each of the seven rows and one for each of the three groups, 17 in all. The
    // shared path has two rows, so its ways occur twice, which is harmless.
    std::vector<std::pair<std::string, std::function<void(Store&)>>> ways;
    for (const auto& c : fixture) {
        // The path is copied into the lambda, so the stored function does not depend on the loop
        // variable.
        ways.push_back({"tick " + c.path, [p = c.path](Store& s) { s.toggle(p); }});
        ways.push_back({"keep " + c.path, [p = c.path](Store& s) { s.keep(p); }});
    }
    for (const char* g : {"p", "q", "r"})
        ways.push_back({std::string("tick group ") + g, [g](Store& s) { s.toggleGroup(g); }});

    auto store = makeStore();
    scanToEnd(*store, dupItems(fixture));
    // Copies of the state after the scan. The check goes over these groups, so a group that later
    // lost its entry in the store would still be examined.
    const auto scanned = store->groups();
    const auto preselected = store->selected();
    // An ASSERT in a lambda only leaves the lambda, so the loop has to ask for a fatal failure
    // itself after each call.
    auto check = [&](const std::string& how) {
        // Collected by key and not per group: a path removed through one group is then missing
        // from the other as well.
        std::set<std::string> removed;
        qint64 bytes = 0;
        for (const auto& m : store->selectedMembers()) {
            removed.insert(m.key);
            bytes += m.bytes;
        }
        // A path listed in two groups is counted once by the footer too.
        const auto figures = store->selectionFigures();
        ASSERT_EQ(figures.count, qint64(store->selectedMembers().size())) << how;
        ASSERT_EQ(figures.bytes, bytes) << how;
        for (const auto& g : scanned) {
            const bool oneLeft = std::any_of(g.members.begin(), g.members.end(),
                                             [&](auto& m) { return !removed.count(m.key); });
            ASSERT_TRUE(oneLeft) << "group " << g.id << " loses every copy after: " << how;
        }
    };
    // The second and third steps may also take the value n, meaning no step, so shorter sequences
    // are covered too: 17 × 18 × 18 = 5508 runs on one store.
    const size_t n = ways.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= n; ++j)
            for (size_t k = 0; k <= n; ++k) {
                // Back to the scan's state: clear ticks and overrides.
                for (const auto& c : fixture)
                    if (c.keep)
                        store->keep(c.path);
                // A group that still has an override, such as q where the engine chose nothing,
                // gets its first copy back as the kept one.
                for (const auto& g : store->groups())
                    if (store->keepOverride().count(g.id))
                        store->keep(g.members.front().path);
                // Kept copies are put back before the ticks, because a path cannot be ticked while
                // it is the kept one.
                for (int guard = 0; guard < 10 && !store->selected().empty(); ++guard)
                    store->toggle(*store->selected().begin());
                for (const auto& p : preselected)
                    store->toggle(p);
                std::string how = ways[i].first;
                ways[i].second(*store);
                if (j < n) {
                    how += ", " + ways[j].first;
                    ways[j].second(*store);
                }
                if (k < n) {
                    how += ", " + ways[k].first;
                    ways[k].second(*store);
                }
                check(how);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
    // The plan the engine is handed agrees: tick everything that can be ticked.
    for (const auto& c : fixture)
        if (!store->selected().count(c.path))
            store->toggle(c.path);
    ASSERT_TRUE(store->writeSelectedPlan());
    // The same rule checked on the written file, by path, since paths are what the plan gives the
    // engine to remove.
    std::set<std::string> removedPaths;
    const auto plan = selectedPlan();
    for (const auto& r : plan["remove"])
        removedPaths.insert(r["path"].get<std::string>());
    for (const auto& g : scanned)
        EXPECT_TRUE((std::any_of(g.members.begin(), g.members.end(), [&](auto& m) {
            return !removedPaths.count(m.path);
        }))) << g.id;
}

}  // namespace
}  // namespace tovra::kit
