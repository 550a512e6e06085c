// The store service's values and the pieces of a download: actions, phases, snapshots, the
// queue observer, purchase requests, package links and the file names apps get.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/store/cli/Package.h"
#include "engine/store/cli/StoreService.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

// Checks the values that a download passes through, by direct calls and without running the
// program. A word becomes an action, an action and an app id become buy parameters, a phase number
// becomes a phase, and a ServiceDownload becomes a DownloadSnapshot. The observer test hands
// made-up downloads to a DownloadQueueObserver and reads back what reached its EventStream. The
// link tests use real files in a fresh folder under /tmp, because hard links need a file system.
// Each test builds its own inputs, so their order does not matter.
TEST(StoreActionTest, ReadsOnlyTheExactWords) {
    EXPECT_EQ(actionFromRawValue("get"), AppStoreAction::get);
    EXPECT_EQ(actionFromRawValue("install"), AppStoreAction::install);
    EXPECT_EQ(actionFromRawValue("update"), AppStoreAction::update);
    for (const char* word : {"Get", " get", "get ", "", "upgrade"})
        EXPECT_EQ(actionFromRawValue(word), std::nullopt) << word;
}

TEST(StoreActionTest, BuyParametersOfEachAction) {
    // pricingParameters stands last here so that each action's own value can be appended directly:
    // STDQ for get, STDRDL for install and update.
    const std::string lead = "productType=C&price=0&pg=default&appExtVrsId=0&pricingParameters=";
    EXPECT_EQ(buyParameters(AppStoreAction::get, 42),
              lead + "STDQ&macappinstalledconfirmed=1&salableAdamId=42");
    EXPECT_EQ(buyParameters(AppStoreAction::install, 42), lead + "STDRDL&salableAdamId=42");
    // The largest unsigned 64-bit number. An id formatted through a signed type would come out as
    // -1 here.
    EXPECT_EQ(buyParameters(AppStoreAction::update, 18446744073709551615ULL),
              lead + "STDRDL&salableAdamId=18446744073709551615");
}

TEST(StoreActionTest, PhaseNumbers) {
    using K = PhaseType::Kind;
    // 0, 1 and 5 have a kind of their own; the other numbers, a negative one and a missing one all
    // fall back to processing.
    const std::pair<std::optional<int>, K> table[] = {
        {0, K::downloading}, {1, K::performing},  {2, K::processing},
        {3, K::processing},  {4, K::processing},  {5, K::downloaded},
        {6, K::processing},  {-1, K::processing}, {std::nullopt, K::processing}};
    for (const auto& [number, kind] : table)
        EXPECT_EQ(phaseFromNumber(number, AppStoreAction::update).kind, kind)
            << number.value_or(999);
    EXPECT_EQ(phaseFromNumber(1, AppStoreAction::update).description(), "Updating");
    EXPECT_EQ(phaseFromNumber(1, AppStoreAction::get).pastTenseWord(), "got");
    // A performing phase compares together with its action. A processing phase does not: below,
    // numbers 2 and 3 under different actions are equal, so neither the raw number nor the action
    // counts there.
    EXPECT_FALSE(phaseFromNumber(1, AppStoreAction::get) ==
                 phaseFromNumber(1, AppStoreAction::install));
    EXPECT_TRUE(phaseFromNumber(2, AppStoreAction::get) ==
                phaseFromNumber(3, AppStoreAction::install));
}

TEST(DownloadSnapshotTest, OnlyTheInstallersErrorTwoHundredAndOneIsTheWorkaround) {
    struct Case {
        std::optional<ServiceError> error;
        bool workaround;
        int code;
    };
    // Domain and code must both match for the workaround. The middle rows each change one of the
    // two, and then the error must come through with its own code.
    const Case cases[] = {{ServiceError("PKInstallErrorDomain", 201, "x"), true, 0},
                          {ServiceError("PKInstallErrorDomain", 202, "y"), false, 202},
                          {ServiceError("OtherDomain", 201, "z"), false, 201},
                          {std::nullopt, false, 0}};
    for (const Case& c : cases) {
        ServiceDownload d;
        d.itemIdentifier = 7;
        d.error = c.error;
        const DownloadSnapshot s = DownloadSnapshot::of(AppStoreAction::install, d);
        // Rethrowing a null exception_ptr is undefined, so the row without an error has to leave
        // the loop body here.
        if (!c.error) {
            EXPECT_FALSE(s.error);
            continue;
        }
        try {
            // An exception_ptr does not show its type, so it is rethrown and the handlers sort it.
            // An exception of some third type would leave the test and be reported as a failure.
            std::rethrow_exception(s.error);
        } catch (const Ignorable&) {
            EXPECT_TRUE(c.workaround) << c.error->domain() << " " << c.error->code();
        } catch (const ServiceError& e) {
            EXPECT_FALSE(c.workaround);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.domain(), c.error->domain());
        }
    }
}

TEST(DownloadSnapshotTest, DisplayTextWithFallbacksAndEscapedControls) {
    ServiceDownload d;
    EXPECT_EQ(DownloadSnapshot::of(AppStoreAction::get, d).appNameAndVersion,
              "unknown app (unknown version)");
    d.title = "Evil\x1b[2J\nName";
    d.bundleVersion = "1.0\t";
    EXPECT_EQ(DownloadSnapshot::of(AppStoreAction::get, d).appNameAndVersion,
              "Evil\\u001B[2J\\nName (1.0\\t)");
}

// Events the observer delivered, in order.
std::vector<QueueEvent> delivered(const std::shared_ptr<EventStream>& stream) {
    // The stream must be finished before it is read: next() then returns the events still queued
    // and after them an empty optional, which ends the loop.
    stream->finish();
    std::vector<QueueEvent> out;
    while (auto e = stream->next())
        out.push_back(*e);
    return out;
}

TEST(DownloadQueueObserverTest, DeliversOnlyItsOwnLiveDownloadsAndCancelsOnRequest) {
    auto stream = std::make_shared<EventStream>();
    std::vector<std::pair<std::optional<std::string>, bool>> asked;
    bool cancel = false;
    // The predicate captures `cancel` by reference, so the test can change its answer between two
    // calls on the same observer.
    const DownloadQueueObserver observer(
        AppStoreAction::install, 42,
        [&](const std::optional<std::string>& version, bool changed) {
            asked.emplace_back(version, changed);
            return cancel;
        },
        stream);
    DownloadQueue& queue = DownloadQueue::shared();
    ServiceDownload mine;
    mine.itemIdentifier = 42;
    mine.bundleVersion = "2.0";
    ServiceDownload other = mine;
    other.itemIdentifier = 43;
    // Copies of `mine`, so id and version match and the flag alone keeps them from the predicate.
    ServiceDownload cancelled = mine, failed = mine;
    cancelled.isCancelled = true;
    failed.isFailed = true;

    observer.statusChanged(queue, other);
    observer.statusChanged(queue, cancelled);
    observer.statusChanged(queue, failed);
    EXPECT_TRUE(asked.empty()) << "the predicate is asked about live downloads of its app only";
    observer.statusChanged(queue, mine);
    cancel = true;
    observer.statusChanged(queue, mine);  // cancelled instead of delivered
    // For removals the id still filters, but a cancelled download is delivered: 43 is dropped and
    // the cancelled 42 becomes the second event.
    observer.removed(other);
    observer.removed(cancelled);
    EXPECT_EQ(asked, (std::vector<std::pair<std::optional<std::string>, bool>>{{"2.0", true},
                                                                               {"2.0", true}}));
    const std::vector<QueueEvent> events = delivered(stream);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, QueueEvent::Kind::statusChanged);
    EXPECT_EQ(events[1].kind, QueueEvent::Kind::removed);
    EXPECT_TRUE(events[1].snapshot.isCancelled);
}

TEST(PackageLinkTest, OneLinkPerFileSeen) {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/store-link-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    const fs::path folder = root / "downloads/7";
    fs::create_directories(folder);
    std::ofstream(folder / "Tool.pkg") << "one";
    EXPECT_EQ(hardLinkURL(std::nullopt, std::nullopt, 7), std::nullopt);
    const auto first = hardLinkURL(folder / "Tool.pkg", std::nullopt, 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "7-Tool.pkg");
    const auto folders = [&] {
        return std::distance(fs::directory_iterator(root / "downloads"), fs::directory_iterator());
    };
    const auto before = folders();
    // The same file again: the kept link, no new folder.
    EXPECT_EQ(hardLinkURL(folder / "Tool.pkg", first, 7), first);
    EXPECT_EQ(folders(), before);
    // A new file under the old name: a new link in a new folder; the old link still holds the
    // old file.
    fs::remove(folder / "Tool.pkg");
    // The name was removed first, so this makes a new file. Writing over the old one would also
    // change what the first link shows, since hard links share their data.
    std::ofstream(folder / "Tool.pkg") << "two";
    const auto second = hardLinkURL(folder / "Tool.pkg", first, 7);
    ASSERT_TRUE(second);
    EXPECT_NE(second->parent_path(), first->parent_path());
    EXPECT_EQ(folders(), before + 1);
    std::ifstream old(*first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "one");
    deleteTempFolder(first, "pkg");
    deleteTempFolder(std::nullopt, "pkg");
    EXPECT_FALSE(fs::exists(first->parent_path()));
    fs::remove_all(root);
}

TEST(PackageLinkTest, AppNamesBecomeOneFileName) {
    const std::pair<const char*, std::optional<std::string>> table[] = {
        {"Notes", "Notes"},           {"AC/DC Player", "AC:DC Player"},
        {"../Victim", "..:Victim"},   {"/home/user/Victim", ":home:user:Victim"},
        {"Bell\aTab\t", "Bell Tab "}, {"..", std::nullopt},
        {".", std::nullopt},          {"", std::nullopt}};
    for (const auto& [name, file] : table)
        EXPECT_EQ(appFileName(name), file) << name;
    // The explicit length keeps the zero byte in the string; built from the literal alone, it
    // would end after "a".
    EXPECT_EQ(appFileName(std::string("a\0b", 3)), "a b");
    EXPECT_EQ(appFileName(std::string(201, 'x')), std::nullopt);
}

}  // namespace
}  // namespace tovra::store
