// The sensors sample reader over the real sensors tool (this machine, and a fake sysfs with
// chips on it) and over the lines that must be refused, each with the key that refused it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/sources/SensorsSnapshot.h"
#include "app/kit/tests/support/RealTool.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using ReadKind = SnapshotReadError::Kind;
using Sn = SensorsSnapshot;

// Checks how one JSON line from the sensors tool becomes a SensorsSnapshot or is refused whole.
// read() gives the sample or an error with its kind and the path of the key at fault; decode()
// takes the same lines but is only asked for a sample or nothing. Handwritten lines cover the
// format first, then the real tool's output goes through the same reader, from this machine and
// from a small sysfs tree built in a temporary directory.
const std::string kEmptyLists =
    R"("temperatures":[],"fans":[],"power":[],"voltage":[],"current":[],"summary":[])";

TEST(SensorsSnapshot, ReadsTheToolsLines) {
    // The tool's own line for a machine that has no sensors.
    const auto bare = Sn::decode(
        R"({"current":[],"fans":[],"platform":"m1","power":[],"summary":[],"temperatures":[],"voltage":[]})");
    ASSERT_TRUE(bare);
    // Whole samples are compared, so this also proves that the empty lists and the absent hottest
    // leave the other fields at their defaults.
    EXPECT_EQ(*bare, (Sn{.platform = "m1"}));

    // The extra keys "x", "note" and "unknown" must be ignored. Fields are found by name: max
    // comes before rpm in the line but last in the Fan.
    const auto s = Sn::read(
        R"({"current":[{"id":"I0","label":"In","value":1.5}],"fans":[{"id":"F0","label":"Left",)"
        R"("max":6000,"min":1200,"rpm":1200,"x":1}],"hottest":{"celsius":45.3,"id":"TC0P"},)"
        R"("power":[],"summary":[],"temperatures":[{"celsius":45.3,"group":"cpu","id":"TC0P",)"
        R"("label":"CPU","note":"n"},{"celsius":40,"group":"cpu","id":"TC0P","label":"CPU"}],)"
        R"("voltage":[],"unknown":{"a":null}})");
    ASSERT_TRUE(s) << s.error().key;
    EXPECT_EQ(s->fans, (std::vector<Sn::Fan>{{"F0", "Left", 1200.0, 1200.0, 6000.0}}));
    EXPECT_EQ(s->hottest, (Sn::Hottest{"TC0P", 45.3}));
    ASSERT_EQ(s->temperatures.size(), 2u);  // equal ids are both kept, in order
    // Written as 40 without a decimal point, which must still be accepted as a number.
    EXPECT_EQ(s->temperatures[1].celsius, 40.0);
    EXPECT_EQ(s->current, (std::vector<Sn::Reading>{{"I0", "In", 1.5}}));
    EXPECT_FALSE(s->platform);

    // For hottest and platform, null and absent mean the same. The six lists have no such freedom:
    // a missing or null one refuses the sample.
    for (const char* nulls : {R"("hottest":null,"platform":null,)", ""}) {
        const auto n = Sn::decode(std::string("{") + nulls + kEmptyLists + "}");
        ASSERT_TRUE(n) << nulls;
        EXPECT_EQ(*n, Sn{});
    }

    // The two readings share an id but differ in celsius, 45.3 and 40, so the swap shows that
    // order counts in the comparison.
    auto swapped = *s;
    std::swap(swapped.temperatures[0], swapped.temperatures[1]);
    EXPECT_NE(swapped, *s);
}

TEST(SensorsSnapshot, RefusesTheWholeSampleNamingTheKey) {
    struct Case {
        std::string line;
        ReadKind kind;
        std::string key;
    };
    const std::string fan = R"({"id":"F0","label":"Fan","rpm":1,"min":0,"max":1})";
    // Pastes its argument in as raw text, so a case can put broken or null elements inside an
    // otherwise valid line.
    auto withFans = [&](const std::string& fans) {
        return R"({"temperatures":[],"fans":[)" + fans +
               R"(],"power":[],"voltage":[],"current":[],"summary":[]})";
    };
    // A line that cannot be read as an object has no key to name, and a leading space is enough
    // for that. A null in place of a required list counts as Missing, but a null element inside a
    // list is WrongType. List elements are named by index from 0, as in fans[1].max.
    const Case cases[] = {
        {"", ReadKind::Malformed, ""},
        {"   ", ReadKind::Malformed, ""},
        {" {" + kEmptyLists + "}", ReadKind::Malformed, ""},
        {R"({"temperatures":[],"fans":[],"power":[],"voltage":[],"current":[]})", ReadKind::Missing,
         "summary"},
        {R"({"temperatures":[],"fans":[],"power":[],"voltage":[],"current":[],"summary":null})",
         ReadKind::Missing, "summary"},
        {R"({"temperatures":{},"fans":[],"power":[],"voltage":[],"current":[],"summary":[]})",
         ReadKind::WrongType, "temperatures"},
        {withFans(R"({"id":"F0","label":"Fan","rpm":"1200","min":0,"max":1})"), ReadKind::WrongType,
         "fans[0].rpm"},
        {withFans(fan + R"(,{"id":"F1","label":"Fan","rpm":1,"min":0})"), ReadKind::Missing,
         "fans[1].max"},
        {withFans(fan + ",null"), ReadKind::WrongType, "fans[1]"},
        {withFans(R"({"id":7,"label":"Fan","rpm":1,"min":0,"max":1})"), ReadKind::WrongType,
         "fans[0].id"},
        {"{" + kEmptyLists + R"(,"hottest":{"id":"T"}})", ReadKind::Missing, "hottest.celsius"},
        {"{" + kEmptyLists + R"(,"platform":1})", ReadKind::WrongType, "platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = Sn::read(c.line);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (SnapshotReadError{c.kind, c.key}));
        EXPECT_FALSE(Sn::decode(c.line));
    }
}

// A sysfs with a processor, an SSD and a fan, as the sensors tool's own tests build it.
fs::path fakeSysfs(const fs::path& root) {
    // Writes one chip directory: a name file plus one file per pair. Each temporary stream closes
    // at the end of its statement, so the files are complete before the tool reads them.
    auto chip = [&](const std::string& n, const std::string& name,
                    std::vector<std::pair<std::string, std::string>> files) {
        const fs::path dir = root / "class/hwmon" / n;
        fs::create_directories(dir);
        std::ofstream(dir / "name") << name << "\n";
        for (auto& [file, text] : files)
            std::ofstream(dir / file) << text << "\n";
    };
    // Temperatures are in thousandths of a degree, so 45000 is 45. temp2 has no label but still
    // has to be reported: two readings here and one from nvme make the three expected below.
    chip("hwmon0", "coretemp",
         {{"temp1_input", "45000"}, {"temp1_label", "Package id 0"}, {"temp2_input", "47000"}});
    chip("hwmon1", "nvme", {{"temp1_input", "38870"}, {"temp1_label", "Composite"}});
    chip("hwmon2", "thinkpad", {{"fan1_input", "2100"}, {"in0_input", "12150"}});
    return root;
}

TEST(SensorsSnapshot, ReadsTheRealToolOnThisMachineAndOnAFakeSysfs) {
    // A build without the tool skips this test instead of failing it.
    if (!testing::realEngineHasTool("tovra-sensors"))
        GTEST_SKIP() << "tovra-sensors is not part of this build";
    base::TempDir home;
    const auto here = testing::runRealEngine({"sensors", "--json"}, home.path());
    ASSERT_EQ(here.exitCode, 0) << here.err;
    const auto mine = Sn::read(here.out);
    // This machine's sensors are unknown, so only acceptance is checked, and the message carries
    // the refused key and the output.
    EXPECT_TRUE(mine) << "refused at " << mine.error().key << "\n" << here.out;

    base::TempDir sys;
    // The variable points the tool at the fake tree, which is built while this map is being filled
    // and so exists before the run.
    const std::map<QString, QString> env{
        {"TOVRA_SYSFS_ROOT", QString::fromStdString(fakeSysfs(sys.path()).string())}};
    const auto fixture = testing::runRealEngine({"sensors", "--json"}, home.path(), env);
    ASSERT_EQ(fixture.exitCode, 0) << fixture.err;
    const auto s = Sn::read(fixture.out);
    ASSERT_TRUE(s) << "refused at " << s.error().key << "\n" << fixture.out;
    ASSERT_EQ(s->temperatures.size(), 3u);
    EXPECT_EQ(s->temperatures[2].group, "storage");
    // The file holds 38870, or 38.87 degrees, which the tool gives to one decimal.
    EXPECT_EQ(s->temperatures[2].celsius, 38.9);
    ASSERT_EQ(s->fans.size(), 1u);
    EXPECT_EQ(s->fans[0].rpm, 2100.0);
    ASSERT_TRUE(s->hottest);
    // The highest of 45, 47 and 38.9.
    EXPECT_EQ(s->hottest->celsius, 47.0);

    // In watch mode each line must be a complete sample by itself. The fake files do not change,
    // so both lines equal the single run's result.
    const auto lines = testing::firstLinesOfRealEngine(
        {"sensors", "--json", "--watch", "--interval", "1"}, home.path(), 2, env);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_EQ(Sn::decode(line), s.value()) << line;
}

}  // namespace
}  // namespace tovra::kit
