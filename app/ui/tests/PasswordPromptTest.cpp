/*
 * Tests the administrator password card by itself and as a sheet over a window. The card writes
 * what is typed into a string owned by the caller and reports submit and skip through callbacks;
 * it neither clears that string nor closes after a submit. The caller therefore has to empty the
 * buffer and refresh the card, or end the presentation of the sheet. Tests that depend on keyboard
 * focus first wait for their window to become active. The screenshots show an empty card and a
 * filled one with an error.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/PasswordPrompt.h"
#include "app/ui/feedback/SheetOverlay.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

// The error is optional, and an empty string in it still counts as an error. Callers pass nothing
// for no error and QString() for an error without text.
PasswordPromptContent sample(std::optional<QString> error = std::nullopt) {
    return {"Administrator password",
            "Tovra needs administrator rights to remove 3 items owned by the system. The password "
            "goes to sudo only and is never stored.",
            "Account",
            "alex",
            "Password",
            std::move(error),
            "Continue",
            "Skip"};
}

TEST(PasswordPrompt, BorderTable) {
    EXPECT_EQ(passwordBorder(true, false), (PasswordBorder{AppPalette::accentDanger, 1.5}));
    // The error wins over focus: both rows with an error expect the same red border, and focus
    // matters only without one.
    EXPECT_EQ(passwordBorder(true, true), (PasswordBorder{AppPalette::accentDanger, 1.5}));
    EXPECT_EQ(passwordBorder(false, true), (PasswordBorder{AppPalette::accentInfo, 1.5}));
    EXPECT_EQ(passwordBorder(false, false), (PasswordBorder{AppPalette::strokeHairline, 1}));
}

TEST(PasswordPrompt, BulletsCountWhatTheUserTyped) {
    EXPECT_EQ(passwordBullets(""), "");
    EXPECT_EQ(passwordBullets("hunter").size(), 6);
    EXPECT_EQ(passwordBullets(QString::fromUtf8("p\u00e4ss")), QString(4, QChar(0x2022)));
    // QString stores this emoji as two UTF-16 units, so the string's size is 3. Two bullets are
    // expected, which means counting characters as the user sees them and not code units.
    EXPECT_EQ(passwordBullets(QString::fromUtf8("a\U0001F600")).size(),
              2);  // one emoji, one bullet
}

TEST(PasswordPrompt, ContentEqualityTellsAbsentFromEmptyError) {
    EXPECT_EQ(sample(), sample());
    EXPECT_NE(sample(), sample(QString()));
    EXPECT_EQ(sample(QString()), sample(QString()));
}

// Keeps the buffer and the counters together with the card that refers to them. The card is
// declared last and so destroyed first, while the string and counters it is bound to still exist.
// The callbacks hold this object's address, so a Card must stay where it was built.
struct Card {
    QString password;
    int submits = 0;
    int skips = 0;
    std::unique_ptr<PasswordPrompt> card;

    explicit Card(PasswordPromptContent content = sample()) {
        card = std::make_unique<PasswordPrompt>(
            content, ValueBinding<QString>::to(password), [this] { ++submits; },
            [this] { ++skips; });
        card->show();
        // Without an active window the field cannot take keyboard focus, and the key and focus
        // checks in the tests would mean nothing.
        QApplication::setActiveWindow(card.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(card.get()));
    }
};

TEST(PasswordPrompt, ReturnSubmitsOnlyATypedPasswordAndEscapeSkips) {
    Card c;
    ASSERT_TRUE(tovra::ui::testing::eventually(
        [&] { return c.card->field()->hasFocus(); }));  // the caret is in the field at once
    EXPECT_TRUE(c.card->isFieldFocused());
    EXPECT_EQ(c.card->border(), passwordBorder(false, true));
    EXPECT_FALSE(c.card->submitButton()->isEnabled());
    // Return on an empty field must do nothing, in step with the disabled button checked just
    // before.
    QTest::keyClick(c.card->field(), Qt::Key_Return);
    EXPECT_EQ(c.submits, 0);

    QTest::keyClicks(c.card->field(), "  ");  // spaces are a password too
    EXPECT_EQ(c.password, "  ");
    EXPECT_TRUE(c.card->submitButton()->isEnabled());
    QTest::keyClick(c.card->field(), Qt::Key_Return);
    EXPECT_EQ(c.submits, 1);
    EXPECT_EQ(c.card->field()->text(), "  ");  // the card neither clears nor closes
    EXPECT_TRUE(c.card->isVisible());
    c.card->submitButton()->click();
    EXPECT_EQ(c.submits, 2);

    QTest::keyClick(c.card->field(), Qt::Key_Escape);
    EXPECT_EQ(c.skips, 1);

    // The caller answers and clears its buffer; the card follows.
    c.password.clear();
    // Clearing the caller's string does not reach the field by itself; refresh makes the card read
    // the binding again, which empties the field and disables the button.
    c.card->refresh();
    EXPECT_TRUE(c.card->field()->text().isEmpty());
    EXPECT_FALSE(c.card->submitButton()->isEnabled());
}

TEST(PasswordPrompt, FieldIsMaskedAndOffersNoCopy) {
    Card c;
    QLineEdit* field = c.card->field();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(field->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    EXPECT_EQ(field->accessibleName(), "Password");
    QTest::keyClicks(field, "secret");
    // The clipboard gets a known text after the typing, so either way of copying, the direct call
    // or the shortcut, would show up by replacing it.
    QApplication::clipboard()->setText("before");
    field->selectAll();
    field->copy();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST(PasswordPrompt, ErrorTurnsTheBorderRedWhateverTheFocus) {
    Card c(sample(QString()));  // an empty error still counts
    EXPECT_EQ(c.card->border(), passwordBorder(true, false));
    // New content without an error takes the red away at once. Which colour follows depends on
    // whether the field holds focus at that moment, so the check asks the card instead of
    // assuming.
    c.card->setContent(sample());
    EXPECT_EQ(c.card->border().color,
              c.card->isFieldFocused() ? AppPalette::accentInfo : AppPalette::strokeHairline);
}

TEST(PasswordPrompt, StaticRenderingShowsBulletsAndMakesNoEntry) {
    QWidget host;
    // The flag is set on the host before the card is built as its child, because the choice
    // between a real entry and drawn bullets has to be made by the time the constructor returns.
    AppEnvironment::setStaticRendering(&host, true);
    QString password = "12345";
    auto* card = new PasswordPrompt(sample(), ValueBinding<QString>::to(password), {}, {}, &host);
    EXPECT_EQ(card->field(), nullptr);
    EXPECT_TRUE(host.findChildren<QLineEdit*>().isEmpty());
}

TEST(AppPasswordPrompt, SheetHoldsBackTheWindowAndClosesOnlyForTheCaller) {
    QWidget window;
    window.resize(900, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* behind = new SecondaryButton("Behind", ButtonSize::regular, nullptr);
    layout->addWidget(behind);
    int behindClicks = 0;
    QObject::connect(behind, &QAbstractButton::clicked, [&] { ++behindClicks; });
    int shortcutHits = 0;
    // The shortcut belongs to the window, not to the button, so it tests separately that the sheet
    // holds back keys as well as clicks.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QString password;
    int submits = 0;
    int skips = 0;
    AppPasswordPrompt sheet(
        &window, sample(), ValueBinding<QString>::to(password), [&] { ++submits; },
        [&] { ++skips; });
    sheet.setPresented(true);
    ASSERT_NE(sheet.prompt(), nullptr);
    // Focus may arrive only after some events have run, so the test polls for it instead of
    // checking once.
    ASSERT_TRUE(
        tovra::ui::testing::eventually([&] { return sheet.prompt()->field()->hasFocus(); }));
    EXPECT_EQ(sheet.overlay()->geometry(), window.rect());
    EXPECT_EQ(sheet.prompt()->width(), 420);

    // Three attempts to get past the sheet: a click on the covered button, the window's shortcut,
    // and a click near the overlay's corner, well away from the card. None may take effect or
    // dismiss the sheet.
    QTest::mouseClick(behind, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::mouseClick(sheet.overlay(), Qt::LeftButton, {}, QPoint(5, 5));  // the dim layer
    EXPECT_EQ(behindClicks, 0);
    EXPECT_EQ(shortcutHits, 0);
    EXPECT_TRUE(sheet.isPresented());

    // Tab never leaves the card for the window behind it.
    for (int i = 0; i < 6; ++i) {
        // Each Tab goes to whichever widget has focus now, so the loop walks the real focus chain
        // and checks after every step that it is still inside the card.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(1);
        ASSERT_TRUE(tovra::ui::testing::eventually(
            [&] { return sheet.prompt()->isAncestorOf(QApplication::focusWidget()); }));
    }
    sheet.prompt()->field()->setFocus();
    QTest::keyClicks(sheet.prompt()->field(), "pw");
    QTest::keyClick(sheet.prompt()->field(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    EXPECT_TRUE(sheet.isPresented());

    // The guarded pointer turns null if the field is deleted. Closing may therefore either destroy
    // the field or leave it empty; what may not remain is a live field that still holds the
    // password.
    QPointer<QLineEdit> field = sheet.prompt()->field();
    sheet.setPresented(false);
    EXPECT_FALSE(sheet.isPresented());
    EXPECT_TRUE(field.isNull() || field->text().isEmpty());
    // Closing from the caller's side is neither a submit nor a skip, so the counters stay at 1 and
    // 0.
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(skips, 0);
    QTest::qWait(1);
    // The same click and shortcut as before now count once each, which shows that the earlier
    // zeros came from the sheet and not from broken connections.
    QTest::mouseClick(behind, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(behindClicks, 1);
    EXPECT_EQ(shortcutHits, 1);
}

TEST(PasswordPrompt, Screenshots) {
    // Static strings can be used in the builder without a capture, and they outlive the cards
    // bound to them.
    static QString empty;
    static QString typed;
    shots::shootBoth("password-prompt", [] {
        // The builder runs once per appearance, so both strings are set afresh and the two
        // pictures start from the same input.
        empty.clear();
        typed = "hunter22";
        auto* page = new shots::Page();
        page->add(new PasswordPrompt(sample(), ValueBinding<QString>::to(empty), {}, {}));
        page->add(new PasswordPrompt(sample(QString("The password was not accepted. Try again.")),
                                     ValueBinding<QString>::to(typed), {}, {}));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
