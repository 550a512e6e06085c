/*
 * Pins the exact bytes of JSON event lines and the way they reach a descriptor. The byte tests
 * compare strings returned by a writer with a set run id and clock, and write nothing. The others
 * send real output through pipes: from four threads at once, from a child process whose
 * environment and descriptors vary, and from nested and long bursts. What is read back is parsed
 * or compared with the expected text.
 */
#include "engine/common/EventWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "base/Process.h"

using namespace tovra::engine;
using tovra::base::Child;
using tovra::base::JsonEscaping;
using tovra::base::RunOptions;
using tovra::base::Stdio;

namespace {

// Descriptor -1 will do because the tests using this writer call line and flatLine, which return
// the text. The clock stands still at 951782400 seconds, which is midnight UTC on the leap day
// 2000-02-29, so the timestamp can be written out in the expected strings.
EventWriter fixedWriter(EventStyle style = {}) {
    return EventWriter(-1, "r_00ff", style, [] { return std::int64_t{951782400}; });
}

// Left without its closing brace: the fields under test follow directly.
const std::string kEnvelope = R"({"v":1,"type":"item","ts":"2000-02-29T00:00:00Z","run":"r_00ff")";

struct LineCase {
    const char* name;
    Fields fields;
    JsonEscaping escaping;
    // What comes after kEnvelope: the fields with their leading comma, then the closing brace and
    // the newline.
    std::string expectedTail;
};

}  // namespace

TEST(EventWriter, WritesExactBytesForEachEscapingPolicy) {
    using J = JsonEscaping;
    const std::vector<LineCase> cases = {
        {"empty", Fields::object(), J::standard, "}\n"},
        {"key order kept",
         {{"z", 1}, {"a", 2}},
         J::standard,
         R"(,"z":1,"a":2})"
         "\n"},
        {"absent optional is null",
         {{"freeBytes", nullptr}},
         J::standard,
         R"(,"freeBytes":null})"
         "\n"},
        {"integers and booleans",
         {{"min", INT64_MIN}, {"max", UINT64_MAX}, {"ok", true}},
         J::standard,
         R"(,"min":-9223372036854775808,"max":18446744073709551615,"ok":true})"
         "\n"},
        {"quotes, backslash, slash",
         {{"p", "a\"b\\c/d"}},
         J::standard,
         R"(,"p":"a\"b\\c/d"})"
         "\n"},
        {"control chars standard",
         {{"p", std::string("\n\r\t\b\f\x01\x1f\x7f", 8)}},
         J::standard,
         ",\"p\":\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\"}\n"},
        {"control chars html-safe",
         {{"p", std::string("\n\r\t\b\f\x01", 6)}},
         J::htmlSafe,
         R"(,"p":"\n\r\t\u0008\u000c\u0001"})"
         "\n"},
        {"html characters",
         {{"p", "<a&b>"}},
         J::htmlSafe,
         R"(,"p":"\u003ca\u0026b\u003e"})"
         "\n"},
        {"slash escaped",
         {{"p", "/a/b<"}},
         J::slashEscaped,
         R"(,"p":"\/a\/b<"})"
         "\n"},
        {"html characters standard",
         {{"p", "<a&b>"}},
         J::standard,
         R"(,"p":"<a&b>"})"
         "\n"},
        {"line separators html-safe",
         {{"p", "a\u2028b\u2029c"}},
         J::htmlSafe,
         R"(,"p":"a\u2028b\u2029c"})"
         "\n"},
        {"non-ascii kept as UTF-8",
         {{"p", "caf\u00e9 \U0001F600"}},
         J::standard,
         ",\"p\":\"caf\u00e9 \U0001F600\"}\n"},
        {"invalid UTF-8 standard",
         {{"p", std::string("a\xff\xc3(b\xed\xa0\x80", 8)}},
         J::standard,
         ",\"p\":\"a\uFFFD\uFFFD(b\uFFFD\uFFFD\uFFFD\",\"pB64\":\"Yf/DKGLtoIA=\"}\n"},
        {"invalid UTF-8 html-safe",
         {{"p", std::string("a\xffz", 3)}},
         J::htmlSafe,
         R"(,"p":"a\ufffdz","pB64":"Yf96"})"
         "\n"},
        {"nested values",
         {{"ids", {1, 2}}, {"o", {{"k", "v"}}}},
         J::standard,
         R"(,"ids":[1,2],"o":{"k":"v"}})"
         "\n"},
    };
    for (const auto& c : cases) {
        // The second style value stays false, as no row here uses the name of an envelope key.
        auto writer = fixedWriter({c.escaping, false});
        EXPECT_EQ(writer.line("item", c.fields), kEnvelope + c.expectedTail) << c.name;
    }
}

// A line written from a field list is the line of an object holding the same fields, byte for
// byte, under every escaping policy, whether or not fields may stand in for envelope keys.
TEST(EventWriter, FieldListLineIsTheObjectsLine) {
    // The length 3 keeps the zero byte and the b after it in the string. The cases below hold
    // views of both strings, so these must outlive them.
    const std::string nul("a\0b", 3), invalid("x\xff\xc3(\xed\xa0\x80", 7);
    const std::vector<std::vector<Field>> cases = {
        {},
        {{"path", "/a/b c\"d\\e"}, {"depth", std::int64_t{-7}}},
        {{"name", std::string_view(nul)}, {"ctl", "\n\r\t\b\f\x01\x1f\x7f"}},
        {{"u", "caf\u00e9 \U0001F600 a\u2028b\u2029"}, {"bad", std::string_view(invalid)}},
        {{"html", "<a&b>/"}, {"min", std::int64_t{INT64_MIN}}, {"max", std::int64_t{INT64_MAX}}},
        {{"parent", nullptr}, {"isDir", true}, {"provisional", false}},
        {{"x", std::int64_t{1}}, {"run", "r_abc"}, {"ts", nullptr}, {"type", "other"}},
        {{"", ""}, {"\u043a\u043b\u044e\u0447<", "\""}},
    };
    auto asObject = [](const std::vector<Field>& fields) {
        Fields o = Fields::object();
        for (const Field& f : fields) {
            // The visitor receives each value in its own type, so numbers, booleans and null enter
            // the object as such and not as text.
            std::visit(
                [&](const auto& v) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
                        o[std::string(f.key)] = std::string(v);
                    else
                        o[std::string(f.key)] = v;
                },
                f.value);
        }
        return o;
    };
    for (auto escaping :
         {JsonEscaping::standard, JsonEscaping::slashEscaped, JsonEscaping::htmlSafe}) {
        // This matters for the row that reuses run, ts and type, where the two settings treat the
        // envelope keys differently.
        for (bool replace : {false, true}) {
            auto writer = fixedWriter({escaping, replace});
            for (std::size_t i = 0; i < cases.size(); ++i) {
                EXPECT_EQ(writer.flatLine("item", cases[i]),
                          writer.line("item", asObject(cases[i])))
                    << "case " << i << ", escaping " << static_cast<int>(escaping) << ", replace "
                    << replace;
            }
        }
    }
}

// With true the field's run takes over the envelope's value and its place, ahead of x. With false
// the key appears twice in the line, the envelope's value first and the field's among the other
// fields.
TEST(EventWriter, EnvelopeKeysInFieldsReplaceOrRepeat) {
    Fields fields = {{"run", "r_abc"}, {"x", 1}};
    EXPECT_EQ(fixedWriter({JsonEscaping::standard, true}).line("item", fields),
              R"({"v":1,"type":"item","ts":"2000-02-29T00:00:00Z","run":"r_abc","x":1})"
              "\n");
    EXPECT_EQ(fixedWriter({JsonEscaping::standard, false}).line("item", fields),
              kEnvelope + R"(,"run":"r_abc","x":1})"
                          "\n");
}

TEST(EventWriter, RunIdThatIsNotPlainIsEscaped) {
    // The quote in the run id must come out escaped, or the line would not be valid JSON. A clock
    // at 0 gives the first second of 1970.
    EventWriter writer(-1, "r_\"x", {}, [] { return std::int64_t{0}; });
    EXPECT_EQ(writer.line("a", Fields::object()),
              R"({"v":1,"type":"a","ts":"1970-01-01T00:00:00Z","run":"r_\"x"})"
              "\n");
}

TEST(EventWriter, ConcurrentEmitsNeverInterleave) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    // The padding alone is 2000 times 300 bytes, about 600 kB, more than a pipe holds by default,
    // so it has to be drained while the writers run or they would block.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            received.append(buf, n);
    });
    {
        EventWriter writer(fds[1], "r_1");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    // The padding letter follows the thread number: thread 2 writes 300 times c. A
                    // line mixed from two threads would fail to parse or show a letter that does
                    // not fit its t.
                    writer.emit("item", {{"t", t}, {"pad", std::string(300, 'a' + t)}});
                }
            });
        }
        for (auto& th : threads)
            th.join();
    }
    ::close(fds[1]);
    // The reader's loop ends when the write end is closed, as just above; joining before that
    // would wait forever.
    reader.join();
    ::close(fds[0]);

    std::istringstream lines(received);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        auto j = nlohmann::json::parse(line);  // throws on a torn line
        char expected = static_cast<char>('a' + j["t"].get<int>());
        EXPECT_EQ(j["pad"].get<std::string>(), std::string(300, expected));
        ++count;
    }
    // Four threads with 500 lines each: none lost, none doubled.
    EXPECT_EQ(count, 2000);
}

// The environment decides where a tool's events go; checked with a real child process.
TEST(EventWriter, RoutesToFd3OnlyWhenAnnouncedAndOpen) {
    struct Case {
        const char* name;
        const char* ready;  // TOVRA_EVENTS_FD_READY, nullptr = unset
        bool passFd3;
        bool expectOnFd3;
    };
    // The event goes to descriptor 3 when the variable is exactly "1" and the descriptor is open.
    // In the other rows it must fall back to standard output.
    const Case cases[] = {
        {"announced and open", "1", true, true}, {"announced but closed", "1", false, false},
        {"true is not 1", "true", true, false},  {"01 is not 1", "01", true, false},
        {"unset", nullptr, true, false},
    };
    for (const auto& c : cases) {
        int events[2];
        ASSERT_EQ(::pipe(events), 0);
        RunOptions opts;
        opts.spawn.argv = {TOVRA_EVENTS_PROBE, "emit", "/tmp/x"};
        // The run id set here is looked for in the child's line below.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TOVRA_EVENTS_RUN=r_beef"};
        if (c.ready)
            env.push_back(std::string("TOVRA_EVENTS_FD_READY=") + c.ready);
        opts.spawn.environment = env;
        // The pipe's write end becomes descriptor 3 in the child; without this entry the child has
        // no such descriptor open.
        if (c.passFd3)
            opts.spawn.passFds[events[1]] = 3;
        auto result = tovra::base::runProcess(opts);
        ::close(events[1]);
        // The child has finished and the parent's copy of the write end is closed, so the reads
        // below reach the end of the pipe. With that copy open the last read would block.
        std::string onFd3;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(events[0], buf, sizeof buf)) > 0)
            onFd3.append(buf, n);
        ::close(events[0]);

        ASSERT_TRUE(result) << c.name;
        EXPECT_TRUE(result->status.success()) << c.name << result->err;
        // The line must be in one output and the other must be empty, so an event written to both
        // fails as well.
        const std::string& got = c.expectOnFd3 ? onFd3 : result->out;
        const std::string& other = c.expectOnFd3 ? result->out : onFd3;
        EXPECT_NE(got.find(R"("run":"r_beef","path":"/tmp/x"})"), std::string::npos)
            << c.name << ": " << got;
        EXPECT_EQ(other, "") << c.name;
    }
}

TEST(EventWriter, ABurstHoldsLinesUntilItEndsOrABlockIsFull) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // One thread both writes and reads here. On an empty pipe read now fails instead of waiting,
    // which ends the loop in drain, and drain returns just what has been written up to that
    // moment.
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    // Room for every line below, so the writer never waits for this single-threaded reader.
    ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
    EventWriter w(fds[1], "r_00ff", {}, [] { return std::int64_t{951782400}; });
    auto drain = [&] {
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    };
    auto lines = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    {
        EventWriter::Burst burst(w);
        w.emit("item", {{"i", 1}});
        {
            EventWriter::Burst inner(w);
            w.emit("item", {{"i", 2}});
        }
        EXPECT_EQ(drain(), "") << "the inner burst's end must not write the outer one's lines";
    }
    // line returns the text without writing it, and with the clock standing still it gives the
    // same bytes as emit did, so the writer itself supplies the expected output.
    EXPECT_EQ(drain(), w.line("item", {{"i", 1}}) + w.line("item", {{"i", 2}}));

    // A long burst goes out in blocks of whole lines while it lasts, the rest when it ends.
    std::string all;
    {
        EventWriter::Burst burst(w);
        // A line takes at most 74 bytes, so 3000 of them come to about 222 kB: enough to fill
        // blocks during the burst, and well within the 1 MiB asked for the pipe.
        for (int i = 0; i < 3000; ++i)
            w.emit("item", {{"i", i}});
        // Read while the burst is still open: some lines must be out by now, but not all, and the
        // last byte must be a newline because a block does not end inside a line.
        all = drain();
        EXPECT_GT(lines(all), 0u);
        EXPECT_LT(lines(all), 3000u);
        EXPECT_EQ(all.back(), '\n');
    }
    // The burst has ended, so its remaining lines are in the pipe.
    all += drain();
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        expected += w.line("item", {{"i", i}});
    // The two parts joined must equal the 3000 lines in order, which shows that nothing is lost,
    // repeated or moved where one block ends and the next begins.
    EXPECT_EQ(all, expected);

    w.emit("item", {{"i", 7}});
    EXPECT_EQ(drain(), w.line("item", {{"i", 7}})) << "after a burst, lines go out at once";
    ::close(fds[0]);
    ::close(fds[1]);
}
