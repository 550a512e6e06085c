// The Smart Scan stage: the eyebrow and the texts each style writes, how the stage fits a
// window, the pictures' inputs (frost patches and clearing, the sphere's level and chips), the
// legend's review and retry buttons, and pictures of every style in every look.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "app/kit/features/smartscan/stage/SmartScanStyleView.h"
#include "app/kit/features/smartscan/stage/StagePieces.h"
#include "app/kit/features/smartscan/stage/StageRules.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/art/FrostPane.h"
#include "app/ui/art/GlassBlinds.h"
#include "app/ui/art/GlassMosaic.h"
#include "app/ui/art/LegendItem.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/art/OrbitRings.h"
#include "app/ui/art/RadarLens.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

namespace R = StageRules;
namespace P = ui::AppPalette;
using Entry = SmartScanStage::LegendEntry;
using Style = SmartScanStyle;

// The legend writes a dash for a part that has not started and an ellipsis for one under way. The
// sphere's chips tell the two apart by this value, so these must be the same characters the stage
// code looks for.
const QString dash = QStringLiteral("\u2014");
const QString ellipsis = QStringLiteral("\u2026");

// Both flags default to false, so a segment built from an id, a tint and a weight alone stands for
// a part still waiting.
ui::ScanSegment segment(const char* id, ui::ColorPair tint, double weight, bool found = false,
                        bool active = false) {
    return {QString::fromLatin1(id), tint, weight, found, active};
}

// Four parts as a scan leaves them half way: clean found, installers running, the rest waiting.
SmartScanStage midScan(Style style) {
    SmartScanStage s;
    s.style = style;
    s.scanning = true;
    s.progress = 0.42;
    // Each part is in one of three states here: clean is found, installers is active, and the last
    // two have neither flag and no weight. The chip and text tests lean on this mix.
    s.segments = {segment("clean", P::accentConfirm, 3'400'000'000, true),
                  segment("installers", P::accentInfo, 250'000'000, false, true),
                  segment("projects", P::accentWarning, 0),
                  segment("optimize", P::accentDanger, 0)};
    // The live figure is the sum of the two weights above: 3.4 billion and 250 million make 3.65
    // billion bytes.
    s.liveBytes = 3'650'000'000;
    s.currentSection = QStringLiteral("Browser caches");
    return s;
}

// The scan is over and nothing is being cleaned: neither flag is set, and no current section is
// given. Tests that need a clean in progress copy this stage and turn cleaning on.
SmartScanStage results(Style style) {
    SmartScanStage s;
    s.style = style;
    s.segments = {segment("clean", P::accentConfirm, 3'400'000'000, true),
                  segment("installers", P::accentInfo, 820'000'000, true),
                  segment("projects", P::accentWarning, 1'700'000'000, true),
                  segment("optimize", P::accentDanger, 566'000'000, true)};
    // The total counts clean and installers only: 3.4 billion and 820 million make 4.22 billion.
    // It is set apart from the weights, whose sum is larger, so a stage that added up its segments
    // would show a different figure.
    s.liveBytes = 4'220'000'000;
    s.totalBytes = 4'220'000'000;
    s.hasResults = true;
    return s;
}

// The help and button labels are built from the title, so "Clean" gives "Review Clean". No action
// is set, and an entry without review or retry becomes a plain item rather than a button.
Entry entry(const char* id, const char* title, QString value, ui::ColorPair tint,
            bool dimmed = false) {
    Entry e;
    e.id = QString::fromLatin1(id);
    e.title = QString::fromLatin1(title);
    e.value = std::move(value);
    e.tint = tint;
    e.dimmed = dimmed;
    e.help = e.title + QStringLiteral(" help");
    e.reviewLabel = QStringLiteral("Review ") + e.title;
    e.retryLabel = QStringLiteral("Retry ") + e.title;
    return e;
}

// The entries carry the same ids in the same order as the segments of midScan, so the two can be
// handed to a view together.
std::vector<Entry> legendMidScan() {
    return {entry("clean", "Clean", QStringLiteral("3.4 GB"), P::accentConfirm),
            entry("installers", "Installers", ellipsis, P::accentInfo, true),
            entry("projects", "Projects", dash, P::accentWarning, true),
            entry("optimize", "Optimize", dash, P::accentDanger, true)};
}

// With the default action, which does nothing, the four entries still count as reviewable and
// become buttons. Tests that want a plain or retry entry must clear review themselves.
std::vector<Entry> legendResults(std::function<void()> review = [] {}) {
    std::vector<Entry> l = {
        entry("clean", "Clean", QStringLiteral("3.4 GB"), P::accentConfirm),
        entry("installers", "Installers", QStringLiteral("820 MB"), P::accentInfo),
        entry("projects", "Projects", QStringLiteral("1.7 GB"), P::accentWarning, true),
        entry("optimize", "Optimize", QStringLiteral("3 tasks"), P::accentDanger)};
    // Each entry gets its own copy of the function, so a test can replace or clear the action of
    // one entry without touching the others.
    for (Entry& e : l)
        e.review = review;
    return l;
}

// Expected figures go through the app's own formatter, so a change in how sizes are written does
// not break these tests. They check which number is shown, not its spelling.
QString size(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

// ---- the eyebrow -------------------------------------------------------------------------------

TEST(SmartScanStageText, TheEyebrowTakesTheFirstRuleThatApplies) {
    struct Case {
        bool scanning, cleaning, hasResults, inReview;
        double progress;
        QString expected;
    };
    const QString cleaning = L::text("smart.cleaning");
    // Takes the whole percent already rounded, so the rounding itself is left to eyebrow() and
    // shows up as a mismatch in the table.
    const auto percent = [](int p) {
        return L::format(QStringLiteral("smart.scanningPercent"), p);
    };
    // The rows run from the strongest rule to the weakest: cleaning, scanning, results, in review,
    // nothing. The first row sets every flag to show that cleaning wins, and the third shows
    // scanning beating results. For the rounding, 0.125 is 12.5 percent and gives 13, while 0.124
    // gives 12.
    const Case cases[] = {
        {true, true, true, true, 0.5, cleaning},
        {false, true, false, false, 1, cleaning},
        {true, false, true, true, 0.125, percent(13)},  // halves away from zero
        {true, false, false, false, 0.124, percent(12)},
        {true, false, false, false, 0, percent(0)},
        {true, false, false, false, 1, percent(100)},
        {false, false, true, true, 1, L::text("smart.foundEyebrow")},
        {false, false, false, true, 1, L::text("smart.inReview")},
        {false, false, false, false, 1, L::text("smart.nothingDetail")},
    };
    for (const Case& c : cases) {
        SmartScanStage s;
        s.scanning = c.scanning;
        s.cleaning = c.cleaning;
        s.hasResults = c.hasResults;
        s.inReview = c.inReview;
        s.progress = c.progress;
        EXPECT_EQ(s.eyebrow(), c.expected) << c.expected.toStdString();
    }
    // The rows above build both sides from the same text, so a missing key or a text without a
    // place for the number could still match. These two checks make sure that the key exists and
    // that the number shows.
    EXPECT_TRUE(L::has("smart.scanningPercent"));
    EXPECT_NE(percent(13), percent(12));
}

TEST(SmartScanStageText, StylesAreNamedByTheirStoredWords) {
    // The words stand in the order of allSmartScanStyles and are read by its index, so a style
    // added to that list needs its word added here at the same place.
    const char* words[] = {"radar", "mosaic", "frost", "sphere", "blinds", "orbit"};
    for (size_t i = 0; i < allSmartScanStyles.size(); ++i) {
        EXPECT_EQ(smartScanStyleRaw(allSmartScanStyles[i]), words[i]);
        EXPECT_EQ(smartScanStyleFromRaw(words[i]), allSmartScanStyles[i]);
    }
    // A word that names no style gives no value instead of falling back to one, and the match
    // heeds case: "Radar" is not "radar". The caller has to decide what to show then.
    EXPECT_EQ(smartScanStyleFromRaw("random"), std::nullopt);
    EXPECT_EQ(smartScanStyleFromRaw("Radar"), std::nullopt);
    EXPECT_EQ(smartScanStyleFromRaw(""), std::nullopt);
}

// What each style writes while scanning and once the scan is over.
TEST(SmartScanStageText, EachStyleWritesItsOwnTexts) {
    // One snapshot serves every style, because textsFor takes the style as its own argument and
    // the style stored in the stage does not matter here. The copy without a section is there for
    // frost, which then falls back to a general text.
    const SmartScanStage scan = midScan(Style::radar);
    SmartScanStage noSection = scan;
    noSection.currentSection.reset();
    const SmartScanStage done = results(Style::radar);
    const QString live = size(scan.liveBytes);
    const QString total = size(done.totalBytes);
    const auto t = [](const char* k) { return L::text(QString::fromLatin1(k)); };
    const QString foundSoFar = L::format(QStringLiteral("smart.foundSoFarValue"), live);

    // The rows point at the stages above instead of copying them, so those must outlive the table.
    struct Case {
        Style style;
        const SmartScanStage* stage;
        R::StyleTexts expected;
    };
    // The styles share the figures but place them differently. Mosaic and blinds put a word in the
    // big line while scanning and move the live size below it. The sphere shows the percent as its
    // big figure, 0.42 as "42%", so its eyebrow leaves the number out. Orbit has no eyebrow at
    // all.
    const Case cases[] = {
        {Style::radar, &scan, {scan.eyebrow(), live, t("smart.foundSoFar"), {}, {}, false}},
        {Style::radar, &done, {done.eyebrow(), total, t("smart.readyToReview"), {}, {}, false}},
        {Style::mosaic, &scan, {scan.eyebrow(), t("smart.mapping"), foundSoFar, {}, {}, true}},
        {Style::mosaic, &done, {done.eyebrow(), total, t("smart.readyToReview"), {}, {}, true}},
        {Style::frost,
         &scan,
         {scan.eyebrow(), live, QStringLiteral("Browser caches"), t("nav.smartScan"),
          t("smart.frostNote"), false}},
        {Style::frost,
         &noSection,
         {scan.eyebrow(), live, t("smart.looking"), t("nav.smartScan"), t("smart.frostNote"),
          false}},
        {Style::frost,
         &done,
         {done.eyebrow(), total, {}, t("nav.smartScan"), t("smart.frostNote"), true}},
        {Style::sphere,
         &scan,
         {t("smart.scanningEyebrow"), QStringLiteral("42%"), QStringLiteral("Browser caches"),
          t("smart.lookingAround"), t("smart.keepWorking"), false}},
        {Style::sphere,
         &done,
         {t("smart.foundEyebrow"), total, t("smart.youCanFree"), t("smart.scanComplete"),
          t("smart.reviewFirst"), false}},
        {Style::blinds, &scan, {scan.eyebrow(), t("smart.opening"), foundSoFar, {}, {}, true}},
        {Style::blinds, &done, {done.eyebrow(), total, {}, {}, {}, true}},
        {Style::orbit, &scan, {{}, live, t("smart.foundSoFar"), {}, {}, true}},
        {Style::orbit, &done, {{}, total, t("smart.foundWord"), {}, {}, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R::textsFor(c.style, *c.stage), c.expected)
            << smartScanStyleRaw(c.style).toStdString() << (c.stage->scanning ? " scanning" : "");
    }

    // The sphere names a clean in progress; while scanning its figure is the bare percent.
    SmartScanStage cleaning = done;
    // The copy still has results, so this also shows that cleaning comes before the found eyebrow
    // in the sphere, which picks its eyebrow apart from the other styles.
    cleaning.cleaning = true;
    EXPECT_EQ(R::textsFor(Style::sphere, cleaning).eyebrow, t("smart.cleaning"));
    SmartScanStage forty = scan;
    forty.progress = 0.4;
    EXPECT_EQ(R::textsFor(Style::sphere, forty).big, QStringLiteral("40%"));
}

// ---- fitting the stage -------------------------------------------------------------------------

TEST(SmartScanStageFit, NeverAboveOneNorBelowAndShortWindowsScroll) {
    struct Case {
        QSizeF offered;
        double scale;
        QSizeF canvas;
        bool scrolls;
    };
    // The design size is 980 by 700. The scale is the smaller of the two ratios, held between 0.85
    // and 1. At 784 by 560 both ratios are 0.8, so 0.85 is used; the canvas stays 700 high, which
    // takes 595 points where 560 are offered, and the stage scrolls. At 980 by 600 the ratio is
    // about 0.857, above the limit, so the canvas fills the height exactly.
    const Case cases[] = {
        {{784, 560}, 0.85, {784 / 0.85, 700}, true},  // 0.8 by the numbers, held at 0.85
        {{1960, 1400}, 1, {1960, 1400}, false},
        {{980, 600}, 600.0 / 700, {980 / (600.0 / 700), 700}, false},  // exactly fills
        {{980, 700}, 1, {980, 700}, false},
        {{1200, 900}, 1, {1200, 900}, false},
    };
    for (const Case& c : cases) {
        const R::Fit f = R::fit(c.offered);
        EXPECT_NEAR(f.scale, c.scale, 1e-9) << c.offered.width();
        EXPECT_NEAR(f.canvas.width(), c.canvas.width(), 1e-6) << c.offered.width();
        EXPECT_NEAR(f.canvas.height(), c.canvas.height(), 1e-6) << c.offered.width();
        EXPECT_EQ(f.scrolls, c.scrolls) << c.offered.width();
    }
    // The canvas is measured before scaling, so a low window gets a wider one: 980 divided by
    // 600/700 is 1143.33.
    EXPECT_NEAR(R::fit({980, 600}).canvas.width(), 1143.33, 0.01);
    // The limit belongs to the wide layout: at exactly 884 the lens and the text still stand side
    // by side.
    EXPECT_TRUE(R::radarSideBySide(884));
    EXPECT_FALSE(R::radarSideBySide(883.9));
}

// ---- the pictures' inputs ----------------------------------------------------------------------

TEST(SmartScanStagePictures, FrostPatchesAndClearing) {
    struct Case {
        std::vector<double> weights;
        bool scanning;
        std::vector<double> expected;
    };
    // Small patches are raised to 15 percent of the largest weight: with 10 as the largest, 1 and
    // 0 both become 1.5, so a part that found nothing still gets a visible patch. During a scan,
    // or when all weights are zero, the patches are equal. No segments give no patches.
    const Case cases[] = {
        {{10, 1, 0, 0}, false, {10, 1.5, 1.5, 1.5}},
        {{10, 1, 0, 0}, true, {1, 1, 1, 1}},
        {{0, 0, 0, 0}, false, {1, 1, 1, 1}},
        {{}, false, {}},
    };
    // The ids are picked by the index of the weight, so a case can hold at most four weights.
    const char* ids[] = {"clean", "installers", "projects", "optimize"};
    for (const Case& c : cases) {
        SmartScanStage s;
        s.scanning = c.scanning;
        for (size_t i = 0; i < c.weights.size(); ++i)
            s.segments.push_back(segment(ids[i], P::accentInfo, c.weights[i]));
        const auto patches = R::frostPatches(s);
        // The loop below indexes the expected weights by patch, so a difference in size has to end
        // the test here.
        ASSERT_EQ(patches.size(), c.expected.size());
        for (size_t i = 0; i < patches.size(); ++i) {
            EXPECT_DOUBLE_EQ(patches[i].weight, c.expected[i]) << i;
            EXPECT_EQ(patches[i].id, ids[i]);
            EXPECT_EQ(patches[i].tint, P::accentInfo);
        }
    }

    // During a clean the clearing starts at 0.08, so 0.02 is raised to 0.08 and 0.5 passes through
    // unchanged. Once cleaning is off the result is 0, even though the stage still holds a
    // progress of 0.5.
    SmartScanStage s;
    s.cleaning = true;
    s.cleaningProgress = 0.02;
    EXPECT_DOUBLE_EQ(R::frostClearing(s), 0.08);
    s.cleaningProgress = 0.5;
    EXPECT_DOUBLE_EQ(R::frostClearing(s), 0.5);
    s.cleaning = false;
    EXPECT_DOUBLE_EQ(R::frostClearing(s), 0);
}

TEST(SmartScanStagePictures, SphereLevel) {
    struct Case {
        bool scanning, cleaning;
        double progress, cleaningProgress, level;
    };
    // A scan fills the sphere with its progress, but at least to 0.04. At rest it stands at 0.72,
    // whatever cleaning progress is left over. A clean drains it from there: a quarter done leaves
    // 0.72 times 0.75, which is 0.54, and a finished one leaves 0.
    const Case cases[] = {
        {true, false, 0.01, 0, 0.04}, {true, false, 0.5, 0, 0.5},
        {false, true, 1, 0.25, 0.54}, {false, true, 1, 1, 0},
        {false, false, 1, 0.3, 0.72}, {true, true, 0.3, 0.5, 0.3},  // scanning wins
    };
    for (const Case& c : cases) {
        SmartScanStage s;
        s.scanning = c.scanning;
        s.cleaning = c.cleaning;
        s.progress = c.progress;
        s.cleaningProgress = c.cleaningProgress;
        EXPECT_NEAR(R::sphereLevel(s), c.level, 1e-12);
    }
}

TEST(SmartScanStagePictures, SphereChipsLightUpOnceTheirPartHasStarted) {
    SmartScanStage s = midScan(Style::sphere);
    std::vector<Entry> legend = legendMidScan();
    // The segment of this part has neither flag, so only the legend's value can light its chip.
    legend[3].value = ellipsis;  // optimize: waiting in its segment, started by its legend
    const auto chips = R::sphereChips(s, legend);
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(chips[0], (R::SphereChip{"clean", "Clean", true, false}));           // found
    EXPECT_EQ(chips[1], (R::SphereChip{"installers", "Installers", true, true}));  // active
    EXPECT_EQ(chips[2], (R::SphereChip{"projects", "Projects", false, false}));    // "—"
    EXPECT_EQ(chips[3], (R::SphereChip{"optimize", "Optimize", true, false}));     // "…"

    using Strip = SphereChipStrip;
    // The colours follow the chip's state, not the tint of its part: installers has accentInfo in
    // its segment, yet its chip turns accentWarning while it is active. An unlit chip uses the
    // same faint colour for both.
    EXPECT_EQ(Strip::look(chips[2]), (Strip::ChipLook{P::textTertiary, P::textTertiary}));
    EXPECT_EQ(Strip::look(chips[0]), (Strip::ChipLook{P::accentConfirm, P::textPrimary}));
    EXPECT_EQ(Strip::look(chips[1]),
              (Strip::ChipLook{P::accentWarning, P::textPrimary, true, true}));

    s.scanning = false;  // after the scan every chip is lit
    for (const auto& chip : R::sphereChips(s, legend))
        EXPECT_TRUE(chip.lit) << chip.id.toStdString();

    // A legend shorter than the segments leaves the rest untitled and, while scanning, unlit.
    s.scanning = true;
    // The number of chips comes from the segments, so one legend entry still gives four. The
    // checks look at projects because its segment is neither found nor active, and without a
    // legend value nothing is left to light it.
    const auto few = R::sphereChips(s, {legend[0]});
    ASSERT_EQ(few.size(), 4u);
    EXPECT_TRUE(few[2].title.isEmpty());
    EXPECT_FALSE(few[2].lit);
}

// ---- the view ----------------------------------------------------------------------------------

class SmartScanStageView : public ::testing::Test {
  protected:
    // The appearance object is shared by the whole process. Resetting it here keeps Reduce Motion
    // from leaking into later tests, also when a failed assertion ends a test early.
    void TearDown() override { ui::AppAppearance::shared().setReduceMotionSetting(false); }
};

TEST_F(SmartScanStageView, TheStageDrawsTheStyleItNamesAndANewStyleReplacesIt) {
    SmartScanStyleView view(midScan(Style::radar), legendMidScan());
    view.resize(1100, 760);
    // The picture is asked for afresh on each call, because a change of style replaces it and a
    // pointer kept from before would be stale.
    const auto isPicture = [&](Style style) {
        ui::ArtView* art = view.picture();
        switch (style) {
            case Style::radar:
                return qobject_cast<ui::RadarLens*>(art) != nullptr;
            case Style::mosaic:
                return qobject_cast<ui::GlassMosaic*>(art) != nullptr;
            case Style::frost:
                return qobject_cast<ui::FrostPane*>(art) != nullptr;
            case Style::sphere:
                return qobject_cast<ui::LiquidSphere*>(art) != nullptr;
            case Style::blinds:
                return qobject_cast<ui::GlassBlinds*>(art) != nullptr;
            case Style::orbit:
                return qobject_cast<ui::OrbitRings*>(art) != nullptr;
        }
        return false;
    };
    for (Style style : allSmartScanStyles) {
        view.setStage(midScan(style), legendMidScan());
        EXPECT_EQ(view.shownStyle(), style);
        EXPECT_TRUE(isPicture(style)) << smartScanStyleRaw(style).toStdString();
        EXPECT_EQ(view.bigText()->text(), R::textsFor(style, view.stage()).big);
    }

    // A new snapshot in the same style keeps its picture and pieces and updates them.
    ui::ArtView* before = view.picture();
    StageText* big = view.bigText();
    // The loop above ends on orbit, the last style in the list, so this snapshot keeps the style.
    // If another style were added after it, this one would have to follow, or the pointers below
    // would rightly change.
    SmartScanStage next = results(Style::orbit);
    view.setStage(next, legendResults());
    EXPECT_EQ(view.picture(), before);
    EXPECT_EQ(view.bigText(), big);
    EXPECT_EQ(big->text(), size(next.totalBytes));
    EXPECT_EQ(view.captionText()->text(), L::text("smart.foundWord"));
}

// The pictures move only while a scan or a clean runs, and never under Reduce Motion; the
// texts then change at once.
TEST_F(SmartScanStageView, PicturesMoveOnlyWhileSomethingRunsAndNotUnderReduceMotion) {
    for (Style style : allSmartScanStyles) {
        SmartScanStyleView view(midScan(style), legendMidScan());
        view.resize(1100, 760);
        view.show();
        // Lets the view handle being shown before its motion is read.
        QApplication::processEvents();
        EXPECT_TRUE(view.picture()->isLive()) << smartScanStyleRaw(style).toStdString();
        EXPECT_TRUE(view.picture()->isRunning()) << smartScanStyleRaw(style).toStdString();

        // Built from the results, so scanning is off and cleaning alone has to keep the picture
        // live.
        SmartScanStage cleaning = results(style);
        cleaning.cleaning = true;
        cleaning.cleaningProgress = 0.3;
        view.setStage(cleaning, legendResults());
        EXPECT_TRUE(view.picture()->isLive());

        view.setStage(results(style), legendResults());
        EXPECT_FALSE(view.picture()->isLive()) << smartScanStyleRaw(style).toStdString();
        EXPECT_FALSE(view.picture()->isRunning());

        // Live and running part ways here: the scan makes the picture live, while Reduce Motion
        // keeps it from running. The setting is changed before the new stage is given, so the
        // stage arrives with motion already off.
        ui::AppAppearance::shared().setReduceMotionSetting(true);
        view.setStage(midScan(style), legendMidScan());
        QApplication::processEvents();
        EXPECT_TRUE(view.picture()->isLive());
        EXPECT_FALSE(view.picture()->isRunning()) << smartScanStyleRaw(style).toStdString();
        // Must be undone inside the loop, or the next style would fail its first check that the
        // picture is running.
        ui::AppAppearance::shared().setReduceMotionSetting(false);
    }
}

TEST_F(SmartScanStageView, ACaptionFadesUnlessMotionIsReduced) {
    StageText caption(ui::AppFont::lead(), P::textSecondary, StageText::Change::fade);
    caption.resize(300, 30);
    caption.show();
    caption.setText("first");
    // The second text replaces one already shown, which is what starts a fade. The value is read
    // straight after, with no events handled in between, so the fade has had no time to end.
    caption.setText("second");
    auto* fade = caption.findChild<ui::AnimatedValue*>();
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->value(), 1);  // the old text is still fading out

    ui::AppAppearance::shared().setReduceMotionSetting(true);
    caption.setText("third");
    // With motion reduced the value jumps to its end at once, cutting short the fade still under
    // way from the second text.
    EXPECT_EQ(fade->value(), 1);
    EXPECT_EQ(caption.text(), "third");
}

// A window smaller than the design draws the stage smaller, down to 0.85, and scrolls.
TEST_F(SmartScanStageView, ASmallWindowDrawsTheStageSmallerAndTheRadarStacked) {
    SmartScanStyleView view(results(Style::sphere), legendResults());
    view.resize(784, 560);
    view.show();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.shownFit().scale, 0.85);
    // The sphere is 340 points wide at full size, so 289 at a scale of 0.85.
    EXPECT_EQ(view.pictureFrame().width(), qRound(340 * 0.85));
    auto* canvas = view.scrollView()->content();
    // The 700 points of the design become 595. Two insets of 16, each rounded to 14 at this scale,
    // and one point for rounding come off, so the content must be at least 566 high.
    EXPECT_GE(canvas->minimumHeight(), qRound(700 * 0.85) - 2 * qRound(16 * 0.85) - 1);
    EXPECT_GT(view.scrollView()->widget()->sizeHint().height(), view.scrollView()->height());

    // Twice the design size in both directions, yet the scale stops at 1 and the sphere keeps its
    // 340 points.
    view.resize(1960, 1400);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view.shownFit().scale, 1);
    EXPECT_EQ(view.pictureFrame().width(), 340);

    // The radar's lens goes above its text when the canvas is narrower than 884 points.
    view.setStage(results(Style::radar), legendResults());
    EXPECT_TRUE(view.radarSideBySide());
    EXPECT_EQ(view.pictureFrame().width(), 460);
    // The layout depends on the canvas, not on the window: 700 points at a scale of 0.85 make a
    // canvas about 823.5 wide, which is under 884. The lens then shrinks from 460 to 280 before
    // scaling, so it is 238 wide on screen.
    view.resize(700, 760);
    QApplication::processEvents();
    EXPECT_FALSE(view.radarSideBySide());
    EXPECT_EQ(view.pictureFrame().width(), qRound(280 * 0.85));
    // The text's position is mapped into the view first, because the picture's frame is measured
    // there too.
    EXPECT_LT(view.pictureFrame().bottom(), view.bigText()->mapTo(&view, QPoint()).y());
}

// ---- the legend ---------------------------------------------------------------------------------

QAccessibleInterface* face(QWidget* w) {
    // Qt keeps ownership of the interface, so callers must not delete it.
    return QAccessible::queryAccessibleInterface(w);
}

// Review wins over retry; an entry with neither is no button; a review button reads its label
// and the value, a retry button only its label. The same holds in the radar's list.
TEST_F(SmartScanStageView, LegendEntriesAreReviewOrRetryButtonsOrPlainItems) {
    int reviewed = 0, retried = 0;
    std::vector<Entry> legend = legendResults();
    // The first entry gets both actions to show which one wins, the second only a retry, and the
    // last two none.
    legend[0].review = [&] { ++reviewed; };
    legend[0].retry = [&] { ++retried; };
    legend[1].review = nullptr;
    legend[1].retry = [&] { ++retried; };
    legend[2].review = nullptr;
    legend[3].review = nullptr;

    for (StageLegend::Form form : {StageLegend::Form::row, StageLegend::Form::radarList}) {
        // The same legend, and so the same counters, serve both forms; without the reset the
        // second round would start from the clicks of the first.
        reviewed = retried = 0;
        StageLegend view(form, 1);
        view.setLegend(legend);
        ASSERT_EQ(view.pieces().size(), 4u);
        // The pieces come back under a common type, and the form decides what they really are. The
        // cast must follow the form, since a static cast does not check it.
        const auto buttonOf = [&](size_t i) -> ui::PlainButton* {
            if (form == StageLegend::Form::row)
                return static_cast<StageLegendItem*>(view.pieces()[i])->button();
            return static_cast<RadarListRow*>(view.pieces()[i])->button();
        };
        ui::PlainButton* review = buttonOf(0);
        ui::PlainButton* retry = buttonOf(1);
        ASSERT_NE(review, nullptr);
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(buttonOf(2), nullptr);
        EXPECT_EQ(buttonOf(3), nullptr);

        review->click();
        EXPECT_EQ(reviewed, 1);
        EXPECT_EQ(retried, 0);
        retry->click();
        EXPECT_EQ(retried, 1);

        const auto symbol = [](ui::PlainButton* b) {
            return b->findChild<ui::SymbolView*>()->symbol();
        };
        EXPECT_EQ(symbol(review), "chevron.right");
        EXPECT_EQ(symbol(retry), "arrow.clockwise");
        EXPECT_EQ(face(review)->text(QAccessible::Name), "Review Clean");
        EXPECT_EQ(face(review)->text(QAccessible::Value), "3.4 GB");
        EXPECT_EQ(face(retry)->text(QAccessible::Name), "Retry Installers");
        // The entry does hold a value, "820 MB", but a retry button leaves it out of what is read
        // aloud.
        EXPECT_EQ(face(retry)->text(QAccessible::Value), "");
        EXPECT_EQ(face(review)->role(), QAccessible::Button);
    }
}

// A new legend of the same shape keeps its pieces: values roll in place and the buttons run
// the newest actions. A changed shape builds the pieces anew.
TEST_F(SmartScanStageView, ALegendUpdatesInPlaceAndRunsItsNewestActions) {
    int first = 0, second = 0;
    StageLegend view(StageLegend::Form::row, 1);
    view.setLegend(legendResults([&] { ++first; }));
    auto* clean = static_cast<StageLegendItem*>(view.pieces()[0]);

    // Only the value and the action differ, so the shape stays the same. The buttons must
    // therefore look up their action when clicked; one stored when the piece was built would raise
    // the first counter instead.
    std::vector<Entry> next = legendResults([&] { ++second; });
    next[0].value = QStringLiteral("3.5 GB");
    view.setLegend(next);
    // The checks below go on using the old pointer, so the test has to stop if the piece was
    // replaced.
    ASSERT_EQ(view.pieces()[0], clean);
    EXPECT_EQ(clean->item()->value(), "3.5 GB");
    EXPECT_EQ(face(clean->button())->text(QAccessible::Value), "3.5 GB");
    clean->button()->click();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // Losing its review turns the entry from a button into a plain item, which changes the
    // legend's shape. The pieces are built anew, so the first one has to be fetched again and the
    // old pointer must no longer be used.
    next[0].dimmed = true;
    next[0].review = nullptr;  // handed off and gone from the results: no longer a button
    view.setLegend(next);
    auto* rebuilt = static_cast<StageLegendItem*>(view.pieces()[0]);
    EXPECT_EQ(rebuilt->button(), nullptr);
    EXPECT_EQ(rebuilt->action(), R::LegendAction::none);
}

// Every style shows the legend's titles and values (the radar in its own list), and every
// control on the stage has a name.
TEST_F(SmartScanStageView, EveryStyleShowsTheLegendAndNamesItsControls) {
    for (Style style : allSmartScanStyles) {
        SmartScanStyleView view(results(style), legendResults());
        view.resize(1100, 760);
        view.show();
        QApplication::processEvents();
        // The sphere shows its parts as a strip of chips in place of a legend, so the legend
        // checks below do not apply to it.
        if (style == Style::sphere) {
            ASSERT_NE(view.chipStrip(), nullptr);
            EXPECT_EQ(view.chipStrip()->chips().size(), 4u);
            continue;
        }
        ASSERT_NE(view.legendView(), nullptr);
        EXPECT_TRUE(view.legendView()->isVisible()) << smartScanStyleRaw(style).toStdString();
        EXPECT_EQ(view.legendView()->pieces().size(), 4u);
        for (auto* button : view.findChildren<QAbstractButton*>())
            EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    // Frost shows the legend only once the scan is over; while scanning, the section.
    SmartScanStyleView frost(midScan(Style::frost), legendMidScan());
    frost.resize(1100, 760);
    frost.show();
    QApplication::processEvents();
    EXPECT_FALSE(frost.legendView()->isVisible());
    EXPECT_TRUE(frost.captionText()->isVisible());
    EXPECT_EQ(frost.captionText()->text(), "Browser caches");
}

// ---- pictures ----------------------------------------------------------------------------------

class SmartScanStageShots : public testing::LookShots {
  protected:
    // Shows the stage and waits until its texts and legend values have settled.
    QImage shoot(SmartScanStyleView& view, const QString& name) {
        view.show();
        // Handles events until nothing moves, for up to ten seconds. The texts and legend items
        // are searched anew on each round, because a new stage may have replaced them. A picture
        // taken earlier could catch a half-faded text.
        const bool settled = QTest::qWaitFor(
            [&] {
                for (auto* text : view.findChildren<StageText*>())
                    if (text->isChanging())
                        return false;
                for (auto* item : view.findChildren<ui::LegendItem*>())
                    if (item->isRolling())
                        return false;
                return true;
            },
            10'000);
        // An ASSERT cannot be used here, since it returns without a value and this method has to
        // return an image. After a timeout the picture is still taken, which helps to see what was
        // moving.
        EXPECT_TRUE(settled) << name.toStdString();
        return shootAs(&view, "smartscan-stage", name, 300);
    }
};

TEST_P(SmartScanStageShots, EveryStyleScanningAndWithResults) {
    for (Style style : allSmartScanStyles) {
        SmartScanStyleView view(midScan(style), legendMidScan());
        view.resize(1100, 760);
        const QString name = smartScanStyleRaw(style);
        QImage scanning = shoot(view, name + "-scanning");
        EXPECT_FALSE(scanning.isNull());
        view.setStage(results(style), legendResults());
        QImage done = shoot(view, name + "-results");
        EXPECT_FALSE(done.isNull());
        // The same view draws both pictures, so equal images would mean the new stage never
        // reached the screen.
        EXPECT_NE(scanning, done) << name.toStdString();
    }
}

TEST_P(SmartScanStageShots, ASmallWindow) {
    SmartScanStyleView view(results(Style::radar), legendResults());
    view.resize(700, 560);
    shoot(view, "radar-small");
    // At 0.4 of the clean the liquid stands at 0.72 times 0.6, about 0.43 of the sphere.
    SmartScanStage cleaning = results(Style::sphere);
    cleaning.cleaning = true;
    cleaning.cleaningProgress = 0.4;
    view.setStage(cleaning, legendResults());
    view.resize(784, 560);
    shoot(view, "sphere-cleaning-small");
}

// A stage drawn at 0.85 draws its legend at 0.85 too: swatches, words and gaps.
TEST_P(SmartScanStageShots, TheLegendShrinksWithTheStage) {
    auto legendInk = [&](QSize window, const QString& name) {
        SmartScanStyleView view(results(Style::mosaic), legendResults());
        view.resize(window);
        // The picture is taken before the legend's place is read, because showing the view and
        // letting it settle is what gives the legend its final layout.
        const QImage picture = shoot(view, name);
        const QWidget* legend = view.legendView();
        const QRect area(legend->mapTo(&view, QPoint()), legend->size());
        return testing::inkIn(picture, area, GetParam().scale);
    };
    // The first window holds the whole design at a scale of 1; the second would need 0.8 and is
    // held at 0.85.
    const QRect full = legendInk({1100, 760}, "mosaic-legend-full");
    const QRect small = legendInk({784, 560}, "mosaic-legend-small");
    // An empty result means no legend was drawn, and the ratios below would then divide by a size
    // without meaning.
    ASSERT_FALSE(full.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    EXPECT_NEAR(double(small.width()) / full.width(), 0.85, 0.03)
        << small.width() << " of " << full.width();
    // The legend is far lower than it is wide, so rounding to whole pixels weighs more on its
    // height, and the margin is wider than for the width.
    EXPECT_NEAR(double(small.height()) / full.height(), 0.85, 0.08)
        << small.height() << " of " << full.height();
}

// The sphere's lines stay readable wherever its liquid stands. With the waterline through a line,
// or the line under the liquid, the ground just above and just below its text is one even
// colour, and the text stands out from it (4.5:1; 3:1 for the big figure).
TEST_P(SmartScanStageShots, TheSphereLinesStayLegibleWhereverTheLiquidStands) {
    SmartScanStage stage = midScan(Style::sphere);
    SmartScanStyleView view(stage, legendMidScan());
    // Still pictures and texts, so the waterline stands where it is put.
    ui::AppEnvironment::setStaticRendering(&view, true);
    view.resize(1100, 760);
    view.show();
    QApplication::processEvents();
    auto* sphere = qobject_cast<ui::LiquidSphere*>(view.picture());
    ASSERT_NE(sphere, nullptr);
    const QRect ball = view.pictureFrame();
    const qreal scale = GetParam().scale;
    // Positions are in the view's points while the picture has scale times as many pixels, so they
    // are converted before reading.
    auto pixel = [&](const QImage& picture, double x, double y) {
        return picture.pixelColor(qRound(x * scale), qRound(y * scale));
    };
    // Adds up the differences of the three channels, so the result runs from 0 for equal colours
    // to 765 for black against white.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    struct Line {
        const char* name;
        StageText* text;
        double least;
    };
    for (const Line& line :
         {Line{"eyebrow", view.eyebrowText(), 4.5}, Line{"figure", view.bigText(), 3.0},
          Line{"detail", view.captionText(), 4.5}}) {
        const QRectF box =
            line.text->textRect().translated(QPointF(line.text->mapTo(&view, QPoint())));
        // The level counts from the bottom of the ball, so this is the share of its height below
        // the middle of the line. With a ball from 100 to 500 and a line centred at 200, it is 300
        // of 400, or 0.75.
        const double through = (ball.top() + ball.height() - box.center().y()) / ball.height();
        // The first level runs the waterline through the line's middle; the second puts nearly the
        // whole ball under liquid.
        for (double level : {through, 0.95}) {
            stage.progress = level;
            view.setStage(stage, legendMidScan());
            // If the liquid stood elsewhere, the samples below would say nothing about the
            // waterline, so the test stops.
            ASSERT_NEAR(sphere->shownLevel(), level, 1e-9);
            const QImage picture = ui::WidgetSnapshot::render(&view, scale);
            // Measured again after the new stage, because the big figure is the percent itself and
            // its width changes with the level.
            const QRectF text =
                line.text->textRect().translated(QPointF(line.text->mapTo(&view, QPoint())));
            // Samples the ground two points above and two points below the text, one point apart
            // along its width, far enough out to miss the letters.
            std::vector<QColor> ground;
            for (double x = text.left(); x <= text.right(); x += 1)
                for (double y : {text.top() - 2, text.bottom() + 2})
                    ground.push_back(pixel(picture, x, y));
            double r = 0, g = 0, b = 0;
            for (const QColor& c : ground) {
                r += c.red();
                g += c.green();
                b += c.blue();
            }
            const auto n = double(ground.size());
            const QColor mean(qRound(r / n), qRound(g / n), qRound(b / n));
            // The largest distance from the mean decides, so a waterline showing on one side of
            // the text cannot hide in the average.
            int spread = 0;
            for (const QColor& c : ground)
                spread = std::max(spread, distance(c, mean));
            // The pixel farthest from the ground stands for the text colour, since the soft edges
            // of the letters are mixed with the ground. Steps of half a point keep thin strokes
            // from being skipped.
            QColor ink = mean;
            for (double y = text.top(); y <= text.bottom(); y += 0.5)
                for (double x = text.left(); x <= text.right(); x += 0.5)
                    if (const QColor c = pixel(picture, x, y);
                        distance(c, mean) > distance(ink, mean))
                        ink = c;
            const std::string where = std::string(line.name) + " at level " + std::to_string(level);
            // A limit of 48 lets each of the three channels stray by 16 from the mean, enough for
            // a soft gradient.
            EXPECT_LE(spread, 48) << where;
            EXPECT_GE(ui::AppContrast::ratio(ink, mean), line.least) << where;
        }
    }
}

// Runs each picture test once per look and names the run after it. The looks also supply the scale
// that the tests read through GetParam().
INSTANTIATE_TEST_SUITE_P(Looks, SmartScanStageShots, testing::allShotLooks(),
                         testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
