#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>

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

// The width of runs laid out as the view lays them out: bold where matched.
qreal drawnWidth(const std::vector<S>& runs, const QFont& font) {
    QString text;
    QList<QTextLayout::FormatRange> bold;
    for (const S& r : runs) {
        if (r.matched) {
            QTextCharFormat f;
            f.setFontWeight(QFont::Bold);
            bold.push_back({int(text.size()), int(r.text.size()), f});
        }
        text += r.text;
    }
    QTextLayout layout(text, font);
    layout.setFormats(bold);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(int(text.size()) + 1);
    layout.endLayout();
    return line.naturalTextWidth();
}

// The columns of a picture that hold ink: the first and the last, and those in `colour` (to a
// rounding).
struct Columns {
    int first = -1;
    int last = -1;
    int firstOf = -1;
    int lastOf = -1;
};
Columns columns(const QImage& image, QColor ground, QColor colour) {
    Columns out;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c != ground) {
                out.first = out.first < 0 ? x : out.first;
                out.last = x;
            }
            const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
            if (near(c.red(), colour.red()) && near(c.green(), colour.green()) &&
                near(c.blue(), colour.blue())) {
                out.firstOf = out.firstOf < 0 ? x : out.firstOf;
                out.lastOf = x;
            }
        }
    }
    return out;
}

// A line too long for its width is drawn cut: its ink and its fills begin and end where those of
// the cut text laid out on its own do (to a pixel), whichever side is cut, in either direction.
TEST(HighlightedText, ACutLineDrawsAsTheCutTextWould) {
    struct Case {
        QString text;
        Rs ranges;
        Qt::TextElideMode mode;
    };
    const QString hebrew = QString::fromUtf8("××× report ×©× ×ª×.pdf");
    const Case cases[] = {
        {"Quarterly report final draft.pdf", {R(10, 6)}, Qt::ElideRight},
        {"Quarterly report final draft.pdf", {R(10, 6), R(23, 5)}, Qt::ElideMiddle},
        {"Quarterly report final draft.pdf", {R(23, 5)}, Qt::ElideLeft},
        {hebrew, {R(4, 6)}, Qt::ElideMiddle},
    };
    const QFont font = AppFont::body();
    const QColor ground(Qt::white);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(int(c.mode)));
        H cut(c.text, c.ranges, font, AppPalette::textPrimary, std::nullopt, c.mode);
        cut.resize(120, 24);
        ASSERT_GT(cut.sizeHint().width(), 120);
        // The same runs as a text of its own, wide enough to need no cut.
        const std::vector<S> runs = H::fitted(c.text, c.ranges, font, 120, c.mode);
        QString text;
        Rs ranges;
        for (const S& r : runs) {
            if (r.matched) {
                ranges.push_back(R(text.size(), r.text.size()));
            }
            text += r.text;
        }
        H whole(text, ranges, font, AppPalette::textPrimary, std::nullopt, c.mode);
        whole.resize(120, 24);
        ASSERT_LE(whole.sizeHint().width(), 120);
        const auto shot = [&](H& view) {
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(ground);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage drawn = shot(cut);
        const QImage expected = shot(whole);
        // The translucent fill of a match over the ground.
        const QColor fill = AppPalette::accentHighlight.resolve(&cut);
        const qreal alpha = fill.alphaF();
        const auto over = [&](int f, int g) {
            return int(std::lround(f * alpha + g * (1 - alpha)));
        };
        const QColor mark(over(fill.red(), ground.red()), over(fill.green(), ground.green()),
                          over(fill.blue(), ground.blue()));
        const Columns a = columns(drawn, ground, mark);
        const Columns b = columns(expected, ground, mark);
        // Glyphs may sit a fraction apart where the two texts were joined: a pixel at most.
        EXPECT_NEAR(a.first, b.first, 1);
        EXPECT_NEAR(a.last, b.last, 1);
        EXPECT_NEAR(a.firstOf, b.firstOf, 1);
        EXPECT_NEAR(a.lastOf, b.lastOf, 1);
        EXPECT_GE(a.firstOf, 0) << "a match survives the cut";
    }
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
        EXPECT_LE(drawnWidth(runs, font), 70) << mode;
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
