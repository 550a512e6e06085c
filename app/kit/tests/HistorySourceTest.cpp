// The history source's engine runs: the arguments each request hands over (one argument per
// value, whatever it holds), the bytes it returns, the errors it passes on; and a search of the
// real engine with a text full of shell and pattern characters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/kit/sources/HistoryRecords.h"
#include "app/kit/sources/HistorySource.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealTool.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;

// An engine folder whose script records its arguments one per line of their own (NUL-ended)
// and answers as the test asks.
class HistorySourceTest : public ::testing::Test {
  protected:
    // The script prints a NUL inside its output and ends its error output with a blank line. The
    // tests can thus see that output is not cut at the NUL and that the message is the last line
    // with text, "last line". The exit status comes from the environment.
    void SetUp() override {
        fs::create_directories(engine());
        std::ofstream(engine() / "tovra")
            << "printf '%s\\0' \"$@\" > \"" << args().string() << "\"\nprintf 'out\\0 put'\n"
            << "echo warn >&2\necho 'last line' >&2\necho >&2\n"
            << "exit \"${HISTORY_FAKE_STATUS:-0}\"\n";
        // The source runs the script as a program, so it needs the execute bit; a later test takes
        // it away again.
        fs::permissions(engine() / "tovra", fs::perms::owner_all);
    }
    fs::path engine() const { return tmp_.path() / "engine"; }
    fs::path args() const { return tmp_.path() / "args"; }
    // Splits at the NUL that ends each argument, so spaces, line breaks and empty arguments
    // survive: "a", NUL, NUL gives "a" and "".
    QStringList recordedArguments() const {
        QStringList out;
        const std::string raw = testing::slurp(args());
        for (std::size_t from = 0, nul; (nul = raw.find('\0', from)) != std::string::npos;
             from = nul + 1)
            out << QString::fromStdString(raw.substr(from, nul - from));
        return out;
    }
    ProcessHistorySource source() const {
        return ProcessHistorySource(QString::fromStdString(engine().string()));
    }
    base::TempDir tmp_;
    // Clears the status for each test, so the script exits with 0 unless a test sets another.
    base::ScopedEnv status_{"HISTORY_FAKE_STATUS", std::nullopt};
};

TEST_F(HistorySourceTest, HandsEachValueOverAsOneArgument) {
    auto s = source();
    // The limit is held between 1 and 200: 0 and -5 become 1, 50 stays, 500 becomes 200.
    const std::pair<int, QString> limits[] = {{0, "1"}, {-5, "1"}, {50, "50"}, {500, "200"}};
    for (const auto& [limit, want] : limits) {
        const auto r = s.report(limit);
        ASSERT_TRUE(r) << debugText(r.error()).toStdString();
        // The length is given because the literal holds a NUL, at which a plain conversion would
        // stop after "out".
        EXPECT_EQ(r.value(), QByteArray("out\0 put", 8));  // the output, byte for byte
        EXPECT_EQ(recordedArguments(), (QStringList{"history", "--json", "--limit", want}));
    }
    // A shell reading this again would split it, expand the pattern or run the touch. It must come
    // back as one unchanged argument.
    const QString tricky = "a b; $(touch pwned) 'x' \"y\" *.log";
    ASSERT_TRUE(s.run(tricky));
    EXPECT_EQ(recordedArguments(), (QStringList{"history", "--json", "--run", tricky}));
    ASSERT_TRUE(s.search(tricky));
    EXPECT_EQ(recordedArguments(), (QStringList{"history", "--json", "--search", tricky}));
    // An empty text is still handed over as an argument; dropping it would leave --search without
    // a value.
    ASSERT_TRUE(s.search(""));
    EXPECT_EQ(recordedArguments(), (QStringList{"history", "--json", "--search", ""}));
    EXPECT_FALSE(fs::exists(engine() / "pwned"));
}

TEST_F(HistorySourceTest, PassesTheEnginesErrorsOn) {
    auto s = source();
    // Status 2 is the engine refusing the request and carries just the message. Another status,
    // such as 130 below, is a failure that keeps its number.
    base::ScopedEnv refused{"HISTORY_FAKE_STATUS", "2"};
    EXPECT_EQ(s.report(5).error(), (EngineError{EngineError::Refused{"last line"}}));
    base::ScopedEnv stopped{"HISTORY_FAKE_STATUS", "130"};
    EXPECT_EQ(s.search("x").error(), (EngineError{EngineError::Failed{130, "last line"}}));

    fs::permissions(engine() / "tovra", fs::perms::owner_read | fs::perms::owner_write);
    // Removes the record of the earlier runs, so that finding no file afterwards proves the script
    // was not started. A script without the execute bit counts as not found, though the file is
    // there.
    fs::remove(args());
    const QString script = QString::fromStdString((engine() / "tovra").string());
    EXPECT_EQ(s.run("r1").error(), (EngineError{EngineError::NotFound{script}}));
    EXPECT_FALSE(fs::exists(args())) << "nothing is started";
}

TEST(HistorySourceRealEngine, SearchTextIsMatchedAsItStands) {
    if (!testing::realEngineHasTool("tovra-engine"))
        GTEST_SKIP() << "tovra-engine is not part of this build";
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "logs");
    std::ofstream(tmp.path() / "logs/operations.log")
        << "# ========== clean run=r_1 session started at 2026-03-01 10:00:00 ==========\n"
        << "[2026-03-01 10:00:01] [clean run=r_1] REMOVED /home/u/a b/$(x).log (1KB)\n"
        << "[2026-03-01 10:00:02] [clean run=r_1] REMOVED /home/u/axxb (1KB)\n"
        << "# ========== clean run=r_1 session ended at 2026-03-01 10:00:03, 2 items, 2KB "
           "==========\n";
    // HOME and the log folder both point into the temporary folder, so the engine reads this log
    // and not the user's.
    base::ScopedEnv home{"HOME", tmp.path().string()};
    ProcessHistorySource s(QStringLiteral(TOVRA_REAL_ENGINE_DIR));
    s.environment.insert("TOVRA_LOG_DIR", QString::fromStdString((tmp.path() / "logs").string()));
    // "a.*b" and "[ax]xxb" would match as patterns but stand nowhere in the log as text, so they
    // find nothing. "a b/$(x" has an unclosed bracket and still matches as plain text.
    const std::pair<QString, std::vector<std::string>> cases[] = {
        {"a b/$(x).log", {"r_1"}}, {"a.*b", {}}, {"a b/$(x", {"r_1"}}, {"[ax]xxb", {}}};
    for (const auto& [text, runs] : cases) {
        const auto bytes = s.search(text);
        ASSERT_TRUE(bytes) << debugText(bytes.error()).toStdString();
        const auto doc = HistorySearch::decode(bytes.value().toStdString());
        ASSERT_TRUE(doc) << doc.error().key;
        EXPECT_EQ(doc->search, text.toStdString());
        EXPECT_EQ(doc->runs, runs) << text.toStdString();
    }
}

}  // namespace
}  // namespace tovra::kit
