// The small pieces around a run: line cutting, UTF-8 repair, the error tail, the reply channel
// and the disk-full flag.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <string>
#include <vector>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/ErrorTail.h"
#include "app/kit/engine/LineSplitter.h"

namespace tovra::kit {
namespace {

// One splitter sees all the chunks, so an unfinished line carries over from one read to the next.
// finish hands out a last line that has no line feed.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto collect = [&](std::string_view l) { lines.emplace_back(l); };
    for (const auto& c : chunks)
        splitter.feed(c, collect);
    splitter.finish(collect);
    return lines;
}

TEST(LineSplitter, CutsAtLineFeedOnlyWhateverTheReads) {
    using V = std::vector<std::string>;
    // The CR before a line feed is dropped with it, and empty lines are not reported, so these
    // bytes give two lines, not three.
    EXPECT_EQ(split({"a\r\n\nb\n"}), (V{"a", "b"}));
    EXPECT_EQ(split({"\n\nab", "c", "\nd"}), (V{"abc", "d"}));  // last line without LF
    EXPECT_EQ(split({"a\r", "\nb"}), (V{"a", "b"}));            // CR LF split by a read
    // VT, FF, NEL, U+2028 and U+2029 do not end a line.
    EXPECT_EQ(split({"x\vy\fz \xC2\x85 \xE2\x80\xA8 \xE2\x80", "\xA9\n"}),
              (V{"x\vy\fz \xC2\x85 \xE2\x80\xA8 \xE2\x80\xA9"}));
    EXPECT_EQ(split({"\r\n"}), V{});
}

TEST(ErrorTail, LastLineSkipsEmptyLinesAndAnyLineBreak) {
    // Unlike the splitter above, the tail breaks lines at VT, FF, a lone CR, NEL and U+2028 as
    // well. It then takes the last line that holds any character at all, even a space.
    struct Case {
        std::string text;
        QString expected;
    } cases[] = {
        {"first\nsecond\n\n", "second"},
        {"first\r\nsecond", "second"},
        {"\n\r\n\n", ""},
        {"", ""},
        {"a\xE2\x80\xA8"
         "b\xC2\x85",
         "b"},
        {"error: x\n   \n", "   "},  // spaces are not empty
        {"one\vtwo\fthree\rfour", "four"},
    };
    for (const auto& c : cases) {
        ErrorTail tail;
        tail.append(c.text);
        EXPECT_EQ(tail.lastLine(), c.expected) << c.text;
    }
}

TEST(ErrorTail, KeepsTheLast4000CharactersAndCharactersSplitBetweenReads) {
    ErrorTail tail;
    tail.append(std::string(1000, 'a'));
    // 5001 characters go in and the last 4000 stay: 3999 b's and the line feed, with every a gone.
    tail.append(std::string(4000, 'b') + "\n");
    EXPECT_EQ(tail.text().size(), 4000);
    EXPECT_TRUE(tail.text().startsWith("bbb"));

    // CR LF and a letter with a combining mark count as one character each.
    ErrorTail clusters;
    std::string combining;
    for (int i = 0; i < 4100; ++i)
        combining += "e\xCC\x81";
    clusters.append(combining + "\r\n");
    // The limit counts whole characters, while size counts UTF-16 units. Of 4101 characters the
    // last 4000 stay: 3999 accented letters of two units each, plus CR LF as one character of two
    // units, 8000 in all.
    EXPECT_EQ(clusters.text().size(), 3999 * 2 + 2);

    ErrorTail split;
    // The two bytes of one letter arrive in separate reads, so a lone lead byte must be held back
    // and not replaced at once.
    split.append("disk full: caf\xC3");
    split.append("\xA9\nnext \xE2\x82");
    split.append("\xAC");
    EXPECT_EQ(split.text(), QString::fromUtf8("disk full: caf\xC3\xA9\nnext \xE2\x82\xAC"));

    ErrorTail invalid;
    // A byte that can never be valid UTF-8 becomes U+FFFD, and the text around it is kept.
    invalid.append("bad \xFF byte\n");
    EXPECT_EQ(invalid.lastLine(), QString::fromUtf8("bad \xEF\xBF\xBD byte"));
}

// Owns both ends of a pipe. An end that was handed over or closed is marked -1, so the destructor
// closes only what is still owned and no descriptor is closed twice.
class Pipe {
  public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe() {
        if (fds_[0] >= 0)
            ::close(fds_[0]);
        if (fds_[1] >= 0)
            ::close(fds_[1]);
    }
    int takeWriteEnd() { return std::exchange(fds_[1], -1); }
    void closeReadEnd() { ::close(std::exchange(fds_[0], -1)); }
    // Non-blocking mode lets the loop end when the pipe is merely empty. A blocking read would
    // hang here while the write end is open.
    std::string readAvailable() {
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        std::string out;
        char buf[4096];
        ssize_t r;
        while ((r = ::read(fds_[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(r));
        return out;
    }
    // Blocking again, so read returns 0 only once every write end is closed. An unread byte makes
    // the result false and is consumed.
    bool readEndSeesEof() {
        ::fcntl(fds_[0], F_SETFL, 0);
        char c;
        return ::read(fds_[0], &c, 1) == 0;
    }

  private:
    int fds_[2] = {-1, -1};
};

TEST(EngineReplies, AnswerLinesAreSortedCompactAndEscapeSlashes) {
    // Keys come out in alphabetical order, answer before id, with no spaces and one line feed at
    // the end.
    EXPECT_EQ(EngineReplies::answerLine("42", "skip"), "{\"answer\":\"skip\",\"id\":\"42\"}\n");
    EXPECT_EQ(EngineReplies::answerLine("a/b \"c\"\n\x01", "retry"),
              "{\"answer\":\"retry\",\"id\":\"a\\/b \\\"c\\\"\\n\\u0001\"}\n");
    EXPECT_EQ(EngineReplies::answerLine(QString::fromUtf8("\xC3\xA9"), "skip"),
              "{\"answer\":\"skip\",\"id\":\"\xC3\xA9\"}\n");
}

TEST(EngineReplies, QueuesUntilAttachedThenWritesAtOnceAndClosesOnDetach) {
    Pipe pipe;
    EngineReplies replies;
    replies.answer("1", "retry");
    replies.answer("2", "skip");
    EXPECT_EQ(pipe.readAvailable(), "");
    // From here the replies own the write end. Queued answers go out at once, in the order they
    // were given.
    replies.attach(pipe.takeWriteEnd());
    EXPECT_EQ(pipe.readAvailable(),
              "{\"answer\":\"retry\",\"id\":\"1\"}\n{\"answer\":\"skip\",\"id\":\"2\"}\n");
    replies.answer("3", "skip");
    EXPECT_EQ(pipe.readAvailable(), "{\"answer\":\"skip\",\"id\":\"3\"}\n");
    replies.detach();
    replies.detach();  // a second detach does nothing more
    EXPECT_TRUE(pipe.readEndSeesEof());
    EXPECT_EQ(replies.sent(), (QStringList{"1=retry", "2=skip", "3=skip"}));
}

TEST(EngineReplies, AnEngineThatHasGoneCostsNoSignal) {
    Pipe pipe;
    EngineReplies replies;
    replies.attach(pipe.takeWriteEnd());
    pipe.closeReadEnd();
    replies.answer("9", "skip");  // EPIPE, not SIGPIPE: the test process survives
    // The answer is listed as sent although its write failed, so the list records what was
    // answered, not what arrived.
    EXPECT_EQ(replies.sent(), QStringList{"9=skip"});
}

TEST(EngineDiskSpace, SetOnStatusThreeClearedOnlyByCleaningCommands) {
    EngineDiskSpace flag;
    QSignalSpy changed(&flag, &EngineDiskSpace::changed);
    flag.report("clean", 0);
    EXPECT_EQ(changed.count(), 0);  // already false: nobody is told
    flag.report("analyze", 3);
    EXPECT_TRUE(flag.full());
    for (int status : {0, 1, 2, 130})
        flag.report("analyze", status);
    // Only a clean that ends with status 0 clears the flag; failed or interrupted ones leave it
    // set.
    for (int status : {1, 2, 130})
        flag.report("clean", status);
    // Command names are matched by case, so this success does not count as a clean.
    flag.report("Clean", 0);
    EXPECT_TRUE(flag.full());
    EXPECT_EQ(changed.count(), 1);
    flag.report("optimize", 0);
    EXPECT_FALSE(flag.full());
    // Two signals for the whole test: one when analyze set the flag, one when optimize cleared it.
    // Reports that change nothing send none.
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace tovra::kit
