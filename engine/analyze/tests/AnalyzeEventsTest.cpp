#include "engine/analyze/AnalyzeEvents.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze {
namespace {

using namespace testing;

TEST(AnalyzeEvents, EntryFieldsFollowTheEntryState) {
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "node_modules");
    int fd = ::open((tmp.path() / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    engine::EventWriter writer(fd, "r_1", analyzeEventStyle(), [] { return std::int64_t{0}; });
    AnalyzeEvents events(writer);
    std::string nm = (tmp.path() / "node_modules").string();
    DirEntry pending{ScanState::complete, "a", "/a", -1, true, std::nullopt, false};
    DirEntry gone{ScanState::unavailable, "b", "/b", 0, true, std::nullopt, false};
    DirEntry partial{ScanState::partial, "c<&>", "/c", 0, false, std::nullopt, true};
    DirEntry cleanable{ScanState::complete, "node_modules", nm, 5, true, std::nullopt, false};
    events.emitEntry("tree", "/", 1, false, pending);
    events.emitEntry("tree", "", 1, false, gone);
    events.emitEntry("tree", "/", 2, false, partial);
    events.emitEntry("tree", "/", 1, false, cleanable);
    events.emitEntry("large", "", 0, false, cleanable);
    ::close(fd);
    auto got = lines(base::readFile(tmp.path() / "out"));
    const std::string head = R"({"v":1,"type":"entry","ts":"1970-01-01T00:00:00Z","run":"r_1",)";
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(
        got[0],
        head +
            R"("list":"tree","path":"/a","name":"a","parent":"/","depth":1,"bytes":null,"state":"complete","isDir":true,"provisional":true})");
    EXPECT_EQ(
        got[1],
        head +
            R"("list":"tree","path":"/b","name":"b","parent":null,"depth":1,"bytes":null,"state":"unavailable","isDir":true,"provisional":false})");
    EXPECT_EQ(
        got[2],
        head +
            R"("list":"tree","path":"/c","name":"c\u003c\u0026\u003e","parent":"/","depth":2,"bytes":0,"state":"partial","isDir":false,"provisional":false,"mount":true})");
    EXPECT_NE(got[3].find(R"("provisional":false,"cleanable":true})"), std::string::npos);
    EXPECT_EQ(got[4].find("cleanable"), std::string::npos);
}

TEST(AnalyzeEvents, EngineVersionLine) {
    EXPECT_EQ(versionFromScript("#!/bin/bash\nVERSION=\"1.4.2\"\nVERSION=\"9\"\n"), "1.4.2");
    EXPECT_EQ(versionFromScript("VERSION=\"\"\n export VERSION=\"2\"\n"), std::nullopt);
    EXPECT_EQ(versionFromScript("export VERSION=\"2\"\n VERSION=\"3\"\n"), std::nullopt);
    EXPECT_EQ(versionFromScript(""), std::nullopt);
}

}  // namespace
}  // namespace tovra::analyze
