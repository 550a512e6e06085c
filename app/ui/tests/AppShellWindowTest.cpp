// A small window of the shell with screen history and the password sheet, driven here with
// real clicks and key presses. On a display it stays open for a person to try (click the
// sidebar, press Ctrl+[ and Ctrl+], Ctrl+P shows the password sheet, Escape skips it):
//   QT_QPA_PLATFORM=xcb TOVRA_UI_INTERACTIVE=1 SharedAppUITests --gtest_filter='AppShellWindow.*'
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/PasswordPrompt.h"
#include "app/ui/feedback/SheetOverlay.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/layout/ScreenHistoryToolbar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

enum class Screen { smartScan, clean, files, updates, settings };
using History = ScreenHistory<Screen>;

const char* title(Screen screen) {
    switch (screen) {
        case Screen::smartScan:
            return "Smart Scan";
        case Screen::clean:
            return "Clean";
        case Screen::files:
            return "Files";
        case Screen::updates:
            return "Updates";
        case Screen::settings:
            return "Settings";
    }
    return "";
}

// The window: the shell's selection is the history's current screen, so sidebar clicks,
// toolbar buttons and shortcuts all move one value.
class ShellWindow : public QWidget {
  public:
    History history{Screen::smartScan};
    QString password;
    int submits = 0;
    int skips = 0;
    AppShell* shell;
    ScreenHistoryToolbar* toolbar;
    AppPasswordPrompt* sheet;

    ShellWindow() {
        resize(960, 640);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        const auto historyBinding = ValueBinding<History>::to(history);
        const auto screen = History::selection(historyBinding);
        ValueBinding<QVariant> selection{
            [screen] { return QVariant::fromValue(static_cast<int>(screen.get())); },
            [screen](const QVariant& id) { screen.set(static_cast<Screen>(id.toInt())); }};
        QList<SidebarSection> sections = {
            {"main",
             std::nullopt,
             false,
             {{static_cast<int>(Screen::smartScan), "Smart Scan", "sparkle.magnifyingglass", {}},
              {static_cast<int>(Screen::clean), "Clean", "trash"_sym, {}}}},
            {"tools",
             "Tools",
             false,
             {{static_cast<int>(Screen::files), "Files", "folder"_sym, {}},
              {static_cast<int>(Screen::updates), "Updates", "arrow.clockwise"_sym, "2"}}},
            {"end",
             std::nullopt,
             true,
             {{static_cast<int>(Screen::settings), "Settings", "gearshape"_sym, {}}}}};
        toolbar = screenHistoryToolbar(historyBinding, "Back", "Forward");
        shell = new AppShell(
            sections, selection,
            new AppLabel("Tovra", AppFont::cardTitle(), AppPalette::textPrimary),
            new AppLabel("Test window", AppFont::caption(), AppPalette::textTertiary),
            [](const QVariant& id) {
                auto* detail = new QWidget();
                auto* column = new QVBoxLayout(detail);
                column->setContentsMargins(qRound(StageLayout::sidePadding),
                                           qRound(StageLayout::topPadding),
                                           qRound(StageLayout::sidePadding), 0);
                column->addWidget(new StageHeader(title(static_cast<Screen>(id.toInt())),
                                                  QString("Detail of this screen")));
                column->addWidget(new PrimaryButton("Start", nullptr), 0, Qt::AlignLeft);
                column->addStretch(1);
                return detail;
            },
            this);
        layout->addWidget(shell);
        // The toolbar floats at the top of the detail column.
        toolbar->setParent(shell);
        toolbar->setProperty("tovraFloatsOver", true);
        toolbar->move(qRound(AppShell::kSidebarWidth + 2 * AppShell::kSidebarMargin) + 860 - 300,
                      12);
        connect(toolbar, &ScreenHistoryToolbar::stepped, shell, [this] { shell->refresh(); });
        // The shell writes the selection; the toolbar re-reads the history after every click.
        for (SidebarButton* row : shell->rows()) {
            connect(row, &QAbstractButton::clicked, toolbar, [this] { toolbar->refresh(); });
        }
        sheet = new AppPasswordPrompt(
            this,
            {"Administrator password", "Tovra needs administrator rights to finish cleaning.",
             "Account", "alex", "Password", std::nullopt, "Continue", "Skip"},
            ValueBinding<QString>::to(password), [this] { ++submits; },
            [this] {
                ++skips;
                password.clear();
                sheet->setPresented(false);
            });
        auto* ask = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
        connect(ask, &QShortcut::activated, this, [this] { sheet->setPresented(true); });
    }
};

QString detailTitle(ShellWindow& w) {
    return w.shell->detail()->findChild<StageHeader*>()->titleLabel()->text();
}

// No animation in the window is running: what a picture of it shows now is what stays. Waited
// for rather than slept over, so that a slow machine only waits longer.
bool atRest(QWidget& window) {
    const auto animations = window.findChildren<QAbstractAnimation*>();
    return std::none_of(animations.begin(), animations.end(), [](QAbstractAnimation* a) {
        return a->state() == QAbstractAnimation::Running;
    });
}

bool settles(QWidget& window) {
    return tovra::ui::testing::eventually([&] { return atRest(window); });
}

int shotsGap(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// How many pixels in a band 1 to 5 points around `control` have the focus ring's colour, in a
// 1× picture of the window.
int ringPixels(const QImage& picture, QWidget* window, QWidget* control, bool dark) {
    const QRect inner(control->mapTo(window, QPoint(0, 0)), control->size());
    const QRect outer = inner.adjusted(-5, -5, 5, 5).intersected(picture.rect());
    const QColor ring = AppFocusRing::color(dark);
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (inner.adjusted(3, 3, -3, -3).contains(x, y)) {
                continue;
            }
            if (shotsGap(picture.pixelColor(x, y), ring) <= 24) {
                ++count;
            }
        }
    }
    return count;
}

TEST(AppShellWindow, TabReachesSidebarToolbarAndContentWithAVisibleRing) {
    for (bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        ShellWindow w;
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 120000));
        QTest::mouseClick(w.shell->rows()[1], Qt::LeftButton);  // the back button comes alive
        ASSERT_TRUE(settles(w));
        bool sidebar = false;
        bool toolbar = false;
        bool content = false;
        QImage before = WidgetSnapshot::render(&w, 1);
        for (int i = 0; i < 16 && !(sidebar && toolbar && content); ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget*>(&w),
                            Qt::Key_Tab);
            ASSERT_TRUE(settles(w));
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            sidebar = sidebar || w.shell->sidebar()->isAncestorOf(focused);
            toolbar = toolbar || w.toolbar->isAncestorOf(focused);
            content = content || w.shell->detail()->isAncestorOf(focused);
            const QImage after = WidgetSnapshot::render(&w, 1);
            EXPECT_NE(after, before) << "Tab " << i << " changed nothing";
            const int perimeter = 2 * (focused->width() + focused->height());
            EXPECT_GE(ringPixels(after, &w, focused, dark), perimeter / 3)
                << focused->metaObject()->className() << " "
                << focused->accessibleName().toStdString() << (dark ? " dark" : " light");
            before = after;
        }
        EXPECT_TRUE(sidebar);
        EXPECT_TRUE(toolbar);
        EXPECT_TRUE(content);
        // A click focuses without a ring; the pointer already shows where it is.
        QTest::mouseClick(w.shell->rows()[2], Qt::LeftButton);
        ASSERT_TRUE(settles(w));
        if (QApplication::focusWidget() == w.shell->rows()[2]) {
            EXPECT_LT(ringPixels(WidgetSnapshot::render(&w, 1), &w, w.shell->rows()[2], dark), 10);
        }

        // On the password sheet each Tab moves a ring from control to control; the field shows
        // focus with its border.
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(
            tovra::ui::testing::eventually([&] { return w.sheet->prompt()->field()->hasFocus(); }));
        QTest::keyClicks(w.sheet->prompt()->field(), "pw");
        ASSERT_TRUE(settles(w));
        before = WidgetSnapshot::render(&w, 1);
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(settles(w));
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_TRUE(w.sheet->prompt()->isAncestorOf(focused));
            const QImage after = WidgetSnapshot::render(&w, 1);
            EXPECT_NE(after, before);
            EXPECT_GE(ringPixels(after, &w, focused, dark),
                      2 * (focused->width() + focused->height()) / 3)
                << focused->accessibleName().toStdString() << focused->metaObject()->className()
                << (dark ? " dark" : " light");
            before = after;
        }
        w.sheet->setPresented(false);
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
}

// The sidebar is one Tab stop, as a list is on the desktop: the arrows move in it without
// opening anything, Return and Space open the row the keyboard is on, and Shift+Tab from the
// screen comes back to the row it left.
TEST(AppShellWindow, TheSidebarIsOneTabStopAndTheArrowsMoveInIt) {
    ShellWindow w;
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 120000));
    const auto& rows = w.shell->rows();
    const auto focus = [] { return QApplication::focusWidget(); };
    rows[0]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return focus() == rows[0]; }));

    // One round of Tab meets the list once.
    int rowStops = 0;
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(focus(), Qt::Key_Tab);
        ASSERT_NE(focus(), nullptr);
        if (qobject_cast<SidebarButton*>(focus()) != nullptr)
            ++rowStops;
        if (focus() == rows[0])
            break;
    }
    EXPECT_EQ(focus(), rows[0]) << "Tab went round no loop";
    EXPECT_EQ(rowStops, 1);

    struct Step {
        Qt::Key key;
        int row;       // where the keyboard is after it
        Screen shown;  // the screen the detail shows after it
    };
    const Step steps[] = {
        {Qt::Key_Up, 0, Screen::smartScan},  // the list does not wrap
        {Qt::Key_Down, 1, Screen::smartScan}, {Qt::Key_Down, 2, Screen::smartScan},
        {Qt::Key_End, 4, Screen::smartScan},  {Qt::Key_Down, 4, Screen::smartScan},
        {Qt::Key_Home, 0, Screen::smartScan}, {Qt::Key_Down, 1, Screen::smartScan},
        {Qt::Key_Return, 1, Screen::clean},   {Qt::Key_Down, 2, Screen::clean},
        {Qt::Key_Space, 2, Screen::files},
    };
    for (const Step& step : steps) {
        QTest::keyClick(focus(), step.key);
        EXPECT_EQ(focus(), rows[step.row]) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(detailTitle(w), title(step.shown))
            << QKeySequence(step.key).toString().toStdString();
    }

    QTest::keyClick(focus(), Qt::Key_Up);  // on Clean, Files still shown
    ASSERT_EQ(focus(), rows[1]);
    QTest::keyClick(focus(), Qt::Key_Tab);
    EXPECT_FALSE(w.shell->sidebar()->isAncestorOf(focus()));
    QTest::keyClick(focus(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), rows[1]);
}

TEST(AppShellWindow, PasswordDotsTakeTheSheetsAppearance) {
    // The appearance comes from the window (as when the desktop's palette decides): the sheet is
    // built on its own and only then put into the window.
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    AppAppearance::shared().setDesktopScheme(std::nullopt);
    for (bool dark : {false, true}) {
        ShellWindow w;
        QPalette palette = w.palette();
        palette.setColor(QPalette::Window, dark ? QColor(20, 20, 20) : QColor(240, 240, 240));
        w.setPalette(palette);
        ASSERT_EQ(AppAppearance::isDark(&w), dark);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 120000));
        w.sheet->setPresented(true);
        ASSERT_TRUE(tovra::ui::testing::eventually([&] {
            return w.sheet->prompt()->field() != nullptr && w.sheet->prompt()->isVisible();
        }));
        QTest::keyClicks(w.sheet->prompt()->field(), "secret");
        ASSERT_TRUE(settles(w));
        const QImage picture = WidgetSnapshot::render(&w, 2);
        QLineEdit* field = w.sheet->prompt()->field();
        const QRect box(field->mapTo(&w, QPoint(0, 0)) * 2, field->size() * 2);
        // The first dot along the field's middle line, against the box at the field's end (the
        // caret, drawn in a colour of its own, comes after the dots).
        const int middle = box.center().y();
        const QColor ground = picture.pixelColor(box.right() - 4, middle);
        QColor dot = ground;
        for (int x = box.left(); x < box.right(); ++x) {
            if (shotsGap(picture.pixelColor(x, middle), ground) > 8) {
                dot = picture.pixelColor(x + 4, middle);  // well inside it
                break;
            }
        }
        EXPECT_GE(AppContrast::ratio(dot, ground), AppContrast::text)
            << (dark ? "dark " : "light ") << dot.name().toStdString() << " on "
            << ground.name().toStdString();
        w.sheet->setPresented(false);
    }
}

TEST(AppShellWindow, SidebarHistoryShortcutsAndPasswordSheet) {
    ShellWindow w;
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 120000));
    EXPECT_EQ(detailTitle(w), "Smart Scan");
    EXPECT_FALSE(w.toolbar->backButton()->isEnabled());

    QTest::mouseClick(w.shell->rows()[1], Qt::LeftButton);  // Clean
    QTest::mouseClick(w.shell->rows()[3], Qt::LeftButton);  // Updates
    EXPECT_EQ(w.history.current(), Screen::updates);
    EXPECT_EQ(w.history.backStack(), (QList<Screen>{Screen::smartScan, Screen::clean}));
    EXPECT_EQ(detailTitle(w), "Updates");
    EXPECT_TRUE(w.toolbar->backButton()->isEnabled());

    QTest::keyClick(&w, Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(w.history.current(), Screen::clean);
    EXPECT_EQ(detailTitle(w), "Clean");
    EXPECT_TRUE(w.shell->rows()[1]->isSelected());
    QTest::keyClick(&w, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_BracketLeft, Qt::ControlModifier);  // nothing further back
    EXPECT_EQ(w.history.current(), Screen::smartScan);
    EXPECT_FALSE(w.toolbar->backButton()->isEnabled());
    QTest::keyClick(&w, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(detailTitle(w), "Clean");
    EXPECT_TRUE(w.toolbar->forwardButton()->isEnabled());

    // The password sheet over the shell holds back the sidebar and the history keys.
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(w.sheet->isPresented());
    ASSERT_TRUE(
        tovra::ui::testing::eventually([&] { return w.sheet->prompt()->field()->hasFocus(); }));
    QTest::keyClick(w.sheet->prompt()->field(), Qt::Key_BracketRight, Qt::ControlModifier);
    QTest::mouseClick(w.shell->rows()[4], Qt::LeftButton);
    EXPECT_EQ(w.history.current(), Screen::clean);
    QTest::keyClicks(w.sheet->prompt()->field(), "secret");
    EXPECT_FALSE(w.sheet->prompt()->field()->hasSelectedText());
    ASSERT_TRUE(settles(w));
    for (const bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        const QString name = dark ? "app-shell-window-sheet-dark" : "app-shell-window-sheet-light";
        const QString path = WidgetSnapshot::save(&w, name);
        ASSERT_FALSE(path.isEmpty());
        tovra::ui::testing::expectGoodLooks(QImage(path), &w, 2, name);
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    QTest::keyClick(w.sheet->prompt()->field(), Qt::Key_Return);
    EXPECT_EQ(w.submits, 1);
    QTest::keyClick(w.sheet->prompt()->field(), Qt::Key_Escape);
    EXPECT_EQ(w.skips, 1);
    EXPECT_FALSE(w.sheet->isPresented());
    EXPECT_TRUE(w.password.isEmpty());

    QTest::qWait(1);
    QTest::keyClick(&w, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_EQ(w.history.current(), Screen::updates);

    if (qEnvironmentVariableIntValue("TOVRA_UI_INTERACTIVE") == 1 &&
        QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QApplication::exec();
    }
}

}  // namespace
}  // namespace tovra::ui
