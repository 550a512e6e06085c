/*
 * Checks how a result card picks its value text and colour, and which clicks run its action.
 * resultCardValue is tested alone as a pure choice, then whole cards get real mouse clicks that
 * count in a local variable, and last a page of three cards is shot as a picture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "app/ui/data/SizeText.h"
#include "app/ui/layout/ResultCard.h"
#include "app/ui/tests/PieceShots.h"

namespace tovra::ui {
namespace {

TEST(ResultCard, ValueChoiceTable) {
    // A given text wins over the size: 5000 bytes are there, yet "12 apps" shows.
    EXPECT_EQ(resultCardValue(QString("12 apps"), 5000, true, "—"),
              (ResultCardValue{"12 apps", AppPalette::textPrimary}));
    // With the flag false the size is not trusted: 5000 is passed, but the fallback shows, in the
    // tertiary colour.
    EXPECT_EQ(resultCardValue(std::nullopt, 5000, false, "Unknown"),
              (ResultCardValue{"Unknown", AppPalette::textTertiary}));
    // With the flag true but no size the fallback shows too, this time in the primary colour.
    EXPECT_EQ(resultCardValue(std::nullopt, std::nullopt, true, "Unknown"),
              (ResultCardValue{"Unknown", AppPalette::textPrimary}));
    EXPECT_EQ(resultCardValue(std::nullopt, 4'200'000'000, true, "Unknown").text,
              SizeText::format(4'200'000'000));
}

TEST(ResultCard, CardClickAndLinkEachRunTheActionOnce) {
    int runs = 0;
    ResultCard card("Caches", "folder", 1000, true, std::nullopt, "In 12 folders", "—",
                    QString("Review"), [&] { ++runs; });
    // At 300 wide, the click at x 250 below lands inside the card.
    card.resize(300, card.sizeHint().height());
    card.show();
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(250, 20));  // an empty part
    EXPECT_EQ(runs, 1);
    ASSERT_NE(card.link(), nullptr);
    QTest::mouseClick(card.link(), Qt::LeftButton);
    EXPECT_EQ(runs, 2);

    // A link needs an action as well as a title, so a null action leaves none.
    ResultCard inert("Caches", "folder", 1000, true, std::nullopt, "d", "—", QString("Review"),
                     nullptr);
    EXPECT_EQ(inert.link(), nullptr);
    inert.show();
    QTest::mouseClick(&inert, Qt::LeftButton);  // nothing to run, nothing breaks

    int cardOnly = 0;
    // Without a title there is no link, but the card itself still runs its action.
    ResultCard noTitle("Caches", "folder", 1000, true, std::nullopt, "d", "—", std::nullopt,
                       [&] { ++cardOnly; });
    EXPECT_EQ(noTitle.link(), nullptr);
    noTitle.show();
    QTest::mouseClick(&noTitle, Qt::LeftButton);
    EXPECT_EQ(cardOnly, 1);
}

TEST(ResultCard, Screenshots) {
    shots::shootBoth("result-cards", [] {
        auto* page = new shots::Page(360);
        page->add(new ResultCard("Freed", "trash", 4'200'000'000, true, std::nullopt,
                                 "From caches and logs", "—", QString("Show in Trash"), [] {}));
        page->add(new ResultCard("Apps", "folder", std::nullopt, false, std::nullopt,
                                 "Could not be measured", "Unknown", std::nullopt, nullptr));
        page->add(new ResultCard("Duplicates", "magnifyingglass", 100, true, QString("38 groups"),
                                 "Across 2 folders", "—", std::nullopt, nullptr));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
