#include "app/kit/features/menubar/MenuBarStatusItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/menubar/MenuBarLabel.h"
#include "app/kit/features/menubar/MenuBarModel.h"
#include "app/kit/features/menubar/MenuBarPopover.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/features/menubar/MenuPopoverWindow.h"
#include "app/kit/features/menubar/RunningAppIcon.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/StatusNotifierItem.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/TovraLink.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

// The engine-missing panel: what is wrong and a way to quit.
class FallbackPanel : public MenuPopoverWindow {
  public:
    FallbackPanel(const QString& reason, std::function<void()> quit) {
        setAccessibleName(QStringLiteral("Tovra"));
        setFixedWidth(300);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 12, 12, 12);
        v->setSpacing(8);
        v->addWidget(
            new ui::AppLabel(L::text(QStringLiteral("smart.engineMissing")),
                             ui::AppFont::withWeight(ui::AppFont::body(), ui::FontWeight::semibold),
                             ui::AppPalette::textPrimary));
        if (!reason.isEmpty()) {
            auto* detail =
                new ui::AppLabel(reason, ui::AppFont::caption(), ui::AppPalette::textSecondary);
            detail->setWordWrap(true);
            v->addWidget(detail);
        }
        v->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("menu.quit")),
                                             ui::ButtonSize::regular, std::move(quit)),
                     0, Qt::AlignLeft);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::AppPalette::bgWindow.resolve(this));
    }
};

}  // namespace

MenuBarStatusItem::MenuBarStatusItem(MenuBarModel& model, HealthStore* store, QSettings& settings,
                                     const Clock& clock, Actions actions,
                                     const QString& missingEngine, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), menu_(new QMenu) {
    if (store) {
        auto* popover = new MenuBarPopover(*store, model, settings, clock, actions_.openApp,
                                           actions_.quit, actions_.about);
        popover->setProcessIcon(
            [icons = std::make_shared<RunningAppIcon>(RunningAppIcon::system())](
                std::optional<std::int64_t> pid) { return (*icons)(pid); });
        popover_ = popover;
    } else {
        popover_ = new FallbackPanel(missingEngine, actions_.quit);
    }
    buildMenu();
    // The panel's host may come after the agent (at login the agent is often first) and may be
    // restarted: the item goes to whichever host there is, and moves when one comes.
    hosts_ = new QDBusServiceWatcher(QString::fromLatin1(StatusNotifierItem::watcherService),
                                     QDBusConnection::sessionBus(),
                                     QDBusServiceWatcher::WatchForRegistration, this);
    connect(hosts_, &QDBusServiceWatcher::serviceRegistered, this, [this] { attach(); });
    // An XEmbed tray that starts later takes the toolkit's icon by itself, and says so to no
    // one: while there is no host the agent looks again now and then, to stop saying so.
    recheck_ = new QTimer(this);
    recheck_->setInterval(std::chrono::seconds(15));
    recheck_->setTimerType(Qt::VeryCoarseTimer);
    connect(recheck_, &QTimer::timeout, this, &MenuBarStatusItem::attach);
    connect(&model_, &MenuBarModel::changed, this, &MenuBarStatusItem::refresh);
    // A panel that turns light or dark with the desktop gets the mark in its new ink.
    connect(&ui::AppAppearance::shared(), &ui::AppAppearance::changed, this,
            &MenuBarStatusItem::refresh);
    attach();
}

void MenuBarStatusItem::setFreeSpace(MenuBarReading::FreeSpaceReader reader) {
    if (auto* health = qobject_cast<MenuBarPopover*>(popover_.data()))
        health->setFreeSpace(std::move(reader));
}

void MenuBarStatusItem::attach() {
    if (StatusNotifierItem::watcherPresent()) {
        if (!item_) {
            delete tray_;
            tray_ = nullptr;
            item_ = new StatusNotifierItem(QStringLiteral("tovra-menu"), this);
            item_->setMenu(menu_);
            connect(item_, &StatusNotifierItem::activated, this,
                    [this](QPoint at) { togglePopover(at); });
            connect(item_, &StatusNotifierItem::contextMenuRequested, this, [this](QPoint at) {
                if (popover_)
                    popover_->close();
                menu_->popup(at.isNull() ? QCursor::pos() : at);
            });
            drawnOnce_ = false;
            refresh();
            item_->show();
        }
        setHostMissing(false);
        return;
    }
    if (!item_ && !tray_) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                        togglePopover();
                });
        drawnOnce_ = false;
        refresh();
        tray_->show();
    }
    // Without a watcher the item waits on the bus for one (or in the tray for an XEmbed tray).
    setHostMissing(!item_ && !QSystemTrayIcon::isSystemTrayAvailable());
}

void MenuBarStatusItem::setHostMissing(bool missing) {
    if (missing == hostMissing_ && hostToldOnce_)
        return;
    hostMissing_ = missing;
    if (hostMissing_)
        recheck_->start();
    else
        recheck_->stop();
    if (hostMissing_) {
        qCWarning(linkLog)
            << "no panel on this desktop shows status items; the agent waits for one";
        if (!hostToldOnce_ && actions_.hostMissing)
            actions_.hostMissing();
        hostToldOnce_ = true;
    }
    if (actions_.hostMissingChanged)
        actions_.hostMissingChanged(hostMissing_);
}

MenuBarStatusItem::~MenuBarStatusItem() {
    delete popover_.data();
    delete menu_;
}

QString MenuBarStatusItem::toolTipDetail() const {
    QString detail;
    if (model_.failure() && model_.choice() != MenuBarText::none)
        detail = L::format(QStringLiteral("menu.noReading"), *model_.failure());
    else if (const auto& text = model_.text(); text && !text->isEmpty())
        detail = MenuBarReading::title(model_.choice()) + QStringLiteral(": ") + *text;
    // A choice of reading the disk did not take lasts only until the agent quits: said here,
    // where the reading shows.
    if (model_.saveFailure())
        detail += (detail.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) +
                  L::format(QStringLiteral("menu.notSaved"), *model_.saveFailure());
    return detail;
}

QString MenuBarStatusItem::toolTip() const {
    const QString name = QStringLiteral("Tovra");
    const QString detail = toolTipDetail();
    return detail.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + detail;
}

void MenuBarStatusItem::refresh() {
    if (!item_ && !tray_)
        return;
    // A panel that draws the label beside the picture keeps the mark alone in the picture.
    const bool labelled = item_ && StatusNotifierItem::panelShowsLabels();
    const std::optional<QString> drawn = labelled ? std::nullopt : model_.text();
    const PanelLook look = MenuBarLabel::panelLook(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                                   ui::AppAppearance::shared().desktopScheme());
    if (drawn != drawn_ || look != drawnLook_ || !drawnOnce_) {
        drawnOnce_ = true;
        drawn_ = drawn;
        drawnLook_ = look;
        // Drawn at each size panels ask for and handed over as drawn: a picture scaled on the
        // way would go through the pixmap cache, whose upkeep wakes the agent after a while.
        QList<QImage> pictures;
        for (int size : {16, 22, 24, 32, 48, 64})
            pictures << MenuBarLabel::picture(drawn, size, look);
        if (item_) {
            item_->setIcon(pictures);
        } else {
            QIcon icon;
            for (const QImage& image : pictures)
                icon.addPixmap(QPixmap::fromImage(image));
            tray_->setIcon(icon);
        }
    }
    if (item_) {
        item_->setToolTip(QStringLiteral("Tovra"), toolTipDetail());
        item_->setLabel(model_.text().value_or(QString()));
        // A reading the panel neither draws as a label nor can read in the picture at its usual
        // size goes into the item's title, which panels show in their lists and to screen
        // readers.
        const bool shown =
            labelled || (drawn && !drawn->isEmpty() && MenuBarLabel::legibleAt(*drawn, panelSize));
        item_->setTitle(shown || toolTipDetail().isEmpty() ? QStringLiteral("Tovra") : toolTip());
    } else {
        tray_->setToolTip(toolTip());
    }
    const MenuBarText shown = model_.hasEngine() ? model_.choice() : MenuBarText::none;
    for (auto& [action, index] : choices_)
        action->setChecked(allMenuBarTexts[index] == shown);
}

void MenuBarStatusItem::togglePopover(std::optional<QPoint> at) {
    if (!popover_)
        return;
    if (popover_->isVisible()) {
        popover_->close();
        return;
    }
    if (auto* health = qobject_cast<MenuBarPopover*>(popover_.data()))
        health->markOpening();
    // As the app is set now (an announcement of a change may have gone unheard).
    AppPreferences::applyAppearance();
    popover_->adjustSize();
    // From the item where the panel says where it is (the tray's icon, or the place a panel
    // host gave with the click), else from the pointer.
    const QRect tray = tray_ ? tray_->geometry() : QRect();
    const QRect item = tray.isValid()        ? tray
                       : at && !at->isNull() ? QRect(*at, QSize(1, 1))
                                             : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(item.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (auto* window = qobject_cast<MenuPopoverWindow*>(popover_.data()); window && screen)
        window->hangFrom(item, screen->availableGeometry());
    else
        popover_->move(item.bottomLeft());
    popover_->show();
    popover_->raise();
    popover_->activateWindow();
}

void MenuBarStatusItem::buildMenu() {
    auto open = [this](QUrl link) {
        return [this, link] {
            qCInfo(linkLog) << "link" << link << "chosen in the item's menu";
            if (popover_)
                popover_->close();
            actions_.openApp(link);
        };
    };
    menu_->addAction(L::text(QStringLiteral("menu.openTovra")), this, open(TovraLink::open()));
    menu_->addAction(L::text(QStringLiteral("menu.smartScan")), this, open(TovraLink::smartScan()));
    menu_->addSeparator();
    QMenu* texts = menu_->addMenu(L::text(QStringLiteral("menu.text")));
    auto* group = new QActionGroup(texts);
    for (int i = 0; i < int(std::size(allMenuBarTexts)); ++i) {
        const MenuBarText choice = allMenuBarTexts[i];
        QAction* a = texts->addAction(MenuBarReading::title(choice));
        a->setCheckable(true);
        a->setActionGroup(group);
        a->setData(rawValue(choice));
        // Without an engine there is no reading to show: a choice changes nothing.
        connect(a, &QAction::triggered, this, [this, choice] {
            if (model_.hasEngine())
                model_.setChoice(choice);
            else
                refresh();  // the mark stays on "none"
        });
        choices_.emplace_back(a, i);
    }
    QAction* settings = menu_->addAction(L::text(QStringLiteral("menu.settings")), this,
                                         open(TovraLink::screen(TovraScreen::settings)));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    menu_->addAction(L::text(QStringLiteral("menu.quit")), this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
}

void showMenuAbout() {
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, QStringLiteral("Tovra Menu"),
        QStringLiteral("<b>Tovra Menu</b><br>") +
            L::format(QStringLiteral("menu.version"), QCoreApplication::applicationVersion()) +
            QStringLiteral("<br><br>") + L::text(QStringLiteral("menu.aboutText")).toHtmlEscaped(),
        QMessageBox::Ok);
    box->setIconPixmap(QPixmap::fromImage(MenuBarLabel::picture(std::nullopt, 64)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(L::text(QStringLiteral("menu.about")));
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace tovra::kit
