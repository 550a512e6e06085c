/*
 * Runs update checks and installs end to end against a loopback HTTPS feed, with an app bundle in
 * a temporary folder. The fixture registers an environment that maps this bundle to the feed's
 * URL, a fresh public key and the installed version, and the operations find their feed through
 * it. A test serves an appcast and its archive, runs a check or an update, and then looks at the
 * result and at the files on disk. The tests at the end exercise the feed parser, the unpacking
 * and the progress counters directly, without a server.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <fcntl.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "base/Fd.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/SparkleUpdateChecker.h"
#include "engine/updates/core/SparkleUpdateOperation.h"
#include "engine/updates/core/UpdatesError.h"
#include "engine/updates/core/tests/FeedFixtures.h"

namespace tovra::updates {
namespace {

// The bundle is a folder whose version.txt says which version it is. The same file tells the
// update code the version of an unpacked archive and tells the tests which version is on disk
// afterwards.
class FeedTest : public ::testing::Test {
  protected:
    // One test calls this a second time in its body: that puts 1.0 back into the bundle, makes a
    // new key pair and builds app_ anew from `installed_`, while the server keeps its routes.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);  // the Trash of this test
        // The call gives 1 when the library was already set up, as after an earlier test in the
        // same process, and -1 on failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey_, secretKey_);
        bundle_ = apps_.path() / "Viewer.app";
        fs::create_directories(bundle_);
        base::writeFile(bundle_ / "version.txt", "1.0");
        FeedEnvironment env;
        // Captures the fixture and reads its members at each call, so a test may change `bundle_`
        // or `installed_` later and the answer follows. For another path there is no feed.
        env.feedHost = [this](const fs::path& p) -> std::optional<FeedHost> {
            if (p != bundle_)
                return std::nullopt;
            return FeedHost{server_.https("/appcast.xml"), base64(publicKey_, sizeof publicKey_),
                            installed_};
        };
        // What a bundle of this test says it is: its version.txt (and id.txt, when the archive
        // holds another app).
        env.bundleFacts = [](const fs::path& b) -> std::optional<BundleFacts> {
            // A folder without version.txt is no bundle of this test, and its facts are then
            // missing rather than empty.
            if (!fs::exists(b / "version.txt"))
                return std::nullopt;
            const std::string id =
                fs::exists(b / "id.txt") ? base::readFile(b / "id.txt") : "com.example.viewer";
            // No build number is known here, so an archive saying 2.0 has to be accepted for an
            // item offered as 2.0 with build 200.
            return BundleFacts{id, Version{base::readFile(b / "version.txt"), std::nullopt}};
        };
        // Without this the client would reject the server's self-signed certificate.
        env.fetch.caFile = server_.caFile().string();
        // Kept so that a test can add to the environment and set it again, as the one with
        // onVerified does.
        env_ = env;
        setFeedEnvironment(env);
        app_ = std::make_shared<App::Bundle>();
        // The object was created non-const and is const only through the pointer, so writing to it
        // this way is well defined.
        auto& app = const_cast<App::Bundle&>(*app_);
        app.name = "Viewer";
        app.bundleIdentifier = "com.example.viewer";
        app.fileURL = app.identifier = bundle_;
        app.version = installed_;
    }
    // The environment is shared by the whole process and its functions hold this fixture, so it is
    // emptied before the fixture goes away.
    void TearDown() override { setFeedEnvironment({}); }

    // A detached Ed25519 signature over the whole archive, 64 bytes that become 88 characters of
    // base64, the form the feed carries.
    std::string sign(const std::string& bytes) {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), secretKey_);
        return base64(sig, sizeof sig);
    }

    // Runs a checker to its end and returns what its completion got.
    std::optional<CheckResult> check() {
        std::promise<CheckResult> got;
        auto op = std::make_shared<SparkleUpdateCheckerOperation>(
            app_, nullptr, [&](CheckResult r) { got.set_value(std::move(r)); });
        OperationQueue queue(1);
        queue.addOperation(op);
        auto f = got.get_future();
        // A completion that does not come in time gives nullopt, which is why the callers assert
        // on the result before reading it.
        if (f.wait_for(kFeedLimit) != std::future_status::ready)
            return std::nullopt;
        return f.get();
    }

    // `expected` is the version the user was shown. Left out, the operation takes whichever
    // version the feed offers. The operation comes back finished, so its error and progress can be
    // read.
    std::shared_ptr<SparkleUpdateOperation> runUpdate(std::optional<Version> expected = {}) {
        auto op = std::make_shared<SparkleUpdateOperation>(app_->bundleIdentifier, bundle_);
        op->setBundleURL(bundle_);
        if (expected)
            op->setExpectedVersion(*expected);
        OperationQueue queue(1);
        queue.addOperation(op);
        EXPECT_TRUE(op->waitUntilFinished(kFeedLimit));
        return op;
    }

    // The feed offering `archive` as version 2.0 (build 200), signed.
    void offer(const std::string& archive) {
        // The archive is signed exactly as given, even one with the wrong contents. That lets a
        // test get past the signature and reach the later checks of version and identifier.
        server_.serve("/a.tar.gz", archive);
        server_.serve(
            "/appcast.xml",
            appcast({{"2.0", "200", server_.https("/a.tar.gz"), sign(archive), archive.size()}}));
    }
    // Every entry of the folder the app is in, by name.
    std::set<std::string> besideTheApp() const {
        // Staging folders and partial downloads would show up here, so tests compare this with the
        // app's name alone.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(bundle_.parent_path()))
            names.insert(e.path().filename().string());
        return names;
    }

    FeedServer server_;
    FeedEnvironment env_;
    base::TempDir home_, apps_;
    fs::path bundle_;
    // What the feed host reports as installed. SetUp also copies it into app_, so a test that
    // changes it has to bring app_ into line too.
    Version installed_{"1.0", "100"};
    std::shared_ptr<const App::Bundle> app_;
    unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
};

TEST_F(FeedTest, NewerItemIsAnUpdateAndTheLatestIsNone) {
    const std::string archive = makeArchive("Viewer.app", "2.0");
    server_.serve("/Viewer-2.0.tar.gz", archive);
    // The older item stands first, so taking the first of the feed would give the wrong answer;
    // the newest has to be picked.
    server_.serve(
        "/appcast.xml",
        appcast({{"1.0", "100", server_.https("/Viewer-1.0.tar.gz"), sign("x"), 1},
                 {"2.0", "200", server_.https("/Viewer-2.0.tar.gz"), sign(archive), archive.size(),
                  "<sparkle:minimumSystemVersion>10.15</sparkle:minimumSystemVersion>"
                  "<description>Faster.</description>"}}));
    auto got = check();
    ASSERT_TRUE(got);
    const auto* u = std::get_if<App::Update>(&*got);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->remoteVersion.versionNumber, "2.0");
    EXPECT_EQ(u->remoteVersion.buildNumber, "200");
    EXPECT_TRUE(app_->version < u->remoteVersion);
    EXPECT_EQ(u->source, App::Source::sparkle);
    // The feed says 10.15, and the part it leaves out counts as 0.
    EXPECT_EQ(u->minimumOSVersion, (OperatingSystemVersion{10, 15, 0}));
    ASSERT_TRUE(u->releaseNotes);
    EXPECT_EQ(std::get<App::Update::ReleaseNotes::Html>(u->releaseNotes->value).string, "Faster.");
    EXPECT_FALSE(u->unverifiable) << *u->unverifiable;
    EXPECT_TRUE(u->date);

    // The same feed seen from the installed 2.0: the latest item comes back, not newer.
    installed_ = Version{"2.0", "200"};
    const_cast<App::Bundle&>(*app_).version = installed_;
    // The feed stays as it was while the app now counts as 2.0 (200). The signatures in it belong
    // to the previous key, which does not matter for what is tested here: the item is reported and
    // nothing is installed.
    SetUp();
    got = check();
    ASSERT_TRUE(got);
    u = std::get_if<App::Update>(&*got);
    ASSERT_NE(u, nullptr);
    // The check hands back the latest item even when it is no newer, and it is this comparison
    // that tells an update from an up-to-date app.
    EXPECT_FALSE(app_->version < u->remoteVersion);
}

// The update's own action hands the app to the process's update queue, which finds it by its
// bundle identifier (unknown here, so the operation ends with updateInfoUnavailable).
TEST_F(FeedTest, BuiltInActionQueuesAnUpdateOfTheApp) {
    // Nothing is served under /a. The operation is expected to end before any download, as no app
    // is known by this identifier.
    server_.serve("/appcast.xml", appcast({{"2.0", "200", server_.https("/a"), sign("a"), 1}}));
    auto got = check();
    ASSERT_TRUE(got);
    const auto& u = std::get<App::Update>(*got);
    const auto* action = std::get_if<App::Update::Action::BuiltIn>(&u.updateAction.value);
    ASSERT_NE(action, nullptr);
    std::mutex m;
    std::condition_variable cv;
    std::optional<OperationError> ended;
    int seen = 0;
    // The queue may report from another thread, so the locals are guarded by the mutex and the
    // condition variable carries the end over to the test.
    UpdateQueue::shared().addObserver(this, bundle_, [&](const UpdateOperation::ProgressState& s) {
        std::lock_guard lock(m);
        ++seen;
        if (const auto* e = std::get_if<UpdateOperation::ProgressState::Error>(&s.value))
            ended = e->error;
        cv.notify_all();
    });
    action->block(app_);
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, kFeedLimit, [&] { return ended.has_value(); }));
        EXPECT_GE(seen, 2);  // the add, then the end
    }
    // The observer refers to locals of this test, so it has to be gone before they are.
    UpdateQueue::shared().removeObserver(this, bundle_);
    ASSERT_TRUE(UpdateQueue::shared().waitUntilAllOperationsAreFinished(kFeedLimit));
    EXPECT_EQ(*ended, UpdatesError::updateInfoUnavailable().asOperationError());
}

TEST_F(FeedTest, SignedNewerArchiveIsInstalledAndTheOldOneKept) {
    // The normal course: the archive matches signature, length and version, so it takes the place
    // of the bundle.
    const std::string archive = makeArchive("Viewer.app", "2.0");
    server_.serve("/Viewer-2.0.tar.gz", archive);
    server_.serve("/appcast.xml", appcast({{"2.0", "200", server_.https("/Viewer-2.0.tar.gz"),
                                            sign(archive), archive.size()}}));
    auto op = runUpdate();
    EXPECT_FALSE(op->error()) << op->error()->description;
    EXPECT_EQ(base::readFile(bundle_ / "version.txt"), "2.0");
    EXPECT_EQ(op->progressState(),
              UpdateOperation::ProgressState::plain(UpdateOperation::Plain::none));
    // Nothing of the download is left beside the bundle; the old version is in the Trash.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(apps_.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // SetUp pointed XDG_DATA_HOME at home_, and the desktop Trash keeps what it receives in
    // Trash/files below that folder.
    EXPECT_EQ(base::readFile(home_.path() / "Trash/files/Viewer.app/version.txt"), "1.0");
}

// Each of these is refused: the installed bundle stays as it was. The check says why.
TEST_F(FeedTest, UnverifiableArchivesAreNeverInstalled) {
    const std::string archive = makeArchive("Viewer.app", "2.0");
    const std::string tampered = makeArchive("Viewer.app", "evil");
    struct Case {
        const char* what;
        // A function rather than a finished item, because the cases serve different bytes under
        // the same path; each must do so in its own turn or the last would overwrite the rest.
        std::function<Item()> item;
        bool checkFlagsIt;  // the check already knows (no signature, not HTTPS)
    };
    const Case cases[] = {
        {"bad signature",
         [&] {
             // The length fits the changed bytes, so the signature, made over the untouched
             // archive, is what gives them away.
             server_.serve("/a.tar.gz", tampered);
             return Item{"2.0", "200", server_.https("/a.tar.gz"), sign(archive), tampered.size()};
         },
         false},
        {"no signature",
         [&] {
             server_.serve("/a.tar.gz", archive);
             return Item{"2.0", "200", server_.https("/a.tar.gz"), "", archive.size()};
         },
         true},
        {"archive over plain http",
         [&] {
             server_.serve("/a.tar.gz", archive);
             return Item{"2.0", "200", server_.http("/a.tar.gz"), sign(archive), archive.size()};
         },
         true},
        {"redirect to http",
         [&] {
             server_.serve("/a.tar.gz", archive);
             // The address in the feed is https, so the check has nothing to object to. The
             // plain-http target comes to light when the download follows the redirect.
             server_.redirect("/r.tar.gz", server_.http("/a.tar.gz"));
             return Item{"2.0", "200", server_.https("/r.tar.gz"), sign(archive), archive.size()};
         },
         false},
        {"length differs from the feed's",
         [&] {
             server_.serve("/a.tar.gz", archive);
             // Here the signature is valid for the bytes, and a difference of one from the
             // announced length is enough for a refusal.
             return Item{"2.0", "200", server_.https("/a.tar.gz"), sign(archive),
                         archive.size() + 1};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.serve("/appcast.xml", appcast({c.item()}));
        auto got = check();
        ASSERT_TRUE(got);
        const auto* u = std::get_if<App::Update>(&*got);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->unverifiable.has_value(), c.checkFlagsIt);
        auto op = runUpdate();
        ASSERT_TRUE(op->error());
        // Most cases end in the feed's own error; those over plain http may instead be stopped by
        // the transfer, which has its own error domain.
        EXPECT_TRUE(op->error()->code == feedUnverifiable ||
                    (op->error()->domain == kFetchDomain && op->error()->code == notHttps))
            << op->error()->description;
        EXPECT_EQ(base::readFile(bundle_ / "version.txt"), "1.0");
    }
    // At least one case went as far as downloading, so the refusals do not all come from reading
    // the feed.
    EXPECT_EQ(server_.hits("/a.tar.gz") >= 1, true);

    // A feed that says its archive is 4,096 bytes gets no byte past them read, however much the
    // host sends.
    server_.serve("/a.tar.gz", archive + std::string(64u << 20, 'x'));
    server_.serve("/appcast.xml",
                  appcast({Item{"2.0", "200", server_.https("/a.tar.gz"), sign(archive), 4096}}));
    auto op = runUpdate();
    ASSERT_TRUE(op->error());
    EXPECT_EQ(op->error()->code, feedUnverifiable) << op->error()->description;
    EXPECT_LE(op->downloadProgress().loadedSize, 4096);
    EXPECT_EQ(base::readFile(bundle_ / "version.txt"), "1.0");
}

// A program that tries to change the archive once its signature held (as the same user could,
// through the download's descriptor) changes nothing: what is unpacked is what was checked.
TEST_F(FeedTest, TheArchiveCannotChangeAfterItsSignatureHeld) {
    const std::string archive = makeArchive("Viewer.app", "2.0");
    const std::string tampered = makeArchive("Viewer.app", "evil");
    offer(archive);
    int truncated = 0, written = 0;
    // Called with the archive's descriptor between the signature check and the unpacking. It tries
    // to reopen the file for writing through /proc, and falls back to the descriptor it was given
    // if that fails.
    env_.onVerified = [&](int fd) {
        base::UniqueFd again(
            ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC));
        const int target = again.valid() ? again.get() : fd;
        truncated = ::ftruncate(target, 0);
        written = static_cast<int>(::pwrite(target, tampered.data(), tampered.size(), 0));
    };
    // The hook was added to the fixture's copy, so the environment has to be set again before the
    // update reads it.
    setFeedEnvironment(env_);
    auto op = runUpdate();
    EXPECT_FALSE(op->error()) << op->error()->description;
    EXPECT_EQ(base::readFile(bundle_ / "version.txt"), "2.0");
    // Both start at 0, so -1 shows that the hook ran and also that the kernel turned down both the
    // truncation and the write.
    EXPECT_EQ(truncated, -1);
    EXPECT_EQ(written, -1);
}

// Signed with the app's key is not enough: an older build, another app, or another version than
// the one the user was shown is never installed.
TEST_F(FeedTest, SignedArchivesOfAnotherVersionOrAppAreRefused) {
    struct Case {
        const char* what;
        std::string archive;
        std::optional<Version> expected;
        long code;
    };
    // The feed offers 2.0 (200) each time. The first two archives hold 1.5 and 1.0, the third says
    // 2.0 but carries another identifier, and all three are a mismatch found after unpacking. In
    // the last the archive is right, but the user was shown 1.9 (190), so the offer itself has
    // changed.
    const Case cases[] = {
        {"an older build offered as 2.0", makeArchive("Viewer.app", "1.5"), std::nullopt,
         feedVersionMismatch},
        {"the installed version again", makeArchive("Viewer.app", "1.0"), std::nullopt,
         feedVersionMismatch},
        {"another app of the same name",
         makeBundleArchive("Viewer.app", {{"version.txt", "2.0"}, {"id.txt", "com.example.other"}}),
         std::nullopt, feedVersionMismatch},
        {"a feed that moved on since the check", makeArchive("Viewer.app", "2.0"),
         Version{"1.9", "190"}, feedChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.archive);
        auto op = runUpdate(c.expected);
        ASSERT_TRUE(op->error());
        EXPECT_EQ(op->error()->domain, kFeedDomain);
        EXPECT_EQ(op->error()->code, c.code) << op->error()->description;
        EXPECT_EQ(base::readFile(bundle_ / "version.txt"), "1.0");
        // The archives were unpacked to learn what they hold, and nothing of that may stay beside
        // the app.
        EXPECT_EQ(besideTheApp(), std::set<std::string>{"Viewer.app"});
    }
    // The version the user was shown, in the archive too: installed.
    offer(makeArchive("Viewer.app", "2.0"));
    // The refusals before left 1.0 in place, so the same bundle can now take the update, with the
    // expected version equal to the offered one.
    EXPECT_FALSE(runUpdate(Version{"2.0", "200"})->error());
    EXPECT_EQ(base::readFile(bundle_ / "version.txt"), "2.0");
}

// Another folder exchanged with the app while the update downloads (as a program of the same
// user could) is put back where it was found: it never goes to the Trash, and nothing replaces
// it.
TEST_F(FeedTest, AFolderExchangedWithTheAppDuringTheDownloadIsLeftAlone) {
    const fs::path documents = home_.path() / "Documents";
    fs::create_directories(documents);
    base::writeFile(documents / "letter.txt", "dear");
    offer(makeArchive("Viewer.app", "2.0"));
    // Runs in the server's thread when the archive is asked for: the feed has been read by then,
    // and no byte of the archive has arrived.
    server_.onRequest("/a.tar.gz", [&] {
        // The exchange swaps the two folders in one step, so there is no moment at which the app's
        // path is missing and the update would fail for that reason instead.
        ASSERT_EQ(
            ::renameat2(AT_FDCWD, bundle_.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE),
            0);
    });
    auto op = runUpdate();
    ASSERT_TRUE(op->error());
    EXPECT_NE(op->error()->description.find("changed during the update"), std::string::npos)
        << op->error()->description;
    // The swap itself stays as the other program made it: the letter is at the app's path and the
    // old app in Documents. The update undoes its own steps and nothing else.
    EXPECT_EQ(base::readFile(bundle_ / "letter.txt"), "dear");
    EXPECT_EQ(base::readFile(documents / "version.txt"), "1.0");
    EXPECT_FALSE(fs::exists(home_.path() / "Trash/files"));
    EXPECT_EQ(besideTheApp(), std::set<std::string>{"Viewer.app"});
}

// Apps in a folder reached through a link are staged in the real folder, where unpacking
// meets no link; a stop while unpacking leaves nothing beside the app.
TEST_F(FeedTest, LinkedAppsFolderIsUpdatedAndAStopWhileUnpackingLeavesNothing) {
    // The app moves into a real folder and is from now on addressed through a link to it.
    const fs::path real = apps_.path() / "real";
    fs::create_directories(real);
    fs::rename(bundle_, real / "Viewer.app");
    fs::create_directory_symlink(real, apps_.path() / "linked");
    // The feed host compares with this member at each call, so the new path is recognised without
    // setting the environment again.
    bundle_ = apps_.path() / "linked/Viewer.app";
    std::map<std::string, std::string> files = {{"version.txt", "2.0"}};
    // Twenty more files give the unpacking enough steps for the cancellation to land in the middle
    // of it.
    for (int i = 0; i < 20; ++i)
        files["Contents/part" + std::to_string(i)] = std::string(1000, 'x');
    offer(makeBundleArchive("Viewer.app", files));

    auto op = std::make_shared<SparkleUpdateOperation>(app_->bundleIdentifier, bundle_);
    op->setBundleURL(bundle_);
    // The handler belongs to the operation, so it captures a plain pointer; a shared one would
    // keep the operation alive through itself.
    op->setProgressHandler([op = op.get()](const fs::path&) {
        if (std::holds_alternative<UpdateOperation::ProgressState::Extracting>(
                op->progressState().value))
            op->cancel();
    });
    // A cancelled operation is finished at once; its work ends when start() returns.
    std::thread([op] { op->start(); }).join();
    EXPECT_EQ(base::readFile(real / "Viewer.app/version.txt"), "1.0");
    // Listed through the link, which shows the contents of the real folder, where the staging took
    // place.
    EXPECT_EQ(besideTheApp(), std::set<std::string>{"Viewer.app"});

    // The stopped run left nothing in the way: the same feed now installs through the link.
    op = runUpdate();
    EXPECT_FALSE(op->error()) << op->error()->description;
    EXPECT_EQ(base::readFile(real / "Viewer.app/version.txt"), "2.0");
    EXPECT_EQ(besideTheApp(), std::set<std::string>{"Viewer.app"});
    // The bundle was exchanged inside the real folder, and the link that leads there is still a
    // link.
    EXPECT_TRUE(fs::is_symlink(apps_.path() / "linked"));
}

// However a host answers, a transfer ends: at its size cap, and at its time limit when the
// bytes trickle in.
TEST_F(FeedTest, TransfersEndAtTheirSizeCapAndTimeLimit) {
    // 2 MiB, twice the cap of 1 MiB set below, so the transfer is cut off partway.
    server_.serve("/big", std::string(2u << 20, 'x'));
    server_.trickle("/slow", std::chrono::milliseconds(100));
    // Copied from the environment for its certificate file; without it the request would fail
    // before any limit was reached.
    FetchOptions o = env_.fetch;
    o.maxBytes = 1u << 20;
    auto big = fetchHttps(server_.https("/big"), o);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().code, tooLarge);
    // The size cap still applies but is far away at ten bytes a second. The trickle would go on
    // for about 30 seconds, so an end with fetchTimedOut comes from this limit of one second.
    o.totalLimit = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    auto slow = fetchHttps(server_.https("/slow"), o);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().code, fetchTimedOut) << slow.error().description;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kFeedLimit);
}

TEST_F(FeedTest, FeedRedirectedToHttpIsRefused) {
    server_.serve("/real.xml", appcast({{"2.0", "200", server_.https("/a"), sign("a"), 1}}));
    server_.redirect("/appcast.xml", server_.http("/real.xml"));
    auto got = check();
    ASSERT_TRUE(got);
    const auto* e = std::get_if<OperationError>(&*got);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->domain, kFetchDomain);
    EXPECT_EQ(e->code, notHttps);
    // Both servers share the counter, so 0 shows that the http address was not even asked, rather
    // than that its answer was thrown away.
    EXPECT_EQ(server_.hits("/real.xml"), 0);
}

TEST_F(FeedTest, MissingBundleAndUnknownIdentifierAreUpdateInfoUnavailable) {
    // With the folder gone the check cannot tell what is installed, and it reports that as an
    // error instead of staying silent.
    fs::remove_all(bundle_);
    auto got = check();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<OperationError>(*got),
              UpdatesError::updateInfoUnavailable().asOperationError());
    auto op = std::make_shared<SparkleUpdateOperation>("com.example.unknown", bundle_);
    // Started directly and without a queue, so the operation has ended by the time the call
    // returns and no wait is needed.
    op->start();
    ASSERT_TRUE(op->isFinished());
    EXPECT_EQ(op->error()->description, "UpdateInfoUnavailableError");
}

TEST_F(FeedTest, CancelledCheckReportsNothing) {
    server_.serve("/appcast.xml", appcast({{"2.0", "200", server_.https("/a"), sign("a"), 1}}));
    std::atomic<int> calls{0};
    auto op = std::make_shared<SparkleUpdateCheckerOperation>(app_, nullptr,
                                                              [&](CheckResult) { ++calls; });
    // Cancelled before it enters the queue. It must still reach its finished state, or a queue
    // would wait for it, but it sends no request and does not call the completion.
    op->cancel();
    OperationQueue queue(1);
    queue.addOperation(op);
    ASSERT_TRUE(op->waitUntilFinished(kFeedLimit));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(server_.hits("/appcast.xml"), 0);
}

TEST(AppcastItems, ReleaseNotesAndBadMinimumSystem) {
    // The first item has both a description and a link, and the description wins. The second gives
    // its version as an element instead of an attribute, and its minimum system "any" cannot be
    // read as a version, which does not cost it its place.
    const auto items = parseAppcast(
        "<rss><channel>"
        "<item><description>d</description>"
        "<sparkle:releaseNotesLink>https://n</sparkle:releaseNotesLink>"
        "<enclosure url='https://x' sparkle:version='2'/></item>"
        "<item><sparkle:fullReleaseNotesLink>https://full</sparkle:fullReleaseNotesLink>"
        "<sparkle:minimumSystemVersion>any</sparkle:minimumSystemVersion>"
        "<sparkle:version>3</sparkle:version><enclosure url='https://y'/></item>"
        "<item><enclosure url='https://z'/></item>"  // no version: not an item
        "</channel></rss>");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_TRUE(std::holds_alternative<App::Update::ReleaseNotes::Html>(
        releaseNotesOf((*items)[0])->value));
    EXPECT_EQ(std::get<App::Update::ReleaseNotes::Url>(releaseNotesOf((*items)[1])->value).url,
              "https://full");
    // With no short version string given, the build number is what is shown.
    EXPECT_EQ((*items)[1].displayVersionString, "3");
    // 3 is above 2, so the second item is best. The result points into the list, so the list has
    // to outlive it.
    EXPECT_EQ(bestItem(*items), &(*items)[1]);
    // Well-formed markup that is no feed fails just as broken markup does, rather than giving an
    // empty list.
    EXPECT_FALSE(parseAppcast("<html/>"));
    EXPECT_FALSE(parseAppcast("not xml <"));
}

TEST(AppcastItems, PublicationDatesTheClockCannotHoldAreNoDates) {
    using std::chrono::system_clock;
    // An offset is taken off to get UTC: 14:30 at -0130 is 16:00, 5,400 seconds after the first
    // case. A 64-bit count of nanoseconds around 1970 reaches from 1677 to 2262, which leaves out
    // the first days of 1677 and of 2263. The last two cases would overflow plain integer
    // arithmetic on the year or the hour.
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;  // since 1970
    } cases[] = {
        {"Tue, 10 Jun 2025 14:30:00 +0000", 1749565800},
        {"10 Jun 2025 14:30:00 -0130", 1749571200},
        {"Mon, 2 Jun 00 2259:00:00 -0700", std::nullopt},  // year 0, found by the fuzzer
        {"1 Jan 2263 00:00:00 +0000", std::nullopt},
        {"1 Jan 1677 00:00:00 +0000", std::nullopt},
        {"1 Jan -2147483648 00:00:00 +0000", std::nullopt},
        {"1 Jan 2000 2147483647:00:00 +0000", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto items = parseAppcast(std::string("<rss><channel><item><pubDate>") + c.text +
                                        "</pubDate><enclosure url='https://x' "
                                        "sparkle:version='2'/></item></channel></rss>");
        // A date that cannot be used costs the item its date, not its place in the list.
        ASSERT_TRUE(items && items->size() == 1u) << c.text;
        const auto& date = (*items)[0].date;
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date)
            EXPECT_EQ(
                std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count(),
                *c.seconds)
                << c.text;
    }
}

}  // namespace
}  // namespace tovra::updates

namespace tovra::updates {
namespace {

TEST(ArchiveTest, EntriesOutsideTheTargetAreRefused) {
    base::TempDir dir;
    // A step up at the start, an absolute path, and a step up hidden behind a harmless first
    // folder.
    for (const char* name : {"../escape.txt", "/tmp/absolute.txt", "ok/../../escape.txt"}) {
        SCOPED_TRACE(name);
        std::string bytes;
        struct archive* a = archive_write_new();
        archive_write_set_format_pax_restricted(a);
        archive_write_open(
            a, &bytes, nullptr,
            [](struct archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
                static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
                return static_cast<la_ssize_t>(n);
            },
            nullptr);
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 1);
        archive_write_header(a, e);
        archive_write_data(a, "x", 1);
        archive_entry_free(e);
        archive_write_close(a);
        archive_write_free(a);
        base::writeFile(dir.path() / "a.tar", bytes);
        // Two levels down, so that a step out of the target would still land in this test's
        // folder. Both relative names lead from deep/into to deep/escape.txt, which is looked for
        // below.
        const fs::path into = dir.path() / "deep/into";
        base::UniqueFd fd(::open((dir.path() / "a.tar").c_str(), O_RDONLY | O_CLOEXEC));
        // The whole extraction has to fail; leaving out the entry and reporting success would not
        // do.
        EXPECT_FALSE(extractArchive(fd.get(), into, {}));
        EXPECT_FALSE(fs::exists(dir.path() / "deep/escape.txt"));
        EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
    }
}

// Byte counts as the download reports them: more than announced raises the total; a new
// announcement starts the count again. Reports come once a second at most, however many
// counts arrive.
TEST(SparkleUpdateOperationTest, DownloadCounters) {
    // Never started: the test calls the download's callbacks itself, so no feed or network is
    // needed.
    auto op = std::make_shared<SparkleUpdateOperation>("id", "/apps/a");
    int reports = 0;
    op->setProgressHandler([&](const fs::path&) { ++reports; });
    using D = UpdateOperation::ProgressState::Downloading;
    op->expectedLength(100);
    EXPECT_EQ(std::get<D>(op->progressState().value), (D{0, 100}));
    for (int i = 0; i < 15; ++i)
        op->receivedBytes(10);
    // 15 times 10 bytes is 150, more than the 100 announced, so the total goes up with the count
    // and progress does not pass 100 percent. These figures are exact even though most of the
    // counts brought no report.
    EXPECT_EQ(op->downloadProgress(), (D{150, 150}));
    // As when a second transfer starts: the 150 bytes before it do not count towards the new 40.
    op->expectedLength(40);
    EXPECT_EQ(op->downloadProgress(), (D{0, 40}));
    // Two announcements and at most one of the sixteen counts in between within a second.
    EXPECT_LE(reports, 3);
    EXPECT_GE(reports, 2);
}

}  // namespace
}  // namespace tovra::updates
