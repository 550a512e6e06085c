// The administrator prompt against its real askpass server, with helper stand-ins in real
// processes. Each stand-in runs below a shell of its own, which plays its sudo: two stand-ins in
// one shell are one sudo asking twice.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QProcess>
#include <QWidget>
#include <csignal>
#include <map>
#include <memory>

#include "app/kit/platform/AdminPasswordSheet.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/ui/feedback/PasswordPrompt.h"
#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::kit;
using tovra::kit::testing::spinUntil;

namespace {

class AdminPromptFixture : public ::testing::Test {
  protected:
    // No password is held past its answer unless a test asks for it.
    explicit AdminPromptFixture(std::chrono::milliseconds hold = std::chrono::milliseconds(0))
        : prompt_(nullptr, hold) {}

    // The check handed to start() accepts every peer, so these tests turn on how requests are
    // queued and answered, not on who may ask. A failed ASSERT here keeps the test body from
    // running without a server.
    void SetUp() override {
        socket_ = (dir_.path() / "askpass.sock").string();
        ASSERT_TRUE(prompt_.start(socket_, [](const askpass::AskpassWire::Peer&) { return true; }));
    }
    // Shells still waiting for an answer are ended here, whatever the test left open. Waiting
    // after kill() keeps a QProcess from being destroyed while its shell still runs; for a shell
    // that has already ended, both calls do nothing.
    void TearDown() override {
        for (auto& p : helpers_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    // A "sudo" (a shell) that runs the stand-in once per prompt, one after the other. It prints
    // "pid <n>" for each stand-in it starts and "exit <status>" for each that failed.
    QProcess* sudoAsking(const QStringList& prompts) {
        QString script;
        // The prompts travel as positional parameters, so their text needs no shell quoting. $0 is
        // the client and $1 the socket, so prompt 0 is $2 and prompt 1 is $3. A position must stay
        // a single digit, which allows up to eight prompts.
        for (int i = 0; i < prompts.size(); ++i)
            script += QStringLiteral(
                          "\"$0\" \"$1\" \"$%1\" & echo \"pid $!\"; wait $! || echo \"exit $?\";")
                          .arg(i + 2);
        auto p = std::make_unique<QProcess>();
        QStringList args{"-c", script, TOVRA_ASKPASS_TEST_CLIENT, QString::fromStdString(socket_)};
        args += prompts;
        p->start("/bin/sh", args);
        EXPECT_TRUE(p->waitForStarted(5000));
        // helpers_ owns the process. The returned pointer stays good while the vector grows,
        // because only the unique_ptr moves, and it also serves as the key into output_.
        helpers_.push_back(std::move(p));
        return helpers_.back().get();
    }

    // Ends the stand-in the shell runs now, as a helper dies when sudo or the run is stopped.
    void killHelperOf(QProcess* sudo) {
        // Reading drains the pipe, so what is read here is kept in output_ for outputOf to put
        // back in front of the rest.
        QByteArray& out = output_[sudo];
        ASSERT_TRUE(spinUntil([&] {
            out += sudo->readAllStandardOutput();
            return out.contains('\n');
        }));
        const qint64 pid = out.mid(4, out.indexOf('\n') - 4).toLongLong();
        // A line that does not parse gives 0, and kill() with 0 or a negative number signals whole
        // process groups, this test program among them.
        ASSERT_GT(pid, 1);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // The count must match exactly and leaves out the request being shown: with one shown and one
    // queued, waiting is 1. submit() and skip() take the old request away before they return, so a
    // wait right after them cannot be met by the request just answered.
    bool waitShown(int waiting = 0) {
        return spinUntil(
            [&] { return prompt_.current().has_value() && prompt_.waitingCount() == waiting; },
            10000);
    }

    // What the shell printed besides the pids.
    QString outputOf(QProcess* p) {
        if (p->state() != QProcess::NotRunning)
            EXPECT_TRUE(p->waitForFinished(10000));
        QString out;
        for (const QByteArray& line : (output_[p] + p->readAllStandardOutput()).split('\n')) {
            if (!line.isEmpty() && !line.startsWith("pid "))
                out += QString::fromUtf8(line) + '\n';
        }
        return out;
    }

    // Declared first and so destroyed last: the folder outlives the prompt whose socket lies in
    // it, and the helper processes go before both.
    base::TempDir dir_;
    std::string socket_;
    AdminPrompt prompt_;
    std::vector<std::unique_ptr<QProcess>> helpers_;
    // Output already read by killHelperOf, by shell. A shell that was never killed simply gets an
    // empty entry in outputOf.
    std::map<QProcess*, QByteArray> output_;
};

// Runs with the app's own hold time, for the tests in which a password answers more than one sudo.
class HeldUnlock : public AdminPromptFixture {
  protected:
    HeldUnlock() : AdminPromptFixture(AdminPrompt::unlockHold) {}
};

// The hold is long enough for the first shell to finish and short enough for a test to wait until
// it is over.
class ShortHeldUnlock : public AdminPromptFixture {
  protected:
    ShortHeldUnlock() : AdminPromptFixture(std::chrono::milliseconds(1500)) {}
};

}  // namespace

// The order of the checks matters as much as the phrases. Removing "the tovra command" or "its
// battery helper" must reach the cli and battery keys before the general removal phrase, which
// would fit both, and a prompt that fits nothing, or is empty, ends at the general reason.
TEST(AdminPromptReasons, FirstMatchingPhraseOfTheLowerCasedPromptPicksTheKey) {
    const struct {
        const char* prompt;
        const char* key;
    } cases[] = {
        {"Tovra needs your password to clear SYSTEM CACHES", "admin.reason.clean"},
        {"Run System Cleanup now", "admin.reason.clean"},
        {"optimization tasks", "admin.reason.optimize"},
        {"A tovra command wants sudo", "admin.reason.cli"},
        {"Enable Touch ID for sudo", "admin.reason.touchid"},
        {"optimization with touch id", "admin.reason.optimize"},  // the order of the tests
        {"Tovra needs your password to remove Galculator.", "admin.reason.remove"},
        {"Tovra needs your password to remove the tovra command.", "admin.reason.cli"},
        {"Tovra needs your password to remove its battery helper.", "admin.reason.battery"},
        {"Tovra needs your password to update Firefox ESR.", "admin.reason.update"},
        {"[sudo] password for ana:", "admin.reason.other"},
        {"", "admin.reason.other"},
    };
    for (const auto& c : cases) {
        const QString key = AdminPrompt::reasonKey(c.prompt);
        EXPECT_EQ(key, c.key) << c.prompt;
        // A key that reasonKey can return but the text tables do not have would otherwise show up
        // only on the sheet.
        EXPECT_TRUE(L::has(key)) << key.toStdString();
    }
}

// The sheet names what the engine acts on, as sudo's own prompt does.
TEST(AdminPromptReasons, TheSheetNamesWhatIsRemovedOrUpdated) {
    // The name is what follows the verb, without the closing full stop, and it may hold spaces, as
    // "Firefox ESR" does below.
    EXPECT_EQ(AdminPrompt::reason("Tovra needs your password to remove Galculator."),
              L::format("admin.reason.remove", QStringLiteral("Galculator")));
    EXPECT_EQ(AdminPrompt::reason("Tovra needs your password to update Firefox ESR."),
              L::format("admin.reason.update", QStringLiteral("Firefox ESR")));
    // The equality above would hold even if the table's text had no place for the name, since both
    // sides would lose it alike. This asks for the name itself.
    EXPECT_TRUE(AdminPrompt::reason("Tovra needs your password to remove Galculator.")
                    .contains("Galculator"));
    EXPECT_EQ(AdminPrompt::reason("system caches"), L::text("admin.reason.clean"));
}

TEST(AdminPromptReasons, SheetTextsComeFromTheTablesAndShowTheErrorOnlyAfterAWrongPassword) {
    for (const char* key : {"admin.title", "admin.account", "admin.password", "admin.wrong",
                            "admin.allow", "admin.skip"})
        EXPECT_TRUE(L::has(key)) << key;
    // The fields are the id, the reason shown as the message, and the wrong password flag, which
    // alone decides whether an error text is there.
    AdminPrompt::Request request{"id", "Because.", false};
    auto c = AdminPrompt::content(request);
    EXPECT_EQ(c.message, "Because.");
    EXPECT_EQ(c.title, L::text("admin.title"));
    EXPECT_FALSE(c.account.isEmpty());
    EXPECT_FALSE(c.errorText.has_value());
    request.wrongPassword = true;
    EXPECT_EQ(AdminPrompt::content(request).errorText, L::text("admin.wrong"));
    // Without a request the content still has a message, the general reason, so it can be built
    // while nothing is being asked.
    EXPECT_EQ(AdminPrompt::content(std::nullopt).message, L::text("admin.reason.other"));
}

TEST_F(AdminPromptFixture, RequestsQueueOneShownAtATimeAndEachGetsItsOwnAnswer) {
    QProcess* first = sudoAsking({"system caches"});
    ASSERT_TRUE(waitShown());
    // Started only once the first is on the sheet, which fixes which of the two is shown and which
    // waits.
    QProcess* second = sudoAsking({"optimization"});
    ASSERT_TRUE(waitShown(1)) << "the second request waits while the first is shown";
    EXPECT_EQ(prompt_.current()->reason, L::text("admin.reason.clean"));

    prompt_.submit();  // nothing typed: nothing happens
    EXPECT_TRUE(prompt_.current().has_value());
    EXPECT_EQ(prompt_.waitingCount(), 1);

    // The letter outside ASCII shows that the password reaches the helper unchanged in UTF-8.
    prompt_.setPassword(QStringLiteral("s3cret pässword"));
    prompt_.submit();
    EXPECT_TRUE(prompt_.password().isEmpty());
    // Checked without spinning: submit() itself brings up the next request before it returns.
    ASSERT_TRUE(prompt_.current().has_value()) << "the waiting request is shown at once";
    EXPECT_EQ(prompt_.current()->reason, L::text("admin.reason.optimize"));
    EXPECT_EQ(outputOf(first), QStringLiteral("s3cret pässword\n"));

    // A skipped helper prints no password and ends with status 1, which is the only line left for
    // the second shell.
    prompt_.skip();
    EXPECT_FALSE(prompt_.current().has_value());
    EXPECT_EQ(outputOf(second), "exit 1\n");
}

TEST_F(AdminPromptFixture, AHelperThatGoesAwayTakesItsRequestOffTheSheetOrTheQueue) {
    QProcess* shown = sudoAsking({"first"});
    ASSERT_TRUE(waitShown());
    // Kept to tell the next request from this one, since current() has a value both before and
    // after the change.
    const QString shownId = prompt_.current()->id;
    QProcess* waiting = sudoAsking({"second"});
    // Neither of these two is waited for alone, so they may queue in either order. Only the count
    // of two matters, and the kill below picks its helper by shell and not by place in the queue.
    QProcess* last = sudoAsking({"third"});
    ASSERT_TRUE(waitShown(2));

    killHelperOf(waiting);
    ASSERT_TRUE(spinUntil([&] { return prompt_.waitingCount() <= 1; }, 120000));

    // Text typed for a request that then goes away must go with it, or it would be sent to the
    // next sudo on the sheet.
    prompt_.setPassword("typed");
    killHelperOf(shown);
    ASSERT_TRUE(
        spinUntil([&] { return prompt_.current() && prompt_.current()->id != shownId; }, 120000))
        << "the shown request goes and the next waiting one is shown";
    EXPECT_TRUE(prompt_.password().isEmpty());
    EXPECT_EQ(prompt_.waitingCount(), 0);
    prompt_.setPassword("pw");
    prompt_.submit();
    EXPECT_EQ(outputOf(last), "pw\n");
}

// The same sudo asking again right after a password means the password was wrong; after a skip
// it does not; another sudo's request never does.
TEST_F(AdminPromptFixture, WrongPasswordFlagFollowsTheSudoThatWasAnswered) {
    QProcess* sudo = sudoAsking({"first try", "second try", "third try"});
    ASSERT_TRUE(waitShown());
    QProcess* other = sudoAsking({"another sudo"});
    ASSERT_TRUE(waitShown(1));
    EXPECT_FALSE(prompt_.current()->wrongPassword);
    prompt_.setPassword("wrong");
    prompt_.submit();

    ASSERT_TRUE(waitShown(1)) << "the other sudo's request, then the second try waiting";
    EXPECT_FALSE(prompt_.current()->wrongPassword) << "another sudo is never flagged";
    killHelperOf(other);  // a dropped request leaves the last answered sudo as it was
    ASSERT_TRUE(
        spinUntil([&] { return prompt_.current() && prompt_.current()->wrongPassword; }, 120000))
        << "the same sudo asking again after a password";
    // The skip also clears the mark of the answered sudo, so the third try below comes up without
    // the flag.
    prompt_.skip();

    ASSERT_TRUE(waitShown());
    EXPECT_FALSE(prompt_.current()->wrongPassword) << "asked again after a skip";
    prompt_.skip();
    EXPECT_EQ(outputOf(sudo), "wrong\nexit 1\nexit 1\n");
    EXPECT_EQ(outputOf(other), "exit 137\n");
}

TEST(AdminPromptStart, StartsOneServerRetriesAfterAFailureAndNeverUnderATestHost) {
    base::TempDir dir;
    AdminPrompt prompt;
    auto accept = [](const askpass::AskpassWire::Peer&) { return true; };
    // With 120 characters in its name alone, the path is longer than a Unix socket address can
    // hold on Linux (108 bytes), so the server cannot start.
    EXPECT_FALSE(prompt.start((dir.path() / std::string(120, 'x')).string(), accept));
    EXPECT_FALSE(prompt.isRunning());
    EXPECT_TRUE(prompt.startFailure().contains(QString(120, 'x')))
        << prompt.startFailure().toStdString();
    const std::string path = (dir.path() / "a.sock").string();
    EXPECT_TRUE(prompt.start(path, accept));
    EXPECT_TRUE(prompt.startFailure().isEmpty());
    // The call still returns true because a server is running; the path it was given is not used.
    EXPECT_TRUE(prompt.start((dir.path() / "b.sock").string(), accept));
    EXPECT_EQ(prompt.socketPath(), path) << "a second start keeps the first server";

    // The environment belongs to the whole process, so the variable is there only around this one
    // start and is taken away before the check.
    qputenv("XCTestConfigurationFilePath", "");
    AdminPrompt underTestHost;
    underTestHost.start();
    qunsetenv("XCTestConfigurationFilePath");
    EXPECT_FALSE(underTestHost.isRunning());
}

// Where the app's password exchange could not start, the screens that ask for rights say so in
// place of asking; sudo missing is said whatever the exchange does.
TEST(AdminPromptStart, AnExchangeThatDidNotStartIsSaidWhereThePasswordWouldBeAsked) {
    base::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);  // a folder others may enter: no socket there
    auto accept = [](const askpass::AskpassWire::Peer&) { return true; };
    AdminPrompt& shared = AdminPrompt::shared();
    // shared() lives as long as the process, so this holds only if no earlier test in the same run
    // has started it.
    ASSERT_FALSE(shared.isRunning());
    EXPECT_TRUE(AdminPrompt::unavailableText(false).isEmpty()) << "never tried: nothing to say";
    EXPECT_FALSE(shared.start((dir.path() / "a.sock").string(), accept));
    const QString said = AdminPrompt::unavailableText(false);
    EXPECT_TRUE(said.contains(QString::fromStdString((dir.path() / "a.sock").string())))
        << said.toStdString();
    // The text for a missing sudo wins over the failed exchange here, and below it is given
    // although the exchange runs.
    EXPECT_TRUE(AdminPrompt::unavailableText(true).contains("apt install sudo"));
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_TRUE(shared.start((dir.path() / "a.sock").string(), accept));
    EXPECT_TRUE(AdminPrompt::unavailableText(false).isEmpty());
    EXPECT_TRUE(AdminPrompt::unavailableText(true).contains("apt install sudo"));
}

TEST_F(AdminPromptFixture, SheetIsUpWhileARequestIsCurrentAndAnswersWhatWasTyped) {
    QWidget window;
    window.resize(700, 500);
    AdminPasswordSheet sheet(prompt_, &window);
    window.show();
    EXPECT_FALSE(sheet.isPresented());

    QProcess* sudo = sudoAsking({"system cleanup", "system cleanup"});
    ASSERT_TRUE(waitShown());
    // No spinning between the request and the sheet: once the request is current, the sheet is
    // already up.
    ASSERT_TRUE(sheet.isPresented());
    ui::PasswordPrompt* card = sheet.sheet()->prompt();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->content().message, L::text("admin.reason.clean"));
    EXPECT_FALSE(card->submitButton()->isEnabled());

    card->field()->setText("typed");
    // QLineEdit sends textEdited only for a user's edits and not for setText, so the test sends it
    // itself to have the text reach prompt_.
    emit card->field()->textEdited("typed");
    EXPECT_EQ(prompt_.password(), "typed");
    card->submitButton()->click();

    ASSERT_TRUE(waitShown()) << "the same sudo asks again";
    // Fetched again because the second request may have a card of its own; the pointer from the
    // first is not used past its answer.
    card = sheet.sheet()->prompt();
    EXPECT_EQ(card->content().errorText, L::text("admin.wrong"));
    EXPECT_TRUE(card->field()->text().isEmpty()) << "the field starts empty again";
    card->skipButton()->click();
    EXPECT_FALSE(sheet.isPresented());
    EXPECT_EQ(outputOf(sudo), "typed\nexit 1\n");
}

// One password per action: what sudo took is given to the engine's next sudo runs without a
// sheet; a sudo that asks again after it shows the sheet, flagged, and the password is let go.
TEST_F(HeldUnlock, APasswordSudoTookAnswersLaterSudosWithoutASheet) {
    EXPECT_FALSE(prompt_.holdsUnlock());
    QProcess* first = sudoAsking({"system caches"});
    ASSERT_TRUE(waitShown());
    prompt_.setPassword("s3cret");
    prompt_.submit();
    // The shell has ended by the time the hold is checked: a sudo that ends without asking again
    // is taken to have accepted its password.
    EXPECT_EQ(outputOf(first), "s3cret\n");
    EXPECT_TRUE(prompt_.holdsUnlock());
    EXPECT_EQ(prompt_.lastOutcome(), AdminPrompt::Outcome::sent);

    // Another reason than the first time, which shows that the held password is not tied to what
    // it was typed for.
    QProcess* second = sudoAsking({"Tovra needs your password to remove Galculator."});
    // Spins rather than going straight to outputOf, whose waitForFinished blocks without running
    // this thread's event loop.
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(outputOf(second), "s3cret\n") << "answered from the held password";
    EXPECT_FALSE(prompt_.current().has_value()) << "no sheet for it";

    // The first ask is answered from the hold with no sheet; the second, from the same shell, is
    // what proves the password wrong. So the output has "s3cret", which nobody typed for this
    // sudo, and then the skip's status.
    QProcess* refusing = sudoAsking({"optimization", "optimization"});
    ASSERT_TRUE(waitShown()) << "the held password did not take: the sheet, for the same sudo";
    EXPECT_TRUE(prompt_.current()->wrongPassword);
    EXPECT_FALSE(prompt_.holdsUnlock());
    EXPECT_EQ(prompt_.lastOutcome(), AdminPrompt::Outcome::rejected);
    prompt_.skip();
    EXPECT_EQ(outputOf(refusing), "s3cret\nexit 1\n");
    EXPECT_EQ(prompt_.lastOutcome(), AdminPrompt::Outcome::skipped);
}

// A password sudo turned down is never held, nor one typed for sudo's last try, which sudo does
// not confirm by asking again.
TEST_F(HeldUnlock, NoPasswordIsHeldThatSudoTurnedDownOrMayHaveTurnedDown) {
    // Three asks, as many as sudo allows by default. The second and third prove "one" and "two"
    // wrong, but nothing follows "three", so its sudo ending says nothing about it.
    QProcess* sudo = sudoAsking({"try", "try", "try"});
    for (const char* typed : {"one", "two", "three"}) {
        ASSERT_TRUE(waitShown()) << typed;
        prompt_.setPassword(typed);
        prompt_.submit();
    }
    EXPECT_EQ(outputOf(sudo), "one\ntwo\nthree\n");
    EXPECT_FALSE(prompt_.holdsUnlock());
    EXPECT_EQ(prompt_.lastOutcome(), AdminPrompt::Outcome::rejected);
    EXPECT_EQ(AdminPrompt::declinedText(prompt_.lastOutcome()), L::text("admin.declined.rejected"));

    QProcess* next = sudoAsking({"next"});
    ASSERT_TRUE(waitShown()) << "the next sudo asks the user";
    prompt_.skip();
    EXPECT_EQ(outputOf(next), "exit 1\n");
}

TEST_F(ShortHeldUnlock, TheHeldPasswordIsLetGoWhenItsTimeIsOver) {
    QProcess* first = sudoAsking({"first"});
    ASSERT_TRUE(waitShown());
    prompt_.setPassword("pw");
    prompt_.submit();
    EXPECT_EQ(outputOf(first), "pw\n");
    // The limit is far above the hold of 1500 ms, so a slow machine does not fail the test.
    ASSERT_TRUE(spinUntil([&] { return !prompt_.holdsUnlock(); }, 30000));
    QProcess* later = sudoAsking({"later"});
    ASSERT_TRUE(waitShown()) << "asked again once the time is over";
    prompt_.skip();
    EXPECT_EQ(outputOf(later), "exit 1\n");
}
