// Simulator device folders named by their device: property lists in XML and binary form, every
// way a file can be wrong, and the terminal view's use of the names.

#include "engine/analyze/Simulators.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "engine/analyze/tests/Fixtures.h"
#include "engine/analyze/tui/ScanUpdate.h"

namespace tovra::analyze {
namespace {

namespace fs = std::filesystem;
// Upper case on purpose: one case below spells the same identifier in lower case and must still
// match.
constexpr const char* kID = "0A1B2C3D-1111-2222-3333-444455556666";

// The body goes in unescaped, so a case can pass a dictionary with missing, repeated or misplaced
// keys.
std::string plistXml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + body +
           "</dict></plist>";
}

std::string device(const std::string& udid, const std::string& name, const std::string& runtime) {
    return plistXml("<key>UDID</key><string>" + udid + "</string><key>name</key><string>" + name +
                    "</string><key>runtime</key><string>" + runtime + "</string>");
}

// The dictionary takes ownership of the string nodes, so one plist_free releases them all. The
// binary form is a separate buffer that the caller must free; it is copied by length because it
// can contain zero bytes.
std::string binaryDevice(const std::string& udid, const std::string& name,
                         const std::string& runtime) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "UDID", plist_new_string(udid.c_str()));
    plist_dict_set_item(dict, "name", plist_new_string(name.c_str()));
    plist_dict_set_item(dict, "runtime", plist_new_string(runtime.c_str()));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    plist_free(dict);
    std::string out(bin, length);
    std::free(bin);
    return out;
}

TEST(Simulators, PropertyListsGiveNameAndRuntime) {
    const std::string ios = "com.apple.CoreSimulator.SimRuntime.iOS-17-2";
    struct Case {
        std::string data;
        std::string name, runtime, error;
    };
    // Names are cleaned before use: outer spaces go, whole terminal sequences vanish and a tab
    // becomes a space, so the third name ends as "badname x". A runtime without the expected
    // prefix is left empty but does not fail the device. A missing UDID gives the same error as a
    // wrong one, and a repeated key is refused even when its first value matches.
    const Case cases[] = {
        {device(kID, "iPhone 15", ios), "iPhone 15", "iOS 17.2", ""},
        {device("0a1b2c3d-1111-2222-3333-444455556666", " Vision ",
                "com.apple.CoreSimulator.SimRuntime.xrOS-1-0"),
         "Vision", "visionOS 1.0", ""},
        {device(kID, "bad\x1b[2J\x1b]0;title\x07name\tx", "com.apple.other.iOS-17-2"), "badname x",
         "", ""},
        {device("FFFFFFFF-1111-2222-3333-444455556666", "Other", ios), "", "",
         "simulator identifier mismatch"},
        {plistXml("<key>name</key><string>x</string>"), "", "", "simulator identifier mismatch"},
        {plistXml("<key>UDID</key><string>" + std::string(kID) +
                  "</string><key>UDID</key><string>x</string>"),
         "", "", "duplicate simulator key"},
        {plistXml("<string>no key</string><string>x</string>"), "", "",
         "invalid simulator dictionary"},
        {plistXml("<key>UDID</key>"), "", "", "invalid simulator dictionary"},
    };
    for (const Case& c : cases) {
        const auto info = parseSimulatorPlist(c.data, kID);
        // An empty error text marks a case that must parse; the others stop here, since a failed
        // result has no value to compare.
        if (!c.error.empty()) {
            ASSERT_FALSE(info) << c.data;
            EXPECT_EQ(info.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(info) << c.data << " " << info.error().message;
        EXPECT_EQ(info.value(), (SimulatorInfo{c.name, c.runtime}));
    }
    // Cut-off XML has to fail, but the message is left open.
    EXPECT_FALSE(parseSimulatorPlist("<plist><dict", kID));
}

TEST(Simulators, DeviceFoldersAreReadWithinTheirLimits) {
    testing::IsolatedHome home;
    const fs::path devices = simulatorDevicesPath();
    ASSERT_EQ(devices, home.home() / "Library/Developer/CoreSimulator/Devices");
    const auto write = [](const fs::path& file, const std::string& data) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << data;
    };
    const std::string ios = "com.apple.CoreSimulator.SimRuntime.iOS-17-2";
    // One device is stored in binary form and the next as XML, so both forms are also read from
    // disk.
    write(devices / kID / "device.plist", binaryDevice(kID, "iPhone 15", ios));
    const std::string xmlID = "ABCDEF01-1111-2222-3333-444455556666";
    write(devices / xmlID / "device.plist", device(xmlID, "iPad", ios));
    const std::string bigID = "ABCDEF02-1111-2222-3333-444455556666";
    // The 70000-character name makes the file larger than the reader accepts, though its contents
    // are otherwise valid.
    write(devices / bigID / "device.plist", device(bigID, std::string(70000, 'x'), ios));
    // The UDID equals the folder name here, so only the name's shape can rule this folder out.
    write(devices / "not-a-device/device.plist", device("not-a-device", "Skip", ios));
    const std::string linkID = "ABCDEF03-1111-2222-3333-444455556666";
    // The link has a well-formed identifier as its name and leads to a good device. The error
    // expected below is about the directory, not a mismatch, so the link is refused before its
    // property list is compared.
    fs::create_directory_symlink(devices / kID, devices / linkID);

    const Context ctx = Context::background();
    EXPECT_EQ(readSimulatorInfo(ctx, (devices / bigID).string()).error().message,
              "invalid simulator plist file");
    EXPECT_EQ(readSimulatorInfo(ctx, (devices / linkID).string()).error().message,
              "simulator directory unavailable");
    // One bad folder does not spoil the listing: of five entries the oversized, misnamed and
    // linked ones are left out and two remain.
    const auto found = readSimulatorDevices(ctx, devices.string());
    EXPECT_EQ(found, (std::map<std::string, SimulatorInfo>{
                         {(devices / xmlID).string(), {"iPad", "iOS 17.2"}},
                         {(devices / kID).string(), {"iPhone 15", "iOS 17.2"}}}));
    Context cancelled = Context::background().withCancel();
    cancelled.cancel();
    EXPECT_TRUE(readSimulatorDevices(cancelled, devices.string()).empty());
}

TEST(Simulators, TheViewNamesDevicesOnlyInTheirFolder) {
    testing::IsolatedHome home;
    const std::string devices = simulatorDevicesPath();
    const std::string path = devices + "/" + kID;
    tui::Model m;
    m.path = devices;
    m.entriesAll = {
        DirEntry{ScanState::complete, kID, path, 10, true, std::nullopt, false},
        DirEntry{ScanState::complete, "other", devices + "/other", 5, true, std::nullopt, false}};
    m.applyEntryFilter();
    // The first path matches no entry. Once the names have been applied, only the selection that
    // still exists may remain.
    m.multiSelected = {devices + "/gone", path};

    const tui::Command probe = tui::refreshSimulatorMetadata(m);
    EXPECT_EQ(probe.kind, tui::Command::Kind::probeSimulators);
    ASSERT_TRUE(m.simulatorCancel);
    // Each answer carries the number of its probe, and only the current number is accepted; the
    // same data with id - 1 must change nothing.
    const std::uint64_t id = m.simulatorProbeID;

    tui::applySimulatorMetadata(m, {id - 1, devices, {{path, {"iPhone 15", "iOS 17.2"}}}});
    EXPECT_EQ(m.entryDisplayName(m.entries[0]), kID);  // an older probe's answer
    tui::applySimulatorMetadata(m, {id, devices, {{path, {"iPhone 15", "iOS 17.2"}}}});
    EXPECT_EQ(m.entryDisplayName(m.entries[0]), "iPhone 15 · iOS 17.2 · 0A1B2C3D");
    EXPECT_EQ(m.multiSelected, std::set<std::string>{path});
    // The filter looks at the shown name and ignores case: the entry's own name is the identifier,
    // which does not contain "iphone".
    m.entryFilter = "iphone";
    m.applyEntryFilter();
    EXPECT_EQ(m.entries.size(), 1u);

    // Any other folder forgets the names and starts no probe; the old probe is stopped.
    auto old = probe.publications.at(0);
    m.path = "/data";
    EXPECT_EQ(tui::refreshSimulatorMetadata(m).kind, tui::Command::Kind::none);
    // The command shares the publication with the model, so its context can still be checked after
    // the model has moved on.
    EXPECT_TRUE(old->context().ended());
    EXPECT_TRUE(m.simulators.empty());
}

}  // namespace
}  // namespace tovra::analyze
