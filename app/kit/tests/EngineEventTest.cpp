/*
 * Checks how engine events are read from single lines of JSON and written back. E::decode gives
 * the run and a typed event or nothing, E::decodeInto appends to a batch the caller owns, and
 * toJson writes the payload alone, without the envelope. Most lines are built by line() from
 * ready-made payload keys, and those key strings have counterparts in minimalItem() and
 * minimalBattery(); a change to one side needs the same change on the other. Tables cover the
 * lines to drop and the lines to read, and the last tests cover events as values and the way from
 * record to text and back.
 */
#include "app/kit/engine/EngineEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tovra::kit {
namespace {

using E = EngineEvent;

// The envelope of version 1 around some payload keys.
std::string line(const std::string& type, const std::string& keys) {
    // Nothing is escaped here: `keys` must be finished JSON members without the outer braces,
    // which also lets the tests pass in broken ones. The run written here is the one that
    // ReadsEveryCaseByItsRules looks for.
    std::string out =
        R"({"v":1,"type":")" + type + R"(","run":"r_0123456789ab","ts":"2026-01-01T00:00:00Z")";
    // Without this test an empty payload would leave a comma before the closing brace, and the
    // line would be dropped for its syntax instead of for what the case is about.
    if (!keys.empty())
        out += "," + keys;
    return out + "}";
}

// The record that kItemKeys must decode to. Optional fields are left unset, so a test can add one
// key to the text and set the one matching field here.
E::Item minimalItem() {
    E::Item item;
    item.section = "caches";
    item.id = "a";
    item.label = "A";
    item.sizeKnown = true;
    item.count = 3;
    item.selectedByDefault = true;
    item.selectable = true;
    item.provisional = false;
    item.risk = "safe";
    return item;
}
// Kept without braces so that a test can append optional keys. The order matters: the writing test
// compares toJson(minimalItem()) with this text character by character.
const std::string kItemKeys =
    R"("section":"caches","id":"a","label":"A","sizeKnown":true,"count":3,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")";

const std::string kSummaryKeys =
    R"("bytes":10,"items":2,"skipped":0,"failed":0,"partial":false,"cancelled":false)";

// Leaves out level, temperature, keys and optimizedCharging, which a battery line may lack.
const std::string kBatteryKeys =
    R"("charging":true,"adapter":true,"mode":"normal","sail":5,"supported":true,"canLimit":true,"canCutAdapter":false,"helper":"enabled")";

// Counterpart of kBatteryKeys; the cases copy it and change the fields their extra keys describe.
E::Battery minimalBattery() {
    E::Battery b;
    b.charging = true;
    b.adapter = true;
    b.mode = "normal";
    b.sail = 5;
    b.supported = true;
    b.canLimit = true;
    b.canCutAdapter = false;
    b.helper = "enabled";
    return b;
}

// `text` is the complete line; `name` goes into the failure message, as many of the texts look
// alike.
struct DropCase {
    const char* name;
    std::string text;
};

// Each dropped line has a near twin that reads in a later test: version 1.5 fails but 1.0 counts
// as 1, a count of 3.5 fails but 1.0 is a whole number, and 300 nested arrays under an unfamiliar
// key fail where 200 are skipped.
TEST(EngineEventDecode, DropsLinesThatAreNotVersionOneEventsWithReadablePayloads) {
    // The rows go from the envelope through payload types to JSON grammar. A count of
    // 9223372036854775808 is one more than a signed 64-bit integer holds, and 1e19 is beyond it
    // too; such numbers drop the line rather than being clamped. An optional key of the wrong type
    // drops it as well, although null would count as absent.
    const DropCase cases[] = {
        {"empty line", ""},
        {"JSON array", "[1,2]"},
        {"JSON string", R"("hint")"},
        {"not JSON", "progress 50%"},
        {"version as string", R"({"v":"1","type":"hint","run":"r","section":"s","text":"t"})"},
        {"version 2", R"({"v":2,"type":"hint","run":"r","section":"s","text":"t"})"},
        {"version 0", R"({"v":0,"type":"hint","run":"r","section":"s","text":"t"})"},
        {"version 1.5", R"({"v":1.5,"type":"hint","run":"r","section":"s","text":"t"})"},
        {"no version", R"({"type":"hint","run":"r","section":"s","text":"t"})"},
        {"no run", R"({"v":1,"type":"hint","section":"s","text":"t"})"},
        {"run null", R"({"v":1,"type":"hint","run":null,"section":"s","text":"t"})"},
        {"type not a string", R"({"v":1,"type":7,"run":"r"})"},
        {"item with envelope only", line("item", "")},
        {"item count 3.5",
         line(
             "item",
             R"("section":"caches","id":"a","label":"A","sizeKnown":true,"count":3.5,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")")},
        {"item count 2^63",
         line(
             "item",
             R"("section":"caches","id":"a","label":"A","sizeKnown":true,"count":9223372036854775808,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")")},
        {"item bytes 1e19", line("item", kItemKeys + R"(,"bytes":1e19)")},
        {"item bytes as string", line("item", kItemKeys + R"(,"bytes":"12")")},
        {"item optional bool as number", line("item", kItemKeys + R"(,"recent":1)")},
        {"item without count",
         line(
             "item",
             R"("section":"caches","id":"a","label":"A","sizeKnown":true,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")")},
        {"summary without cancelled",
         line("summary", R"("bytes":10,"items":2,"skipped":0,"failed":0,"partial":false)")},
        {"need without detail", line("need", R"("kind":"close_app","id":"1")")},
        {"progress done as string", line("progress", R"("section":"s","done":"5")")},
        {"battery keys half", line("battery", kBatteryKeys + R"(,"keys":{"charging":"chte"})")},
        {"battery keys not an object",
         line("battery", kBatteryKeys + R"(,"keys":["chte","chie"])")},
        {"battery without sail",
         line(
             "battery",
             R"("charging":true,"adapter":true,"mode":"normal","supported":true,"canLimit":true,"canCutAdapter":false,"helper":"enabled")")},
        {"battery level 80.5", line("battery", kBatteryKeys + R"(,"level":80.5)")},
        {"start without arch",
         line("start",
              R"("command":"clean","dryRun":true,"platform":"linux","engineVersion":"1.0")")},
        {"trailing garbage", line("section_end", R"("id":"s")") + " x"},
        {"two objects", line("section_end", R"("id":"s")") + line("section_end", R"("id":"s")")},
        {"unterminated", R"({"v":1,"type":"section_end","run":"r","id":"s")"},
        {"raw control character in a string",
         "{\"v\":1,\"type\":\"section_end\",\"run\":\"r\",\"id\":\"a\tb\"}"},
        {"raw control character deep in a long string",
         line("section_end", "\"id\":\"/home/user/Projects/some folder/\x01/file name\"")},
        {"lone surrogate escape", line("section_end", R"("id":"\ud800")")},
        {"bad escape", line("section_end", R"("id":"\x41")")},
        {"leading zero", line("section_end", R"("id":"s","n":01)")},
        {"trailing comma", R"({"v":1,"type":"section_end","run":"r","id":"s",})"},
        {"single quotes", R"({'v':1})"},
        {"nesting beyond the limit",
         line("item", kItemKeys + R"(,"deep":)" + std::string(300, '[') + std::string(300, ']'))},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(E::decode(c.text).has_value()) << c.name << ": " << c.text;
    }
}

TEST(EngineEventDecode, DecodeIntoAppendsWhatReadsAndLeavesTheRestOut) {
    // The events are built in the batch: a line whose payload fails half way must not leave a
    // half-read event behind, and a good line after it lands right after the last good one.
    const std::string lines[] = {
        line("section_end", R"("id":"one")"),
        line("item", kItemKeys + R"(,"bytes":"12")"),
        line("summary", R"("bytes":10,"items":2)"),
        "not json",
        line("novel", ""),
        line("section_end", R"("id":"two")"),
    };
    // `expected` is filled through decode alone, so the two entry points are checked against each
    // other; the literal list at the end then fixes the result itself.
    std::vector<E> batch;
    std::vector<E> expected;
    for (const std::string& l : lines) {
        const bool read = E::decodeInto(l, batch);
        auto decoded = E::decode(l);
        EXPECT_EQ(read, decoded.has_value()) << l;
        if (decoded)
            expected.push_back(decoded->event);
    }
    EXPECT_EQ(batch, expected);
    // Three of the six lines remain. The type "novel" counts as read and keeps its place, since an
    // unfamiliar type gives an Unknown event and not a failure.
    EXPECT_EQ(batch, (std::vector<E>{E{E::SectionEnd{"one"}}, E{E::Unknown{"novel"}},
                                     E{E::SectionEnd{"two"}}}));
}

TEST(EngineEventDecode, AnEscapedKeyReadsAsItsPlainSpellingHoweverManyKeysFollow) {
    // Plain keys are read in place; one spelled with escapes is copied, and must survive the
    // reader's lists growing under it (more keys than any line before).
    std::string keys = R"("\u0069d":"x")";
    for (int i = 0; i < 500; ++i)
        keys += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    auto decoded = E::decode(line("section_end", keys));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->event, E{E::SectionEnd{"x"}});
}

TEST(EngineEventDecode, AStringReadsTheSameWhereverInItItsEscapeOrControlByteFalls) {
    // Plain text is stepped over many bytes at a time: what ends a step must be found at every
    // place within a step and across two of them, and nothing else may end one.
    struct Mark {
        const char* name;
        std::string wire;  // as written in the line
        std::string text;  // as read, when the line reads
        // False means that the whole line must be dropped, in which case `text` is not looked at.
        bool reads = true;
    };
    const Mark marks[] = {
        {"escaped quote", R"(\")", "\"", true},
        {"escaped backslash", R"(\\)", "\\", true},
        {"unicode escape", R"(\u00e9)", "\u00e9", true},
        {"two-byte letter", "\u00e9", "\u00e9", true},
        {"delete, not a control character", "\x7f", "\x7f", true},
        {"space, the first plain byte", " ", " ", true},
        {"unit separator, the last control byte", "\x1f", "", false},
        {"raw tab", "\t", "", false},
    };
    for (const Mark& m : marks) {
        // A length of n gives n + 1 places, so lengths 0 to 40 make 861 strings for each mark. At
        // length 2 and place 1 the string is "a", the mark, "b".
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                // Different letters before and after the mark show up text that was joined in the
                // wrong order or cut at the wrong place.
                const std::string before(at, 'a'), after(length - at, 'b');
                const auto decoded =
                    E::decode(line("section_end", "\"id\":\"" + before + m.wire + after + "\""));
                if (!m.reads) {
                    EXPECT_FALSE(decoded.has_value()) << m.name << " at " << at << " of " << length;
                    continue;
                }
                ASSERT_TRUE(decoded.has_value()) << m.name << " at " << at << " of " << length;
                EXPECT_EQ(decoded->event, E{E::SectionEnd{before + m.text + after}})
                    << m.name << " at " << at << " of " << length;
            }
        }
    }
}

// `expected` covers the event alone; the run is checked separately in the loop.
struct DecodeCase {
    const char* name;
    std::string text;
    E expected;
};

TEST(EngineEventDecode, ReadsEveryCaseByItsRules) {
    E::Item withCount1 = minimalItem();
    withCount1.count = 1;
    // A size of 0 is a value and not the same as no size, and it is kept even when sizeKnown is
    // false.
    E::Item zeroUnknown = minimalItem();
    zeroUnknown.bytes = 0;
    zeroUnknown.sizeKnown = false;
    // Both ends of the 64-bit range must come through exactly. Reading them by way of a double
    // would round 9223372036854775807 up to 9223372036854775808.
    E::Item extremes = minimalItem();
    extremes.bytes = INT64_MIN;
    extremes.appBytes = INT64_MAX;
    E::Item unicode = minimalItem();
    unicode.label = "caf\xC3\xA9 \xF0\x9F\x98\x80 a/b \xE2\x80\xA8 \xC2\x85 \"q\"";
    // The single invalid byte FF is replaced by the three bytes of U+FFFD, and the rest of the
    // line is kept.
    E::Item repaired = minimalItem();
    repaired.label = "bad \xEF\xBF\xBD byte";
    E::Item protectedItem = minimalItem();
    // `protected` is a C++ keyword, hence the underscore; the JSON key has none.
    protectedItem.protected_ = true;

    // Unchanged on purpose: null for "keys" and "optimizedCharging" must read like leaving them
    // out.
    E::Battery batteryNoKeys = minimalBattery();
    E::Battery batteryWarm = minimalBattery();
    // The line says 31 without a fraction, which has to be accepted for a floating-point field.
    // The unfamiliar mode word is kept as it stands.
    batteryWarm.temperature = 31.0;
    batteryWarm.mode = "sail-away";
    batteryWarm.keys = E::Battery::Keys{"chte", "none"};
    // 1e-400 is below the smallest double, about 4.9e-324, and becomes 0. The field must still be
    // present, so this differs from a battery without a temperature.
    E::Battery batteryZero = minimalBattery();
    batteryZero.temperature = 0.0;
    // 1e400 is above the largest double, about 1.8e308, and reads as infinity. An integer out of
    // range drops its line; a temperature out of range does not.
    E::Battery batteryHuge = minimalBattery();
    batteryHuge.temperature = HUGE_VAL;

    E::Summary summary{10, 2, 0, 0, std::nullopt, std::nullopt, false, false, {}, {}, {}};

    // The expected events list their fields by position, with {} or nullopt for an absent one, so
    // reordering or inserting fields in an event means going through these rows. Type words match
    // exactly: "sectionEnd", "Start" and even the empty word give Unknown, whose payload is not
    // checked.
    const DecodeCase cases[] = {
        {"hint without action", line("hint", R"("section":"s","text":"t")"),
         E{E::Hint{"s", "t", std::nullopt}}},
        {"without ts", R"({"v":1,"type":"hint","run":"r","section":"s","text":"t"})",
         E{E::Hint{"s", "t", std::nullopt}}},
        {"version 1.0 counts as 1", R"({"v":1.0,"type":"hint","run":"r","section":"s","text":"t"})",
         E{E::Hint{"s", "t", std::nullopt}}},
        {"section_end", line("section_end", R"("id":"nowhere")"), E{E::SectionEnd{"nowhere"}}},
        // Long plain runs are skipped by the word; what stops them must still be read.
        {"section_end with escapes after long runs",
         line("section_end", R"("id":"/home/user/Projects/\"q\"/caf\u00e9 Documents/\\x")"),
         E{E::SectionEnd{"/home/user/Projects/\"q\"/caf\xC3\xA9 Documents/\\x"}}},
        {"camel-case word is unknown", line("sectionEnd", R"("id":"s")"),
         E{E::Unknown{"sectionEnd"}}},
        {"capitalised word is unknown", line("Start", ""), E{E::Unknown{"Start"}}},
        {"empty word is unknown", line("", ""), E{E::Unknown{""}}},
        {"unknown ignores payload types", line("future", R"("count":"x","bytes":true)"),
         E{E::Unknown{"future"}}},
        {"item with required keys only", line("item", kItemKeys), E{minimalItem()}},
        {"item count 1.0",
         line(
             "item",
             R"("section":"caches","id":"a","label":"A","sizeKnown":true,"count":1.0,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")"),
         E{withCount1}},
        {"item bytes null", line("item", kItemKeys + R"(,"bytes":null)"), E{minimalItem()}},
        {"item bytes 0 size unknown",
         line(
             "item",
             R"("section":"caches","id":"a","label":"A","sizeKnown":false,"bytes":0,"count":3,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")"),
         E{zeroUnknown}},
        {"item 64-bit extremes",
         line("item",
              kItemKeys + R"(,"bytes":-9223372036854775808,"appBytes":9223372036854775807)"),
         E{extremes}},
        {"item escapes and separators stay in the string",
         line(
             "item",
             R"("section":"caches","id":"a","label":"caf\u00e9 \ud83d\ude00 a\/b )"
             "\xE2\x80\xA8 \xC2\x85"
             R"( \"q\"","sizeKnown":true,"count":3,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")"),
         E{unicode}},
        {"invalid UTF-8 becomes U+FFFD",
         line(
             "item",
             R"("section":"caches","id":"a","label":"bad )"
             "\xFF"
             R"( byte","sizeKnown":true,"count":3,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe")"),
         E{repaired}},
        {"item key protected", line("item", kItemKeys + R"(,"protected":true)"), E{protectedItem}},
        {"extra array and object keys are ignored",
         line("item", kItemKeys + R"(,"tags":[1,{"a":[]}],"meta":{"x":{"y":1}})"),
         E{minimalItem()}},
        {"deep but bounded nesting is skipped",
         line("item", kItemKeys + R"(,"deep":)" + std::string(200, '[') + std::string(200, ']')),
         E{minimalItem()}},
        {"env without full disk access", line("env", R"("admin":"cached","whitelistCount":0)"),
         E{E::Env{std::nullopt, "cached", 0}}},
        {"entry with unknown size",
         line(
             "entry",
             R"("list":"tree","path":"/a","name":"a","depth":0,"bytes":null,"state":"unavailable","isDir":true,"provisional":false)"),
         E{E::Entry{"tree", "/a", "a", {}, 0, {}, "unavailable", true, false, {}, {}, {}, {}, {}}}},
        {"summary with null free space",
         line("summary", kSummaryKeys + R"(,"freeBefore":null,"freeAfter":null)"), E{summary}},
        {"error with message only", line("error", R"("message":"boom")"),
         E{E::Error{{std::nullopt, "boom", std::nullopt}}}},
        {"fatal warning stays a warning", line("warning", R"("message":"m","fatal":true)"),
         E{E::Warning{{std::nullopt, "m", true}}}},
        {"removed elsewhere", line("removed", R"("section":"s","path":"/p","to":"void")"),
         E{E::Removed{"s", "/p", std::nullopt, "void"}}},
        {"progress without total", line("progress", R"("section":"s","done":5)"),
         E{E::Progress{"s", 5, {}, {}, {}, {}}}},
        {"need", line("need", R"("kind":"close_app","id":"7","detail":"Safari")"),
         E{E::Need{"close_app", "7", "Safari"}}},
        {"task", line("task", R"("id":"dns","title":"Flush DNS","state":"applied")"),
         E{E::TaskResult{"dns", "Flush DNS", "applied", std::nullopt}}},
        {"battery with null keys and optimized charging",
         line("battery", kBatteryKeys + R"(,"keys":null,"optimizedCharging":null)"),
         E{batteryNoKeys}},
        {"battery whole temperature and other mode",
         line(
             "battery",
             R"("charging":true,"adapter":true,"mode":"sail-away","sail":5,"supported":true,"canLimit":true,"canCutAdapter":false,"helper":"enabled","temperature":31,"keys":{"charging":"chte","adapter":"none"})"),
         E{batteryWarm}},
        {"battery temperature below the smallest double",
         line("battery", kBatteryKeys + R"(,"temperature":1e-400)"), E{batteryZero}},
        {"battery temperature below the smallest double, long form",
         line("battery", kBatteryKeys + R"(,"temperature":0.)" + std::string(400, '0') + "1"),
         E{batteryZero}},
        {"battery temperature beyond the largest double",
         line("battery", kBatteryKeys + R"(,"temperature":1e400)"), E{batteryHuge}},
    };
    for (const auto& c : cases) {
        auto decoded = E::decode(c.text);
        // Has to stop the test, since the next lines dereference the result.
        ASSERT_TRUE(decoded.has_value()) << c.name << ": " << c.text;
        EXPECT_EQ(decoded->event, c.expected) << c.name;
        // Rows built by line() carry the long run, those written out by hand carry "r"; the text
        // itself tells which to expect.
        EXPECT_EQ(decoded->run,
                  c.text.find("r_0123456789ab") != std::string::npos ? "r_0123456789ab" : "r")
            << c.name;
    }
}

// A text's exact twin gives the field its bytes, wherever in the line it stands; one that is not
// base64, or that stands for no text, drops the line rather than acting on a guess.
TEST(EngineEventDecode, ExactTwinsGiveTextsTheirBytes) {
    // "/h/raw\xe9 name.txt" in base64.
    const std::string twin = R"("pathB64":"L2gvcmF36SBuYW1lLnR4dA==")";
    // The byte E9 on its own is not valid UTF-8, so the readable text can only show U+FFFD, and
    // the twin is what carries the byte.
    const std::string text = R"("path":"/h/raw\uFFFD name.txt")";
    // Both orders are tried because the twin may come before the text it replaces.
    for (const std::string& keys : {text + "," + twin, twin + "," + text}) {
        auto d = E::decode(line("removed", R"("section":"trash","to":"deleted",)" + keys));
        ASSERT_TRUE(d) << keys;
        EXPECT_EQ(d->event.get<E::Removed>()->path, "/h/raw\xe9 name.txt");
    }
    auto item = E::decode(line("item", kItemKeys + "," + text + "," + twin));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->event.get<E::Item>()->path, std::optional<std::string>("/h/raw\xe9 name.txt"));
    // A literal U+FFFD with no twin is that character.
    auto literal = E::decode(line("removed", R"("section":"trash","to":"deleted",)" + text));
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->event.get<E::Removed>()->path, "/h/raw\xef\xbf\xbd name.txt");
    for (const std::string& bad : {text + R"(,"pathB64":"not base64")", text + R"(,"pathB64":7)"})
        EXPECT_FALSE(E::decode(line("removed", R"("section":"trash","to":"deleted",)" + bad)))
            << bad;
    // An item reads without a path, so it is the twin standing alone that drops this line.
    EXPECT_FALSE(E::decode(line("item", kItemKeys + "," + twin)));
}

TEST(EngineEventDecode, WarningAndErrorWithTheSameKeysAreDifferentEvents) {
    auto warning = E::decode(line("warning", R"("section":"s","message":"m")"));
    auto error = E::decode(line("error", R"("section":"s","message":"m")"));
    ASSERT_TRUE(warning && error);
    // get returns a null pointer when the event holds another type, so these checks must come
    // before the dereferences below.
    ASSERT_NE(warning->event.get<E::Warning>(), nullptr);
    ASSERT_NE(error->event.get<E::Error>(), nullptr);
    // Compared through their common base the two are equal, so the inequality below can only come
    // from the kind of event.
    EXPECT_EQ(static_cast<const E::Message&>(*warning->event.get<E::Warning>()),
              static_cast<const E::Message&>(*error->event.get<E::Error>()));
    EXPECT_NE(warning->event, error->event);
}

TEST(EngineEventDecode, BatteriesDifferingOnlyInTemperatureAreNotEqual) {
    // The values 31.2 and 31.3 are compared without tolerance, while the same digits read twice
    // must give equal events.
    auto a = E::decode(line("battery", kBatteryKeys + R"(,"temperature":31.2)"));
    auto b = E::decode(line("battery", kBatteryKeys + R"(,"temperature":31.3)"));
    auto c = E::decode(line("battery", kBatteryKeys + R"(,"temperature":31.2)"));
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a->event, b->event);
    EXPECT_EQ(a->event, c->event);
}

// An item event copies, assigns and compares as a value, the texts it keeps on the heap too: a
// copy's texts are its own.
TEST(EngineEventValue, AnItemEventCopiesAndComparesItsItem) {
    E::Item item = minimalItem();
    item.note = "a note";
    E original{item};
    E copy = original;
    ASSERT_NE(copy.get<E::Item>(), nullptr);
    // Different addresses show that the copy has an item of its own; the edits below then check
    // that the original stays as it was.
    EXPECT_NE(copy.get<E::Item>(), original.get<E::Item>());
    EXPECT_EQ(copy, original);
    copy.get<E::Item>()->label = "changed";
    EXPECT_EQ(original.get<E::Item>()->label, minimalItem().label);
    EXPECT_NE(copy, original);
    // Assigns over an event that already holds a changed item, which must be replaced completely.
    copy = original;
    EXPECT_EQ(copy, original);
    *copy.get<E::Item>()->note += " changed";
    EXPECT_EQ(original.get<E::Item>()->note, "a note");
    EXPECT_NE(copy, original);
    copy.get<E::Item>()->note = std::nullopt;
    EXPECT_NE(copy, original) << "absent and present differ";
    // The field is passed from one item to another and then read into a std::optional, so its own
    // type has to support both, along with value_or.
    copy.get<E::Item>()->note = original.get<E::Item>()->note;
    EXPECT_EQ(copy, original);
    const std::optional<std::string> read = copy.get<E::Item>()->note;
    EXPECT_EQ(read, std::optional<std::string>("a note"));
    EXPECT_EQ(copy.get<E::Item>()->kind.value_or("none"), "none");
    E moved = std::move(copy);
    EXPECT_EQ(moved, original);
    EXPECT_EQ(moved.get<E::Entry>(), nullptr);
    // Checked when compiling: giving Item or another event type many more inline fields can break
    // the build here. The bounds are relative to Entry, so a change to Entry moves them.
    static_assert(sizeof(E::Item) < 2 * sizeof(E::Entry), "an item is held in its event");
    static_assert(sizeof(E) < 2 * sizeof(E::Entry), "events that wait in batches stay small");
}

TEST(EngineEventWrite, LeavesAbsentOptionalsOutAndKeepsDeclarationOrder) {
    // The absent action is left out altogether and not written as null.
    EXPECT_EQ(toJson(E::Hint{"s", "t", std::nullopt}), R"({"section":"s","text":"t"})");
    EXPECT_EQ(toJson(minimalItem()), "{" + kItemKeys + "}");
    E::Battery b = minimalBattery();
    b.temperature = 30.5;
    b.keys = E::Battery::Keys{"chte", "chie"};
    // temperature lands between adapter and mode, and keys before helper, although the test set
    // both last; the order comes from the record and not from the assignments.
    EXPECT_EQ(toJson(b),
              R"({"charging":true,"adapter":true,"temperature":30.5,"mode":"normal","sail":5,)"
              R"("supported":true,"canLimit":true,"canCutAdapter":false,)"
              R"("keys":{"charging":"chte","adapter":"chie"},"helper":"enabled"})");
}

// Writing then reading a record gives it back, for records with every field filled.
TEST(EngineEventWrite, RoundTripsThroughTheDecoder) {
    // substr(1) removes the record's opening brace so that its members continue the envelope, and
    // its closing brace ends the line: {"a":1} becomes {"v":1,"type":"item","run":"r","a":1}. The
    // record needs at least one member, or a comma would stand before the brace.
    auto wrap = [](const std::string& type, const std::string& record) {
        return R"({"v":1,"type":")" + type + R"(","run":"r",)" + record.substr(1);
    };
    E::Item item = minimalItem();
    // The quotes and the newline, like the tab in the description below, must be escaped by the
    // writer, as the decoder drops lines with raw control characters.
    item.path = "/home/a/.cache/x \"y\"\n";
    item.bytes = 42;
    item.source = "s";
    item.ageDays = 3;
    // An optional set to false must come back as present and false, not as absent.
    item.recent = false;
    item.protected_ = false;
    item.width = 640;
    item.height = 480;
    item.similarity = 97;
    item.tovraCommand = true;
    item.description = "d\te";
    item.rows = 12;
    auto decodedItem = E::decode(wrap("item", toJson(item)));
    ASSERT_TRUE(decodedItem);
    EXPECT_EQ(decodedItem->event, E{item});

    // Not valid UTF-8, so the writer puts U+FFFD into "path" and adds "pathB64" right after it.
    // The decoder takes the bytes from the twin, and the item compares equal again.
    item.path = "/h/raw\xe9 name.txt";
    const std::string exact = toJson(item);
    EXPECT_NE(exact.find("\"path\":\"/h/raw\xef\xbf\xbd name.txt\",\"pathB64\":"),
              std::string::npos);
    auto decodedExact = E::decode(wrap("item", exact));
    ASSERT_TRUE(decodedExact);
    EXPECT_EQ(decodedExact->event, E{item});

    E::Battery b = minimalBattery();
    b.level = 80;
    // 31.4 has no exact binary form, so the writer must put out enough digits to read back as the
    // very same double.
    b.temperature = 31.4;
    b.keys = E::Battery::Keys{"ch0b", "ch0i"};
    b.optimizedCharging = true;
    auto decodedBattery = E::decode(wrap("battery", toJson(b)));
    ASSERT_TRUE(decodedBattery);
    EXPECT_EQ(decodedBattery->event, E{b});

    // The numbers 1 to 8 all differ, so two fields exchanged on the way out or back would make the
    // comparison fail.
    E::Summary s{1, 2, 3, 4, 5, 6, true, true, std::string("/p.json"), 7, 8};
    auto decodedSummary = E::decode(wrap("summary", toJson(s)));
    ASSERT_TRUE(decodedSummary);
    EXPECT_EQ(decodedSummary->event, E{s});
}

}  // namespace
}  // namespace tovra::kit
