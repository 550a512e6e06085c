#include "engine/runner/apply/RunRecord.h"

#include <gtest/gtest.h>

namespace tovra::engine {
namespace {

bool sameRecord(const Record& a, const Record& b) {
    if (a.groups.size() != b.groups.size())
        return false;
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        const RecordGroup &x = a.groups[i], &y = b.groups[i];
        if (x.section != y.section || x.id != y.id || x.label != y.label || x.risk != y.risk ||
            x.root != y.root || x.selectedByDefault != y.selectedByDefault ||
            x.tops.size() != y.tops.size() || x.entries.size() != y.entries.size())
            return false;
        for (std::size_t t = 0; t < x.tops.size(); ++t)
            if (x.tops[t].base != y.tops[t].base || x.tops[t].path != y.tops[t].path ||
                x.tops[t].mtime != y.tops[t].mtime)
                return false;
        for (std::size_t e = 0; e < x.entries.size(); ++e) {
            const RecordEntry &p = x.entries[e], &q = y.entries[e];
            if (p.path != q.path || p.type != q.type || p.dev != q.dev || p.ino != q.ino ||
                p.size != q.size || p.mtimeNs != q.mtimeNs || p.bytes != q.bytes || p.top != q.top)
                return false;
        }
    }
    return true;
}

// The compact form gives back every entry as it was: trees entered and left in any order,
// names with separators of the format in them, entries outside their top, other devices, odd
// sizes, inode numbers and times going down as well as up.
TEST(RunRecord, CompactFormReadsBackExactly) {
    Record r;
    RecordGroup& g = r.groups.emplace_back();
    g.section = "projects", g.id = "p\t1", g.label = "node_modules\n", g.risk = "review";
    g.root = "/h/dev/app/node_modules", g.selectedByDefault = false;
    g.tops = {{"/h/dev", "/h/dev/app/node_modules", 1700000000},
              {"/h/dev", "/h/dev/app/build", -5}};
    const std::uint64_t dev = 2049;
    g.entries = {
        {"/h/dev/app/node_modules/a/b/c.js", 'f', dev, 900, 10, 1700000000123456789, 4096, 0},
        {"/h/dev/app/node_modules/a/b", 'd', dev, 800, 4096, 1700000000000000000, 4096, 0},
        {"/h/dev/app/node_modules/a/x\x01y", 'l', dev, 5, 3, 1600000000000000000, 0, 0},
        {"/h/dev/app/node_modules/a", 'd', dev, 1ull << 40, 4096, 0, 4096, 0},
        {"/h/dev/app/node_modules/z", 'f', 77, 1, 1, 1, 513, 0},
        {"/elsewhere/../x", 'f', dev, 2, 2, 2, 512, 0},
        {"/h/dev/app/node_modules", 'd', dev, 3, 4096, 3, 4096, 0},
        {"/h/dev/app/build", 'd', dev, 4, 0, -1, 0, 1},
    };
    RecordGroup& h = r.groups.emplace_back();
    h.section = "installers", h.id = "i", h.label = "a.deb", h.root = "/h/Downloads/a.deb";
    h.tops = {{"/h/Downloads", "/h/Downloads/a.deb", 1}};
    h.entries = {{"/h/Downloads/a.deb", 'f', dev, 6, 3000, 5, 4096, 0}};

    const std::string text = encodeRecord(r);
    const auto back = decodeRecord(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameRecord(*back, r));
    EXPECT_EQ(back->groups[0].files, 4);
    EXPECT_EQ(back->groups[0].bytes, 4096 * 4 + 513 + 512);
    // A record cut anywhere, or with a byte too many, reads as no record.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(decodeRecord(text.substr(0, n))) << n;
    EXPECT_FALSE(decodeRecord(text + "x"));
}

}  // namespace
}  // namespace tovra::engine
