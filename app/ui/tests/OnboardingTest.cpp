/*
 * Tests the onboarding page from its smallest part up: the step dots' sizes and colours, the
 * page's text column, the agreement row with its links and box, and a picture of them together.
 * Dots and the row's HTML are checked through plain functions. The row is then driven with mouse,
 * focus and key events, while a bound bool and a list of opened links record what each one did.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/settings/Onboarding.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

using Dot = StepDots::Dot;

TEST(StepDots, StyleTable) {
    // A count below 1 is raised to 1, so there is at least one dot.
    for (int count : {0, 1, -3}) {
        EXPECT_EQ(StepDots::dotCount(count), 1) << count;
    }
    EXPECT_EQ(StepDots::dotCount(4), 4);
    // Step 0: the first is the wide current dot, the rest still to come.
    EXPECT_EQ(StepDots::dot(0, 0), (Dot{28, AppPalette::textPrimary}));
    EXPECT_EQ(StepDots::dot(1, 0), (Dot{18, AppPalette::strokeHairline}));
    // The last step: all before it taken.
    EXPECT_EQ(StepDots::dot(2, 3), (Dot{18, AppPalette::accentConfirm}));
    EXPECT_EQ(StepDots::dot(3, 3), (Dot{28, AppPalette::textPrimary}));
    // Past the end: all taken, none wide; before the start: none taken, none wide.
    EXPECT_EQ(StepDots::dot(3, 4), (Dot{18, AppPalette::accentConfirm}));
    // An index of -1 equals no dot and lies before all of them, so even the first dot is still to
    // come.
    EXPECT_EQ(StepDots::dot(0, -1), (Dot{18, AppPalette::strokeHairline}));
}

TEST(OnboardingStep, NewStepsReplaceTheTextColumnAndTheSameStepUpdatesIt) {
    OnboardingStep page("Welcome", "Tovra keeps your disk tidy.", 0, 4, nullptr, nullptr, nullptr,
                        new ConfirmButton("Continue", false, ButtonSize::large, nullptr));
    page.resize(1000, 640);
    page.show();
    StaleFadeIn* first = page.textColumn();
    page.setPage("Welcome!", "New words.", 0, nullptr);
    // Same step, same object: only the words inside the column changed.
    EXPECT_EQ(page.textColumn(), first);
    EXPECT_EQ(page.dots()->step(), 0);
    page.setPage("Full Disk Access", "Tovra needs to read every folder.", 1, nullptr);
    // The old pointer is compared as an address only and not followed, since the column it named
    // may be gone.
    EXPECT_NE(page.textColumn(), first);
    EXPECT_EQ(page.dots()->step(), 1);
    EXPECT_EQ(page.step(), 1);
}

TEST(AgreeRow, SentenceIsEscapedAndOnlyTheBoxTicks) {
    // The text comes in as plain words, so its markup must show as characters. In the address the
    // quotes become %22 and the ampersand &amp;, because a bare quote would end the href attribute
    // early.
    const QString html =
        agreeRowHtml({{"I agree to the <b>", std::nullopt},
                      {"Terms of Use", QUrl("https://example.org/terms?a=1&b=\"2\"")}},
                     Qt::blue);
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_TRUE(html.contains("&lt;b&gt;"));
    EXPECT_TRUE(html.contains("href=\"https://example.org/terms?a=1&amp;b=%222%22\""));

    // The row writes through a binding to this variable, which is declared first and so outlives
    // the row.
    bool on = false;
    AgreeRow row(ValueBinding<bool>::to(on),
                 {{"I have read and agree to the ", std::nullopt},
                  {"Terms of Use", QUrl("https://example.org/terms")}},
                 "Agree to the terms");
    QList<QUrl> opened;
    // Collects the addresses, so the test can see which link was followed and how often.
    row.setLinkHandler([&](const QUrl& url) { opened.append(url); });
    row.resize(600, row.sizeHint().height());
    row.show();
    // Half a line height down falls in the middle of the first line of words.
    const int line = QFontMetrics(row.sentence()->font()).height() / 2;
    QTest::mouseClick(row.sentence(), Qt::LeftButton, {}, QPoint(20, line));  // plain words
    EXPECT_FALSE(on);
    EXPECT_TRUE(opened.isEmpty());
    // Measures the text as far as "Ter", which puts the click a few letters inside the link "Terms
    // of Use".
    const int link =
        QFontMetrics(row.sentence()->font()).horizontalAdvance("I have read and agree to the Ter");
    QTest::mouseClick(row.sentence(), Qt::LeftButton, {}, QPoint(link, line));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/terms")});
    EXPECT_FALSE(on);  // a link opens; the box stays as it was
    QTest::mouseClick(row.box(), Qt::LeftButton);
    EXPECT_TRUE(on);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.box());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), "Agree to the terms");
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    // The bound value and the accessible value change with the click, but the mark fades in, so
    // its opacity is polled until it reaches 1.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((row.box()->checkOpacity()) - 1.0) < 1e-9;
    })) << (row.box()->checkOpacity());
    QTest::mouseClick(row.box(), Qt::LeftButton);
    EXPECT_FALSE(on);
    EXPECT_EQ(face->text(QAccessible::Value), "0");

    // Tab puts the keyboard on the link at once (Return opens it), with no stop on the
    // sentence that shows nothing; the link marks itself, no ring lies over the words.
    opened.clear();
    // The focus event is sent straight to the sentence with the Tab reason, so the test does not
    // need an active window.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(row.sentence(), &in);
    QTest::keyClick(row.sentence(), Qt::Key_Return);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/terms")});
    EXPECT_TRUE(AppFocusRing::drawsOwnFocus(row.sentence()));
}

TEST(Onboarding, Screenshots) {
    // Static because the page is returned from the lambda and its row still refers to this
    // variable afterwards. Each build sets it to true again, so the box starts ticked.
    static bool agreed;
    shots::shootBoth("onboarding-step", [] {
        agreed = true;
        auto* page = new shots::Page();
        page->setFixedSize(980, 600);
        // Without margins the step can use the whole 980 by 600 page.
        page->column()->setContentsMargins(0, 0, 0, 0);
        auto* content = new AgreeRow(ValueBinding<bool>::to(agreed),
                                     {{"I have read and agree to the ", std::nullopt},
                                      {"Terms of Use", QUrl("https://example.org/terms")},
                                      {" and the ", std::nullopt},
                                      {"Privacy Policy", QUrl("https://example.org/privacy")},
                                      {".", std::nullopt}},
                                     "Agree to the terms");
        auto* step = new OnboardingStep(
            "Welcome to Tovra",
            "Tovra finds what wastes space on your disk and removes it only after you have "
            "seen and confirmed every item.",
            1, 4, new ChaseLoader(200, ChaseTint::accents(), false), content,
            new SecondaryButton("Back", ButtonSize::large, nullptr),
            new ConfirmButton("Continue", false, ButtonSize::large, nullptr));
        // Set on the finished step, after the loader, row and buttons have been handed to it and
        // before the page goes to the caller.
        AppEnvironment::setStaticRendering(step, true);
        page->add(step);
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
