/*
 * Exercises the settings rows, buttons, hero card and whole pane as real widgets, checking
 * separators, heights, label flags, bindings and rendered colours. Rows are looked at alone and
 * also through the section that holds them, because a separator depends on a row's place in the
 * list. Clicks and hover are simulated, so the interaction tests need no real pointer. The hover
 * test also changes the appearance held by the shared AppAppearance object, and has to put it back
 * before other tests run.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsHeroCard.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

TEST(SettingsSection, LastSeparatorIsHidden) {
    // The arguments are a row's index and the number of rows. The index count - 1 gets no
    // separator, so both 2 of 3 and 0 of 1 give false: a lone row is also the last one.
    EXPECT_TRUE(SettingsSection::separatorVisible(0, 3));
    EXPECT_TRUE(SettingsSection::separatorVisible(1, 3));
    EXPECT_FALSE(SettingsSection::separatorVisible(2, 3));
    EXPECT_FALSE(SettingsSection::separatorVisible(0, 1));

    // The same rule on real rows. They are queried after the section is built, since a row by
    // itself does not know whether it is last. Just the first one is given a symbol, which the
    // inset checks below rely on.
    auto* a = new SettingsRow("A", std::nullopt, QString("gearshape"), AppPalette::accentInfo);
    auto* b = new SettingsRow("B", std::nullopt, std::nullopt, AppPalette::accentInfo);
    auto* c = new SettingsRow("C", std::nullopt, std::nullopt, AppPalette::accentInfo);
    SettingsSection section(QString("General"), std::nullopt, {a, b, c});
    EXPECT_TRUE(a->isSeparatorVisible());
    EXPECT_TRUE(b->isSeparatorVisible());
    EXPECT_FALSE(c->isSeparatorVisible());
    // The inset depends on whether the row has a leading symbol: 54 with one, 12 without, so a
    // separator under a symbol row starts 42 further in.
    EXPECT_EQ(SettingsRow::separatorInset(a->hasLeading()), 54);
    EXPECT_EQ(SettingsRow::separatorInset(b->hasLeading()), 12);
}

TEST(SettingsRow, HeightsFollowTheContent) {
    SettingsRow plain("Title", std::nullopt, std::nullopt, AppPalette::accentInfo,
                      new SettingsButton("Go", {}, false, nullptr));
    plain.resize(500, plain.sizeHint().height());
    // With no symbol the row comes out at 50, 2 less than the symbol row below, even though it
    // carries a button.
    EXPECT_EQ(plain.sizeHint().height(), 50);
    SettingsRow icon("Title", std::nullopt, QString("gearshape"), AppPalette::accentInfo);
    EXPECT_EQ(icon.sizeHint().height(), 52);  // 11 + 30 + 11
    SettingsRow wrapped("Title",
                        QString("A long subtitle that goes on and on about what this setting "
                                "does, so that it needs several lines in a narrow window"),
                        QString("gearshape"), AppPalette::accentInfo);
    // At a width of 300 the subtitle has to wrap, so the row must grow past the 52 of a
    // single-line symbol row. The check is a lower bound because the number of lines depends on
    // the font.
    EXPECT_GT(wrapped.heightForWidth(300), 52);
}

TEST(SettingsValueRow, ValueIsSelectableAndTrailing) {
    SettingsValueRow row("Version", "1.0.0 (42)", std::nullopt, std::nullopt,
                         AppPalette::accentInfo);
    auto labels = row.findChildren<QLabel*>();
    // The value is found by position, as the last of exactly two labels. Another label in the row
    // would break that lookup, and stopping here also keeps back() off an empty list.
    ASSERT_EQ(labels.size(), 2);
    QLabel* value = labels.back();
    EXPECT_EQ(value->text(), "1.0.0 (42)");
    EXPECT_TRUE(value->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(value->alignment().testFlag(Qt::AlignRight));
}

TEST(SettingsToggleRow, SwitchWritesTheBindingAndFollowsIt) {
    // The binding refers to this variable, so it has to outlive the row. Declared first, it is
    // destroyed last.
    bool on = false;
    SettingsToggleRow row("Launch at login", std::nullopt, QString("gearshape"),
                          AppPalette::accentInfo, ValueBinding<bool>::to(on));
    row.show();
    EXPECT_EQ(row.switchControl()->accessibleName(), "Launch at login");
    row.switchControl()->click();
    EXPECT_TRUE(on);
    // Assigning a plain bool notifies nobody, so the row needs refresh() to read the binding again
    // and turn its switch off.
    on = false;
    row.refresh();
    EXPECT_FALSE(row.switchControl()->isOn());
}

TEST(SettingsHeroCard, LoadingBlocksOnlyThePrimary) {
    int primary = 0;
    int secondary = 0;
    // The flag after the primary title starts the card in its loading state. Each callback counts
    // into its own variable, which shows exactly which button let a click through.
    SettingsHeroCard card(
        "Battery limit", QString("Keep the charge below a limit."), "gearshape", "Install Helper",
        true, [&] { ++primary; }, QString("Learn More"), [&] { ++secondary; });
    card.show();
    // This click must be swallowed while the card is loading: primary is still 0 below, although
    // the secondary click counts. Only the click after setLoading(false) brings primary to 1.
    QTest::mouseClick(card.primaryButton(), Qt::LeftButton);
    ASSERT_NE(card.secondaryButton(), nullptr);
    QTest::mouseClick(card.secondaryButton(), Qt::LeftButton);
    EXPECT_EQ(primary, 0);
    EXPECT_EQ(secondary, 1);
    card.setLoading(false);
    QTest::mouseClick(card.primaryButton(), Qt::LeftButton);
    EXPECT_EQ(primary, 1);
    // A secondary title whose action is null creates no button at all, so callers of
    // secondaryButton() have to expect nullptr.
    SettingsHeroCard half(
        "T", std::nullopt, "gearshape", "Go", false, [] {}, QString("More"), nullptr);
    EXPECT_EQ(half.secondaryButton(), nullptr);
}

TEST(SettingsButton, HoverFillsOnlyAnEnabledButtonAndADisabledOneFades) {
    // Pictures of the button at rest and under the pointer, enabled and disabled, on white.
    auto picture = [](bool enabled, bool hovering) {
        // Light is forced before the button is built, so the colours do not depend on the system's
        // setting. The shared setting goes back to system before the lambda returns, or later
        // tests would inherit it.
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::light);
        SettingsButton button("Reset", {}, false, nullptr);
        button.setEnabled(enabled);
        button.resize(button.sizeHint());
        button.show();
        if (hovering) {
            // The enter event is sent straight to the button and handled before sendEvent returns,
            // so the hover state is in place when the button is rendered.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&button, &enter);
        }
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        // The ground has to be painted here, because rendering with DrawChildren alone leaves out
        // the window background. Translucent parts of the button then blend with white, which the
        // faded colour below assumes.
        image.fill(Qt::white);
        QPainter p(&image);
        button.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
        return image;
    };
    const QImage rest = picture(true, false);
    EXPECT_NE(picture(true, true), rest);
    const QImage off = picture(false, false);
    EXPECT_EQ(picture(false, true), off);
    // Beside the title's start, where only the fill shows: the subtle fill at full strength,
    // and at 45 % when disabled.
    const QPoint fillPoint(6, rest.height() / 2);
    const QColor subtle = AppPalette::bgSubtle.resolve(false);
    // A gap of up to 2 per channel is accepted, since blending and rounding to 8 bits can shift a
    // colour slightly.
    EXPECT_LE(shots::channelGap(rest.pixelColor(fillPoint), subtle), 2);
    // The expected colour is worked out the way the picture arises: the subtle fill at 45 %
    // opacity, laid over the white ground.
    const QColor faded =
        AppContrast::over(AppPalette::bgSubtle.opacity(0.45).resolve(false), Qt::white);
    EXPECT_LE(shots::channelGap(off.pixelColor(fillPoint), faded), 2);
}

TEST(SettingsPane, Screenshots) {
    // The toggle row keeps a binding to this variable after the lambda has returned its page, so a
    // local variable would be gone too early. It is set to true on every build, so that each page
    // starts with the switch on.
    static bool launch;
    shots::shootBoth("settings-pane", [] {
        launch = true;
        auto* page = new shots::Page();
        page->setFixedSize(760, 760);
        page->column()->setContentsMargins(0, 0, 0, 0);
        page->add(new SettingsPane(
            "General", QString("How Tovra starts and what it shows"),
            {new SettingsHeroCard(
                 "Battery limit",
                 QString("Keep the battery between 20 and 80 percent to make "
                         "it last longer. This needs a small helper."),
                 "gearshape", "Install Helper", true, [] {}, QString("Learn More"), [] {}),
             new SettingsSection(
                 QString("Startup"), QString("Tovra never starts a scan on its own."),
                 {new SettingsToggleRow("Launch at login", QString("Start in the menu bar"),
                                        QString("gearshape"), AppPalette::accentInfo,
                                        ValueBinding<bool>::to(launch)),
                  new SettingsValueRow("Version", "1.0.0 (42)", std::nullopt,
                                       QString("info.circle"), AppPalette::accentConfirm),
                  new SettingsRow("Reset all settings", std::nullopt, std::nullopt,
                                  AppPalette::accentInfo,
                                  new SettingsButton("Reset", "trash"_sym, true, nullptr))})}));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
