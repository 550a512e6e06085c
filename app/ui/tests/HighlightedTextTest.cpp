#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>

#include "app/ui/search/HighlightedText.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {
namespace highlight_test {

using R = HighlightRange;
using Rs = HighlightRanges;
using S = HighlightedText::Segment;
using H = HighlightedText;

const QString kEll = QString(QChar(0x2026));

QString thirty() {
    QString t;
    for (int i = 0; i < 30; ++i) {
        t += QChar('a' + i % 26);
    }
    return t;
}

TEST(HighlightedText, Merge) {
    struct Case {
        Rs in;
        std::int64_t count;
        Rs out;
    };
    const Case cases[] = {
        {{}, 10, {}},
        {{R(-3, 5)}, 10, {R(0, 2)}},
        {{R(8, 5)}, 10, {R(8, 2)}},
        {{R(12, 3), R(10, 1), R(4, 0), R(4, -2)}, 10, {}},
        {{R(0, 3), R(3, 2)}, 10, {R(0, 5)}},  // touching ranges join
        {{R(0, 5), R(1, 2)}, 10, {R(0, 5)}},
        {{R(5, 2), R(0, 3)}, 10, {R(0, 3), R(5, 2)}},
        {{R(2, 2), R(2, 5)}, 10, {R(2, 5)}},
        {{R(0, 2), R(3, 1)}, 10, {R(0, 2), R(3, 1)}},  // a one-unit gap keeps both
        {{R(1, 4), R(3, 4), R(6, 3)}, 10, {R(1, 8)}},  // a chain of overlaps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(H::merge(c.in, c.count), c.out);
    }
}

TEST(HighlightedText, ClipWindows) {
    const QString t = thirty();
    // Too short a maximum, or a text that fits: untouched, ranges not even normalised.
    EXPECT_EQ(H::clip(t, {R(40, 3), R(-1, 2)}, 2), std::make_pair(t, Rs{R(40, 3), R(-1, 2)}));
    EXPECT_EQ(H::clip(t, {R(40, 3)}, 30).second, (Rs{R(40, 3)}));

    auto [mid, midRanges] = H::clip(t, {R(20, 3)}, 12);
    EXPECT_EQ(mid, kEll + t.mid(16, 12) + kEll);
    EXPECT_EQ(midRanges, (Rs{R(5, 3)}));

    auto [end, endRanges] = H::clip(t, {R(28, 2)}, 12);
    EXPECT_EQ(end, kEll + t.mid(18, 12));
    EXPECT_EQ(endRanges, (Rs{R(11, 2)}));

    for (const Rs& ranges : {Rs{R(2, 3)}, Rs{}}) {
        auto [start, startRanges] = H::clip(t, ranges, 12);
        EXPECT_EQ(start, t.left(12) + kEll);
        EXPECT_EQ(startRanges, ranges);
    }
    // Window 10…21: a range across its end is cut there, one beyond it is dropped.
    EXPECT_EQ(H::clip(t, {R(14, 2), R(20, 5), R(25, 1)}, 12).second, (Rs{R(5, 2), R(11, 2)}));
}

TEST(HighlightedText, ClipThroughASurrogatePair) {
    // An emoji (two code units) at 14–15: the window 16… starts after it, the window of a match
    // at 19 starts at 15 and so cuts the pair.
    QString t = thirty();
    t.replace(14, 2, QString::fromUtf8("\xF0\x9F\x98\x80"));
    ASSERT_EQ(t.size(), 30);
    auto [text, ranges] = H::clip(t, {R(19, 1), R(22, 2)}, 12);
    EXPECT_EQ(text.size(), 14);
    EXPECT_EQ(text[1], QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(ranges, (Rs{R(5, 1), R(8, 2)}));
    EXPECT_EQ(text.mid(ranges[1].start, 2), t.mid(22, 2));
}

TEST(HighlightedText, Segments) {
    EXPECT_EQ(H::segments("", {}), (std::vector<S>{{"", false}}));
    EXPECT_EQ(H::segments("", {R(0, 3)}), (std::vector<S>{{"", false}}));
    EXPECT_EQ(H::segments("abc", {R(0, 3)}), (std::vector<S>{{"abc", true}}));
    EXPECT_EQ(H::segments("abc", {R(1, 1)}),
              (std::vector<S>{{"a", false}, {"b", true}, {"c", false}}));
    EXPECT_EQ(H::segments("abc", {R(0, 1)}), (std::vector<S>{{"a", true}, {"bc", false}}));
    EXPECT_EQ(H::segments("abc", {R(2, 1)}), (std::vector<S>{{"ab", false}, {"c", true}}));
    // Out of order, overlapping and out of bounds: the same runs as the normalised ranges.
    const Rs messy{R(6, 9), R(1, 2), R(2, 2), R(-4, 2)};
    EXPECT_EQ(H::segments("abcdefgh", messy), H::segments("abcdefgh", H::merge(messy, 8)));
    EXPECT_EQ(H::segments("abcdefgh", messy),
              (std::vector<S>{{"a", false}, {"bcd", true}, {"ef", false}, {"gh", true}}));
}

TEST(HighlightedText, SegmentsKeepUnitsOfPairsAndMarks) {
    // "é" as e + combining acute, then an emoji: ranges count code units.
    const QString t = QString::fromUtf8("e\xCC\x81x\xF0\x9F\x98\x80y");
    ASSERT_EQ(t.size(), 6);
    EXPECT_EQ(H::segments(t, {R(0, 2)}), (std::vector<S>{{t.left(2), true}, {t.mid(2), false}}));
    EXPECT_EQ(H::segments(t, {R(3, 2)}),
              (std::vector<S>{{t.left(3), false}, {t.mid(3, 2), true}, {"y", false}}));
    // A range through the middle of the pair: each half shows as U+FFFD, nothing shifts.
    const auto cut = H::segments(t, {R(4, 2)});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].text, t.left(3) + QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(cut[1].text, QString(QChar(QChar::ReplacementCharacter)) + "y");
}

TEST(HighlightedText, FittingCutsWholeCharactersAtTheNamedSide) {
    const QFont font = AppFont::body();
    const QString t = QString::fromUtf8("re\xCC\x81sume\xCC\x81 \xF0\x9F\x98\x80 final draft.pdf");
    const Rs ranges{R(0, 3)};
    const qreal full =
        QFontMetricsF(AppFont::withWeight(font, FontWeight::bold)).horizontalAdvance(t);
    EXPECT_EQ(H::fitted(t, ranges, font, full + 40, Qt::ElideMiddle), H::segments(t, ranges));
    for (auto mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        const auto runs = H::fitted(t, ranges, font, 70, mode);
        QString shown;
        for (const auto& s : runs) {
            shown += s.text;
        }
        ASSERT_TRUE(shown.contains(kEll)) << mode;
        EXPECT_LT(shown.size(), t.size());
        // No half pair, no mark without its letter.
        EXPECT_FALSE(shown.contains(QChar(QChar::ReplacementCharacter)));
        const qsizetype e = shown.indexOf(kEll);
        if (e + 1 < shown.size()) {
            EXPECT_NE(shown[e + 1].category(), QChar::Mark_NonSpacing) << mode;
            EXPECT_FALSE(shown[e + 1].isLowSurrogate()) << mode;
        }
        if (mode == Qt::ElideRight) {
            EXPECT_TRUE(shown.endsWith(kEll));
            EXPECT_TRUE(runs.front().matched);  // the match at the start survives
        } else if (mode == Qt::ElideLeft) {
            EXPECT_TRUE(shown.startsWith(kEll));
            EXPECT_TRUE(shown.endsWith(".pdf"));
        } else {
            EXPECT_TRUE(shown.startsWith("r"));
            EXPECT_TRUE(shown.endsWith("f"));
        }
    }
}

TEST(HighlightedText, ReadsAsShown) {
    H view(thirty(), {R(20, 3)}, AppFont::body(), AppPalette::textPrimary, 12);
    EXPECT_EQ(view.text(), kEll + thirty().mid(16, 12) + kEll);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), view.text());
}

}  // namespace highlight_test
}  // namespace
}  // namespace tovra::ui
