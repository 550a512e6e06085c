// The notices every screen shows at the end of a run: skipped groups, ages, disk full, stopped
// part-way and the self-hiding done banner.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

// Checks what each notice says and when it appears, first through static helpers fed with plain
// values, then through real widgets on a visible host. DoneNotice tests call setDone() and read
// back the text, the box geometry, the fade effect and the hide timer. Ages come from a FakeClock
// that the test advances by hand, while timers and animations run on the real event loop, so those
// checks wait for a condition instead of a fixed time. Expected wording is mostly looked up
// through L with the same keys, but ages are written out in English.
TEST(SkippedGroups, ReasonsFallIntoTheirGroupsInTheFixedOrder) {
    struct Case {
        const char* reason;
        const char* group;
    };
    // Matching is exact and case-sensitive: "in_use" has its own group while "In_use" falls to
    // "other". Empty and unknown reasons land there too, so no entry is lost.
    for (const Case& c : {Case{"no_permission", "failed"}, Case{"failed", "failed"},
                          Case{"busy:42", "other"}, Case{"", "other"}, Case{"timeout", "other"},
                          Case{"In_use", "other"}, Case{"in_use", "in_use"},
                          Case{"not_reached", "not_reached"}, Case{"whitelist", "whitelist"}}) {
        EXPECT_EQ(SkippedGroups::groupFor(c.reason), c.group) << c.reason;
    }
    // The input starts with a whitelist entry, yet not_reached must come out first: the fixed
    // order decides, not the order of arrival.
    const QList<SkippedEntry> entries = {{"/a", "whitelist", std::nullopt},
                                         {"/b", "not_reached", std::nullopt},
                                         {"/c", "no_permission", "denied"},
                                         {"/d", "whitelist", std::nullopt},
                                         {"/e", "failed", std::nullopt}};
    const QList<SkippedGroup> groups = SkippedGroups::groups(entries);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0], (SkippedGroup{"not_reached", {"/b"}, {std::nullopt}}));
    EXPECT_EQ(groups[1], (SkippedGroup{"whitelist", {"/a", "/d"}, {std::nullopt, std::nullopt}}));
    // Paths and details are parallel lists. "denied" belongs to /c at index 0, and the nullopt at
    // index 1 holds the place of /e; dropping empty details would shift later ones onto the wrong
    // path.
    EXPECT_EQ(groups[2], (SkippedGroup{"failed", {"/c", "/e"}, {"denied", std::nullopt}}));
    EXPECT_TRUE(SkippedGroups::groups({}).isEmpty());
}

TEST(SkippedGroups, DetailsAndNotesFallBackStepByStep) {
    struct Case {
        std::optional<QString> detail;
        std::optional<QString> shown;
    };
    // Whitespace is trimmed first, and a detail with nothing left counts as none. "  Not Found \n"
    // then becomes the key not_found, while an unknown detail keeps its own capitals.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"   \n", std::nullopt},
        {"  Not Found \n", L::text("skipDetail.not_found")},  // known key: its text
        {" Held by Firefox\n", "Held by Firefox"},            // unknown: the engine's own words
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkippedGroups::why(c.detail), c.shown)
            << c.detail.value_or("<none>").toStdString();
    }
    EXPECT_EQ(SkippedGroups::title("not_reached"), L::text("skipCard.notReached"));
    EXPECT_EQ(SkippedGroups::title("in_use"), L::text("clean.skip.in_use"));
    // A screen's own note wins when it has one; an unknown prefix falls back to the shared note.
    EXPECT_EQ(SkippedGroups::note("in_use", "no.such.prefix"), L::text("clean.skip.in_use.note"));
    // The prefix and the group id are joined into a key. Here that gives clean.skip.in_use, which
    // exists as the title, so the title's text comes back as the note.
    EXPECT_EQ(SkippedGroups::note("in_use", "clean.skip"), L::text("clean.skip.in_use"));
    EXPECT_EQ(SkippedGroups::note("not_reached", std::nullopt),
              L::text("skipCard.notReached.note"));
    // A group added to the order without its texts would fail here if the lookup handed back its
    // raw key.
    for (const QString& id : SkippedGroups::order()) {
        EXPECT_NE(SkippedGroups::title(id), "clean.skip." + id);
        EXPECT_FALSE(SkippedGroups::note(id, std::nullopt).endsWith(".note"));
    }
}

TEST(SkippedCard, OneGroupOpensAtATimeAndLongGroupsAreCut) {
    QList<SkippedEntry> entries;
    for (int i = 0; i < 250; ++i) {
        entries.append({QStringLiteral("/home/u/f%1").arg(i), "in_use", std::nullopt});
    }
    entries.append({"/home/u/locked", "protected", "not found"});
    // mid(7) drops "/home/u", so "/home/u/f0" is shown as "~/f0".
    SkippedCard card(
        "Skipped", entries, [](const QString& p) { return "~" + p.mid(7); }, std::nullopt);
    ASSERT_EQ(card.groupRows().size(), 2);
    EXPECT_EQ(card.openList(), nullptr);
    card.toggle("in_use");
    ASSERT_NE(card.openList(), nullptr);
    QStringList texts;
    for (auto* label : card.openList()->findChildren<ui::AppLabel*>()) {
        texts.append(label->text());
    }
    // 250 paths give 200 path labels and one closing line that counts the other 50, hence 201.
    EXPECT_EQ(texts.size(), 201);
    EXPECT_EQ(texts.first(), "~/f0");
    EXPECT_EQ(texts.last(), L::format("clean.morePaths", 50));
    // Opening a second group closes the first. openList() is asked for again after each toggle,
    // since it is null once everything is closed.
    card.toggle("protected");
    EXPECT_EQ(card.openGroup(), "protected");
    EXPECT_EQ(card.openList()->findChildren<ui::AppLabel*>().size(), 2);  // path and its why
    card.toggle("protected");
    EXPECT_EQ(card.openGroup(), std::nullopt);
    EXPECT_EQ(card.openList(), nullptr);
}

// Undoes the gamma curve of each sRGB channel, then adds the channels by weight. The weights sum
// to 1, so black gives 0, white gives 1, and a mid grey of 0.5 only about 0.21.
double relativeLuminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The reason lines are small text: they must read against the card in both looks.
TEST(SkippedCard, ReasonLinesAreReadableInBothLooks) {
    for (bool dark : {false, true}) {
        const double text = relativeLuminance(SkippedCard::whyColor().resolve(dark));
        const double back = relativeLuminance(ui::AppPalette::bgContent.resolve(dark));
        // Taking the larger value on top makes the ratio work whichever of text and card is
        // lighter. White on black gives 1.05 / 0.05 = 21; 4.5 is the usual accessibility minimum
        // for small text.
        const double ratio = (std::max(text, back) + 0.05) / (std::min(text, back) + 0.05);
        EXPECT_GE(ratio, 4.5) << (dark ? "dark" : "light");
    }
}

TEST(StaleCopy, AgesCountDownToWholeUnits) {
    struct Case {
        double seconds;
        QString phrase;
    };
    // Ages are cut down to the largest whole unit, not rounded: 7199 seconds is one second short
    // of two hours and still reads "1 hour ago". Anything under a minute, a negative age (the
    // clock went back) and NaN all read "1 minute ago".
    const Case cases[] = {
        {0, "1 minute ago"},
        {59, "1 minute ago"},
        {60, "1 minute ago"},
        {119, "1 minute ago"},
        {120, "2 minutes ago"},
        {3599, "59 minutes ago"},
        {3600, "1 hour ago"},
        {7199, "1 hour ago"},
        {86400, "1 day ago"},
        {6 * 86400.0, "6 days ago"},
        {14 * 86400.0, "2 weeks ago"},
        {60 * 86400.0, "2 months ago"},
        {800 * 86400.0, "2 years ago"},
        {-30, "1 minute ago"},
        {std::nan(""), "1 minute ago"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StaleCopy::ago(c.seconds), c.phrase) << c.seconds;
    }
    // Without an age the subtitle passes through unchanged; 600 seconds adds "10 minutes ago" to
    // it.
    EXPECT_EQ(StaleCopy::subtitle("Found 3 GB", std::nullopt), "Found 3 GB");
    EXPECT_EQ(StaleCopy::subtitle("Found 3 GB", 600),
              L::format("stale.subtitle", "Found 3 GB", "10 minutes ago"));
}

TEST(StaleCopy, TheBannerReadsItsAgeFromTheInjectedClock) {
    FakeClock clock;
    const QDateTime scanned = clock.now();
    clock.advance(125);
    EXPECT_EQ(StaleCopy::ageOf(scanned, clock), 125.0);
    EXPECT_EQ(StaleCopy::ageOf(std::nullopt, clock), std::nullopt);

    int rescans = 0;
    // The age is passed as a function, so each redraw can ask for it again. The lambdas hold
    // references to scanned, clock and rescans, which must be declared before the stack to outlive
    // it.
    StaleResultsStack stack([&] { return StaleCopy::ageOf(scanned, clock); }, std::nullopt,
                            "Scan again", [&] { ++rescans; }, new QWidget());
    EXPECT_EQ(stack.bannerTitle(), L::format("stale.title", "2 minutes ago"));
    stack.show();
    EXPECT_TRUE(stack.redrawTimer()->isActive());
    EXPECT_EQ(stack.redrawTimer()->interval(), 30'000);
    clock.advance(3600);
    // Setting the interval of a running QTimer restarts it, so the next redraw comes in 10 ms; at
    // 30 seconds it would miss the 2 second limit. The age is then 125 + 3600 = 3725 seconds,
    // which reads as one hour.
    stack.redrawTimer()->setInterval(10);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return stack.bannerTitle() == L::format("stale.title", "1 hour ago"); }, 2000));
    stack.hide();
    EXPECT_FALSE(stack.redrawTimer()->isActive());  // nothing ticks while not shown

    // With no known age the banner still needs a phrase and falls back to 15 minutes.
    StaleResultsStack missing([] { return std::optional<double>(); }, std::nullopt, "Scan", [] {},
                              new QWidget());
    EXPECT_EQ(missing.bannerTitle(), L::format("stale.title", "15 minutes ago"));
}

TEST(DiskFull, TextsAndTheSidebarNoticeFollowTheFlag) {
    EngineDiskSpace space;
    // Built before the report, so the card has to appear because the notice follows the flag, not
    // because it read it once at the start.
    DiskFullNotice notice(space);
    EXPECT_EQ(DiskFullCopy::title("Scan failed", space), "Scan failed");
    EXPECT_EQ(DiskFullCopy::message("It broke", space), "It broke");
    EXPECT_EQ(notice.card(), nullptr);
    // While the flag is set, the screen's own title and message are replaced altogether. A later
    // report of 0 for the same command clears it and removes the card.
    space.report("clean", 3);
    EXPECT_EQ(DiskFullCopy::title("Scan failed", space), L::text("engine.diskFull.title"));
    EXPECT_EQ(DiskFullCopy::message("It broke", space), L::text("engine.diskFull.message"));
    ASSERT_NE(notice.card(), nullptr);
    EXPECT_TRUE(notice.card()->accessibleName().contains(L::text("engine.diskFull.title")));
    space.report("clean", 0);
    EXPECT_EQ(notice.card(), nullptr);
}

TEST(StoppedPartway, OnlyExpiredResultsHaveTheirOwnReason) {
    // The match is exact, so "Expired" gets the engine's text like any other reason. The
    // explanation follows the given summary after a single space.
    for (const auto& [reason, key] : {std::pair{"expired", "stopped.why.expired"},
                                      {"stopped", "stopped.why.engine"},
                                      {"failed", "stopped.why.engine"},
                                      {"Expired", "stopped.why.engine"}}) {
        EXPECT_EQ(stoppedPartwayText("Freed 2 GB.", reason), "Freed 2 GB. " + L::text(key))
            << reason;
    }
}

// Gives each test a shown 800 by 500 host and a counter of dismiss calls. The host is a member, so
// a notice declared in a test body is destroyed before it.
class DoneNoticeTest : public ::testing::Test {
  protected:
    QWidget host;
    int dismissed = 0;
    // Captures the text by value, so the returned function stays valid after the argument is gone.
    std::function<QString()> line(const QString& text) {
        return [text] { return text; };
    }
    std::function<void()> dismiss() {
        return [this] { ++dismissed; };
    }
    void SetUp() override {
        host.resize(800, 500);
        // The host has to be visible, because hiding it stops the notice's hide timer.
        host.show();
    }
};

TEST_F(DoneNoticeTest, OnlyACleanChangeToDoneRaisesIt) {
    DoneNotice notice(&host, false);
    notice.setDone(true, false, line("x"), dismiss());  // not clean: the screen keeps its state
    EXPECT_EQ(notice.notice(), std::nullopt);
    EXPECT_EQ(dismissed, 0);
    // Goes back to not done first: only a change from false to true raises the notice, and the
    // call above already left it at true.
    notice.setDone(false, true, line("x"), dismiss());
    notice.setDone(true, true, line("Freed 1 GB"), dismiss());
    EXPECT_EQ(notice.notice(), "Freed 1 GB");
    // The dismiss callback has run by the time setDone() returns, not when the banner later hides.
    EXPECT_EQ(dismissed, 1);
    ASSERT_NE(notice.box(), nullptr);
    EXPECT_LE(notice.box()->width(), DoneNotice::kMaxWidth);
    // It starts faded out at the bottom edge and rises into place, 12 points above it.
    EXPECT_GE(notice.box()->geometry().top(), host.height() - DoneNotice::kBottomGap);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(notice.box()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 0.5);
    // QRect::bottom() is top + height - 1, so 1 is added to get the real lower edge.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return notice.box()->geometry().bottom() + 1 == host.height() - DoneNotice::kBottomGap;
        },
        2000));
    EXPECT_EQ(notice.hideTimer()->interval(), DoneNotice::kHideMs);

    DoneNotice openedDone(&host, true);  // already done when the screen appears
    openedDone.setDone(true, true, line("y"), dismiss());
    EXPECT_EQ(openedDone.notice(), std::nullopt);

    // Under static rendering even a clean change raises nothing. The dismiss count stays at 1, so
    // the screen keeps its done state.
    ui::AppEnvironment::setStaticRendering(&host, true);
    DoneNotice still(&host, false);
    still.setDone(true, true, line("z"), dismiss());
    EXPECT_EQ(still.notice(), std::nullopt);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(DoneNoticeTest, ASecondCompletionReplacesTheTextAndRestartsTheWait) {
    // With a 60 second wait, the first completion is left until over 3 seconds have passed. If the
    // second one did not restart the timer, its remaining time would still be under 57000.
    DoneNotice notice(&host, false);
    // Read off the timer, not by sleeping against it: a busy machine oversleeps any short wait.
    notice.hideTimer()->setInterval(60000);
    notice.setDone(true, true, line("first"), dismiss());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return notice.hideTimer()->remainingTime() < 57000; }, 120000));
    notice.setDone(false, true, line("-"), dismiss());
    notice.setDone(true, true, line("second"), dismiss());
    EXPECT_EQ(notice.notice(), "second");
    EXPECT_TRUE(notice.hideTimer()->isActive());
    EXPECT_GT(notice.hideTimer()->remainingTime(), 57000) << "the wait starts again";
    notice.hideTimer()->setInterval(100);  // restarts it, to see the end of the wait
    // The end comes in two steps: the text is cleared first, and the box goes only after its fade.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notice.notice().has_value(); }, 120000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice.box() == nullptr; }, 120000));  // faded out
}

TEST(DoneNoticeMotion, FadesInRisingFromTheBottomOrOnlyFades) {
    struct Case {
        qreal shown;
        bool reduceMotion;
        DoneNotice::Frame frame;
    };
    // Opacity follows shown, and the offset is the rest of the distance: at 0.5 of 60 it is 30.
    // Shown is capped at 1, since 1.4 would otherwise give an offset of -24 and lift the banner
    // past its place. Reduce Motion keeps the offset at 0.
    for (const Case& c :
         {Case{0, false, {0, 60}}, Case{0.5, false, {0.5, 30}}, Case{1, false, {1, 0}},
          Case{0, true, {0, 0}}, Case{1.4, false, {1, 0}}}) {
        EXPECT_EQ(DoneNotice::frame(c.shown, c.reduceMotion, 60), c.frame) << c.shown;
    }
}

TEST(DoneNoticeMotion, OverABarNoFrameCrossesItFromTheEdgeItRisesTheWholeWay) {
    const QSize host(800, 500), size(520, 40);
    // The bar's top is the floor: on every frame of the way in (and out, the same way back)
    // the banner stays above it.
    for (int step = 0; step <= 20; ++step) {
        // The second argument is the floor, here the bar's top at 420. The left edge stays at (800
        // - 520) / 2 = 140 on every step.
        const QRect r = DoneNotice::placement(host, 420, size, step / 20.0, false);
        EXPECT_LE(r.bottom() + 1, 420) << "shown " << step / 20.0;
        EXPECT_EQ(r.left(), 140);
    }
    EXPECT_EQ(DoneNotice::placement(host, 420, size, 1, false).bottom() + 1,
              420 - DoneNotice::kBottomGap);
    EXPECT_EQ(DoneNotice::placement(host, 420, size, 0, false).bottom() + 1, 420)
        << "it still rises, through its gap";
    // Nothing below: it comes up from under the edge.
    EXPECT_EQ(DoneNotice::placement(host, 500, size, 0, false).top(), 500);
    // A floor equal to the host's height means no bar, so the way in covers the banner's own
    // height plus the gap, not the gap alone.
    EXPECT_EQ(DoneNotice::placement(host, 500, size, 1, false).bottom() + 1,
              500 - DoneNotice::kBottomGap);
    EXPECT_EQ(DoneNotice::placement(host, 500, size, 0, true).bottom() + 1,
              500 - DoneNotice::kBottomGap)
        << "Reduce Motion only fades";
}

TEST_F(DoneNoticeTest, ItRisesAboveTheFootersBarAndFollowsIt) {
    QWidget bar(&host);
    bar.setGeometry(0, 420, 800, 80);
    bar.show();
    DoneNotice notice(&host, false);
    // The bar is a child of the host, so its top of 420 is in the same coordinates as the box.
    notice.keepAbove(&bar);
    notice.setDone(true, true, line("Freed 1 GB"), dismiss());
    ASSERT_NE(notice.box(), nullptr);
    // Risen all the way: near its end the rise can round to no offset over one distance and to
    // a pixel over a longer one.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(notice.box()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fade->opacity() == 1.0; }, 120000));
    EXPECT_EQ(notice.box()->geometry().bottom() + 1, 420 - DoneNotice::kBottomGap);
    bar.setGeometry(0, 380, 800, 120);  // the bar grows
    // Read straight after setGeometry() with no wait, so the notice has to follow the bar within
    // that call and not through a later animation.
    EXPECT_EQ(notice.box()->geometry().bottom() + 1, 380 - DoneNotice::kBottomGap);
    bar.hide();  // nothing below: back to the edge
    EXPECT_EQ(notice.box()->geometry().bottom() + 1, host.height() - DoneNotice::kBottomGap);
}

// A footnote just above the bar keeps its words: the banner rises above it and follows it.
TEST_F(DoneNoticeTest, ItRisesAboveAFootnoteItWouldCover) {
    QWidget bar(&host);
    bar.setGeometry(0, 420, 800, 80);
    bar.show();
    QLabel note(QStringLiteral("Saved passwords are never touched"), &host);
    note.setGeometry(20, 395, 700, 16);
    note.show();
    DoneNotice notice(&host, false);
    notice.keepAbove(&bar);
    // The note covers 395 to 411, just above the bar at 420, where the banner would lie over it.
    // The note's top therefore becomes the floor.
    notice.keepClearOf(&note);
    notice.setDone(true, true, line("1 removed"), dismiss());
    ASSERT_NE(notice.box(), nullptr);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(notice.box()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fade->opacity() == 1.0; }, 120000));
    EXPECT_FALSE(notice.box()->geometry().intersects(note.geometry()))
        << "the banner over the footnote";
    EXPECT_EQ(notice.box()->geometry().bottom() + 1, 395 - DoneNotice::kBottomGap);
    // A footnote well above the banner's place leaves it on the bar.
    note.setGeometry(20, 200, 700, 16);
    // At 200 to 216 the note is clear of the banner's place, so the floor drops back to the bar's
    // top, again without a wait.
    EXPECT_EQ(notice.box()->geometry().bottom() + 1, 420 - DoneNotice::kBottomGap);
}

TEST_F(DoneNoticeTest, LeavingTheScreenCancelsThePendingHide) {
    DoneNotice notice(&host, false);
    notice.setDone(true, true, line("done"), dismiss());
    EXPECT_TRUE(notice.hideTimer()->isActive());
    // Hiding the host, not the notice, is what must stop the timer.
    host.hide();
    EXPECT_FALSE(notice.hideTimer()->isActive());
}

}  // namespace
}  // namespace tovra::kit
