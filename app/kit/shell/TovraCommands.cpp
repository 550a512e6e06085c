#include "app/kit/shell/TovraCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <algorithm>

#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraRoute.h"

namespace tovra::kit::TovraCommands {

void openSettings() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Widget)) {
            window->raise();
            window->activateWindow();
            break;
        }
    }
    TovraRoute::shared().setScreen(TovraScreen::settings);
}

Installed install(QMenuBar* menuBar, bool appleSilicon, bool batteryControl) {
    Installed menus;
    menus.app = menuBar->addMenu(L::text(QStringLiteral("menu.app")));
    QAction* settings = menus.app->addAction(L::text(QStringLiteral("menu.settings")));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    QObject::connect(settings, &QAction::triggered, settings, [] { openSettings(); });
    // A Linux app quits from its menu and with Ctrl+Q; the way out is the same as the session's
    // (window state saved, runs stopped on the way out).
    menus.app->addSeparator();
    QAction* quit = menus.app->addAction(L::text(QStringLiteral("app.quit")));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, quit, [] { QApplication::quit(); });

    menus.go = menuBar->addMenu(L::text(QStringLiteral("menu.go")));
    const QList<TovraScreen> screens = TovraRoute::shortcutScreens(appleSilicon, batteryControl);
    auto add = [&](TovraScreen screen) {
        QAction* item = menus.go->addAction(Screens::title(screen));
        QObject::connect(item, &QAction::triggered, item,
                         [screen] { TovraRoute::shared().setScreen(screen); });
        return item;
    };
    for (qsizetype i = 0; i < screens.size(); ++i)
        add(screens[i])->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
    // The screens past the nine digits (Optimize, History and the rest this machine offers) are
    // in the menu too, without a key of their own.
    QList<TovraScreen> rest = Screens::available(appleSilicon, batteryControl);
    rest.removeAll(TovraScreen::settings);
    rest.erase(std::remove_if(rest.begin(), rest.end(),
                              [&](TovraScreen s) { return screens.contains(s); }),
               rest.end());
    if (!rest.isEmpty())
        menus.go->addSeparator();
    for (TovraScreen screen : rest)
        add(screen);
    return menus;
}

}  // namespace tovra::kit::TovraCommands
