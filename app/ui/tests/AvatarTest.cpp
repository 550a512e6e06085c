/*
 * Checks how a name becomes avatar initials and how the avatar bitmap is sized, cut out and
 * filled, then photographs the widget in both appearances. The static functions are tested without
 * a widget, by comparing strings, sizes and single pixels. The screenshot test runs once per
 * appearance and puts live avatars and one rendered bitmap on the same page.
 */
#include <gtest/gtest.h>

#include "app/ui/lists/Avatar.h"
#include "app/ui/tests/ListTestSupport.h"

namespace tovra::ui {
namespace {

TEST(Avatar, Initials) {
    struct Case {
        std::optional<QString> name;
        std::optional<QString> expected;
    };
    // The first letters of the first and last word count, so three words still give two letters. A
    // name with no words gives nullopt, not an empty string.
    const Case cases[] = {
        {QString("alpha beta"), QString("AB")},
        {QString("  ada\tbyron   lovelace  "), QString("AL")},
        {QString("Plato"), QString("P")},
        {QString(""), std::nullopt},
        {QString(" \n\t "), std::nullopt},
        {std::nullopt, std::nullopt},
        {QString("émile zola"), QString("ÉZ")},
        {QString("straße"), QString("S")},
        {QString("ßen kim"), QString("SSK")},  // full upper-casing can lengthen
        {QString::fromUtf8("👩‍💻 coder"),
         QString::fromUtf8("👩‍💻C")},  // one user-seen character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Avatar::initials(c.name), c.expected) << c.name.value_or("<none>").toStdString();
    }
}

TEST(Avatar, BitmapHasAtLeastTwoPixelsPerPoint) {
    // The side is the point size times the scale, with the scale raised to at least 2: 24 at 1
    // gives 48, 24 at 3 gives 72.
    EXPECT_EQ(Avatar::pixelSide(24, 1), 48);
    EXPECT_EQ(Avatar::pixelSide(24, 3), 72);
    EXPECT_EQ(Avatar::pixelSide(10.25, 2), 21);  // halves round away from zero
    const QImage one = Avatar::image(QImage(), QString("Ada Lovelace"), 24, 1.0);
    EXPECT_EQ(one.size(), QSize(48, 48));
    EXPECT_EQ(one.text("Description"), "Ada Lovelace");
    EXPECT_EQ(Avatar::image(QImage(), std::nullopt, 24, 3.0).size(), QSize(72, 72));
    // The circle is cut out: the corners stay transparent.
    EXPECT_EQ(qAlpha(one.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(one.pixel(24, 24)), 200);

    // A picture always wins; one with no pixels falls back to the initials.
    QImage red(10, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QImage withPicture = Avatar::image(red, QString("Ada"), 24, 2.0);
    EXPECT_EQ(QColor(withPicture.pixel(24, 24)), QColor(Qt::red));
    const QImage fallback =
        Avatar::image(QImage(0, 5, QImage::Format_RGB32), QString("Ada"), 24, 2.0);
    EXPECT_NE(QColor(fallback.pixel(24, 24)), QColor(Qt::red));
    // At two billion pixels a side no bitmap can be made; the result is a null image, which a
    // caller has to expect.
    EXPECT_TRUE(Avatar::image(QImage(), QString("x"), 1e9, 2.0).isNull());
}

class AvatarShots : public testing::AppearanceTest {};

TEST_P(AvatarShots, PictureInitialsSymbol) {
    testing::SamplePage page(360);
    QImage picture(120, 80, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the picture is handed to an avatar, so no
        // painter is still active on it.
        QPainter p(&picture);
        QLinearGradient g(0, 0, 120, 80);
        g.setColorAt(0, QColor("#0BB2AC"));
        g.setColorAt(1, QColor("#5E92CD"));
        p.fillRect(picture.rect(), g);
    }
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->addWidget(new Avatar(picture, QString("Ada Lovelace"), 48));
    h->addWidget(new Avatar(QImage(), QString("Ada Lovelace"), 48));
    h->addWidget(new Avatar(QImage(), QString("Wolfgang Amadeus Mozart"), 32));
    h->addWidget(new Avatar(QImage(), std::nullopt, 48));
    h->addStretch();
    page.add("Picture, initials, initials 32, symbol", row);
    auto* bitmap = new QLabel;
    bitmap->setPixmap(QPixmap::fromImage(Avatar::image(QImage(), QString("Grace Hopper"), 48)));
    page.add("Rendered image", bitmap);
    shoot(&page, "avatar");
}

INSTANTIATE_TEST_SUITE_P(Appearance, AvatarShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
