#include <gtest/gtest.h>

#include <QPainterPath>

#include "app/kit/brand/SVGPath.h"

namespace tovra::kit {
namespace {

// A path as text: one letter per element (M move, L line, C curve point) with its point.
std::string describe(const QPainterPath& path) {
    std::string out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const char* kind = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : "C";
        if (!out.empty()) {
            out += ' ';
        }
        out += kind + QString::number(e.x).toStdString() + "," + QString::number(e.y).toStdString();
    }
    return out;
}

TEST(SVGPath, EdgeCases) {
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {"", ""},
        {" , ,, ", ""},
        {"10 20 30 40", "M10,20 L30,40"},
        {"M1 2 3 4 5 6", "M1,2 L3,4 L5,6"},
        {"M0,0L10-5", "M0,0 L10,-5"},
        {"M0 0 C1 2 3 4 5 6 7 8 9 10 11 12", "M0,0 C1,2 C3,4 C5,6 C7,8 C9,10 C11,12"},
        {"M0 0 h10 L5 5", "M0,0 L5,5"},
        {"M0 0 l10 10", "M0,0"},
        {"M 10 L 20 30", "M10,0 L20,30"},
        {"M0 0L5 5Z M1 1L2 2Z", "M0,0 L5,5 L0,0 M1,1 L2,2 L1,1"},
        {"M1.2.3 4", "M0,4"},
        {"M1\t2 3 4", "M0,3"},
        {"M0.5.5 1", "M0,1"},
        {"M1e5 3 4", "M1,0 L5,3"},
        // Short of numbers at the end: the incomplete command is dropped.
        {"M 10", ""},
        {"M0 0 L5", "M0,0"},
        {"M0 0 C1 2 3", "M0,0"},
        // A number after a close is skipped instead of being read as the close for ever.
        {"M0 0 L5 5 Z 7 M1 1 L2 2", "M0,0 L5,5 L0,0 M1,1 L2,2"},
        {"M0 0 L5 5 Z 7 8 9", "M0,0 L5,5 L0,0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(SVGPath::parse(QString::fromUtf8(c.text))), c.path) << c.text;
    }
}

TEST(SVGPath, TokensSplitAtLettersSeparatorsAndMinus) {
    EXPECT_EQ(SVGPath::tokens("10L"), (QStringList{"10", "L"}));
    EXPECT_EQ(SVGPath::tokens("3-4,,5 -6"), (QStringList{"3", "-4", "5", "-6"}));
    EXPECT_EQ(SVGPath::tokens("M1\n2"), (QStringList{"M", "1\n2"}));
}

}  // namespace
}  // namespace tovra::kit
