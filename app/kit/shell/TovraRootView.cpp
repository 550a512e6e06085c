/*
 * Holds the main window's content: the navigation history, the screens' features, and a stack that
 * shows either the main shell or the Settings shell. Sidebar clicks, route requests, links and the
 * back and forward buttons lead to setHistory(), which stores the new history, refreshes what
 * reads it and lets showShell() choose the shell. setup() runs at each show, builds the features
 * and replays what links asked for before those existed. The views point into the features, so the
 * features must outlive them.
 */
#include "app/kit/shell/TovraRootView.h"

#include <QAbstractButton>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/settings/SettingsView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/SettingsRescueNotice.h"
#include "app/kit/shell/TovraCommands.h"
#include "app/kit/shell/TovraLink.h"
#include "app/kit/shell/TovraRoute.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/ScreenHistoryToolbar.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "platform/Paths.h"

namespace tovra::kit {

namespace {

// The sidebar knows a screen by its enum number in a QVariant. screenOf() turns it back, so the
// two must change together: the selection binding and the detail builder both depend on that round
// trip.
QVariant screenId(TovraScreen screen) {
    return QVariant::fromValue(static_cast<int>(screen));
}

TovraScreen screenOf(const QVariant& id) {
    return static_cast<TovraScreen>(id.toInt());
}

ui::SidebarEntry entryOf(TovraScreen screen) {
    return {screenId(screen), Screens::title(screen), Screens::symbol(screen), std::nullopt};
}

// A state stretched over the detail area and centred, inset on every edge.
QWidget* centred(QWidget* content, int inset) {
    // Made without a parent; the layout it is added to gives it one, and with that an owner.
    auto* frame = new QWidget();
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(inset, inset, inset, inset);
    grid->addWidget(content, 0, 0, Qt::AlignCenter);
    return frame;
}

// The shell that goes, laid over the one that comes and faded out: the change between the main
// shell and the settings shell fades, as the screens within a shell do. It takes no input.
class ShellFade : public QWidget {
  public:
    // Covers `over` at full opacity from the start, so the switch beneath is not seen as a jump.
    // It deletes itself when the animation finishes, and as a child of `over` it goes with it if
    // that is destroyed sooner.
    ShellFade(QWidget* over, const QPixmap& picture) : QWidget(over), picture_(picture) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(over->rect());
        auto* fade = new QVariantAnimation(this);
        ui::AppMotion::animation(ui::AppMotion::Moment::screenSwitch,
                                 ui::AppAppearance::reduceMotion())
            .applyTo(fade);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // Each animation step only stores the opacity and asks for a repaint; paintEvent() draws
        // the same picture with it.
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toDouble();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        fade->start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, picture_);
    }

  private:
    QPixmap picture_;
    qreal opacity_ = 1;
};

// The screens whose links start a scan.
bool scansFromLinks(TovraScreen screen) {
    // startScan() asks this first: a scan link to a screen not named here shows the screen and
    // starts nothing.
    return screen == TovraScreen::smartScan || screen == TovraScreen::clean ||
           screen == TovraScreen::privacy;
}

}  // namespace

// The history's first screen is read from args_, not from the moved-from parameter, so args_ has
// to be initialised before nav_.
TovraRootView::TovraRootView(RootViewArgs args, QWidget* parent)
    : QWidget(parent),
      args_(std::move(args)),
      nav_(args_.startAt.value_or(TovraScreen::smartScan)) {
    nav_.setLimit(kHistoryLimit);
    setObjectName(QStringLiteral("TovraRootView"));
    // Filled in before setup() hands the clock to the features, so their context carries one even
    // when the caller gave none.
    if (args_.clock == nullptr) {
        args_.clock = &SystemClock::shared();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QWidget();
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new ui::AppLabel(L::text(QStringLiteral("app.name")),
                                          ui::AppFont::cardTitle(), ui::AppPalette::textPrimary),
                         1);
    // Back and forward sit in the sidebar's header, where they never cover a screen's own
    // header actions (each screen puts its main action at the top trailing corner).
    toolbar_ = new ui::ScreenHistoryToolbar(
        {[this] { return nav_.canGoBack(); }, [this] { return nav_.canGoForward(); },
         [this] { back(); }, [this] { forward(); }},
        L::text(QStringLiteral("nav.back")), L::text(QStringLiteral("nav.forward")), header);
    toolbar_->refresh();
    headerRow->addWidget(toolbar_, 0, Qt::AlignVCenter);

    auto* footer = new QWidget();
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(8);
    auto* diskFull = new DiskFullNotice(EngineDiskSpace::shared());
    footerColumn->addWidget(diskFull);
    footerColumn->addWidget(new SettingsRescueNotice());

    // The binding holds no state: reading asks the history, and writing goes through the same
    // navigation methods as links and routes. A click therefore passes the availability check and
    // refreshes the toolbars like any other move.
    ui::ValueBinding<QVariant> selection{[this] { return screenId(nav_.current()); },
                                         [this](const QVariant& id) {
                                             const TovraScreen screen = screenOf(id);
                                             if (screen == TovraScreen::settings) {
                                                 showSettings();
                                             } else {
                                                 showScreen(screen);
                                             }
                                         }};
    shell_ = new ui::AppShell(sidebarSections(args_.appleSilicon, args_.batteryControl), selection,
                              header, footer,
                              [this](const QVariant& id) { return buildDetail(screenOf(id)); });
    // The main shell and, while Settings show, theirs in its place.
    shells_ = new QStackedWidget();
    shells_->addWidget(shell_);
    column->addWidget(shells_);

    connect(&TovraRoute::shared(), &TovraRoute::screenChanged, this, [this] { takeRoute(); });
    // Without a source the store stays null and settingsShown() is false even on the Settings
    // screen, so the main shell remains in view and its detail explains why.
    if (args_.settingsSource)
        settingsStore_ =
            new SettingsStore(args_.settingsSource, args_.engine, QDir::homePath(), this);
    // The main shell became current when it was added to the stack; this changes it only when the
    // window starts on Settings. Nothing is visible yet, so there is no fade.
    showShell();
}

TovraRootView::~TovraRootView() {
    // Screen views point at their features' stores: they go first, then the features.
    delete shells_;
    // shownShell() tests this pointer, so a call that comes while the features are destroyed gets
    // null instead of a deleted widget.
    shells_ = nullptr;
    shell_ = nullptr;
    features_.clear();
}

// Depends only on the two flags. Slim and battery are added where the machine offers them; the
// other rows are fixed, and a screen left out here can still be refused by showScreen() when asked
// for in another way.
QList<ui::SidebarSection> TovraRootView::sidebarSections(bool appleSilicon, bool batteryControl) {
    using S = TovraScreen;
    QList<ui::SidebarEntry> apps = {entryOf(S::uninstall), entryOf(S::updater)};
    if (Screens::isAvailable(S::slim, appleSilicon, batteryControl)) {
        apps.append(entryOf(S::slim));
    }
    QList<ui::SidebarEntry> performance = {entryOf(S::optimize), entryOf(S::health)};
    if (Screens::isAvailable(S::battery, appleSilicon, batteryControl)) {
        performance.append(entryOf(S::battery));
    }
    return {
        {QStringLiteral("main"), std::nullopt, false, {entryOf(S::smartScan)}},
        {QStringLiteral("cleanup"),
         L::text(QStringLiteral("nav.group.clean")),
         false,
         {entryOf(S::clean), entryOf(S::privacy), entryOf(S::installers)}},
        {QStringLiteral("storage"),
         L::text(QStringLiteral("nav.group.storage")),
         false,
         {entryOf(S::disk), entryOf(S::duplicates), entryOf(S::projects)}},
        {QStringLiteral("apps"), L::text(QStringLiteral("nav.group.apps")), false, apps},
        {QStringLiteral("performance"), L::text(QStringLiteral("nav.group.performance")), false,
         performance},
        {QStringLiteral("footer"), std::nullopt, true, {entryOf(S::history), entryOf(S::settings)}},
    };
}

QString TovraRootView::defaultPlansDirectory() {
    return QString::fromStdString(platform::plansDir().string());
}

// ---- navigation

void TovraRootView::setHistory(const History& next) {
    // A move that leaves the history equal refreshes nothing and emits no signal.
    if (next == nav_) {
        return;
    }
    const TovraScreen before = nav_.current();
    // Stored before the refreshes, because the sidebar binding, both toolbars and settingsShown()
    // read nav_ directly. On the way out of Settings, settingsShown() is thus already false, and
    // the main shell is brought up to date before showShell() brings it back into view.
    nav_ = next;
    // The main shell follows only while it shows: under Settings it keeps the screen it had
    // (and so leaves the keyboard where Settings put it).
    if (!settingsShown())
        shell_->refresh();
    toolbar_->refresh();
    if (settingsToolbar_ != nullptr)
        settingsToolbar_->refresh();
    showShell();
    // The history can change while the screen stays the same, so listeners are told by comparing
    // screens, not histories.
    if (nav_.current() != before) {
        qCInfo(linkLog) << "screen now" << Screens::rawValue(nav_.current());
        emit currentScreenChanged(nav_.current());
    }
}

// The one gate for availability: sidebar, route, link and review requests pass through here, and a
// screen this machine does not offer is dropped without a change.
void TovraRootView::showScreen(TovraScreen screen) {
    if (!Screens::isAvailable(screen, args_.appleSilicon, args_.batteryControl)) {
        return;
    }
    // Works on a copy, because setHistory() compares the new history with the old and needs the
    // screen shown before.
    History next = nav_;
    next.go(screen);
    setHistory(next);
}

void TovraRootView::back() {
    History next = nav_;
    next.back();
    setHistory(next);
}

void TovraRootView::forward() {
    History next = nav_;
    next.forward();
    setHistory(next);
}

void TovraRootView::showSettings() {
    // No settings window exists beside the main window: without a store the main shell's detail
    // says why Settings cannot show.
    if (nav_.current() == TovraScreen::settings)
        return;
    showScreen(TovraScreen::settings);
}

// Goes one step back when there is one. A window that started on Settings has no earlier screen,
// so Smart Scan is shown instead; without that fallback Escape would leave the user where they
// are.
void TovraRootView::leaveSettings() {
    History next = nav_;
    if (next.canGoBack())
        next.back();
    else
        next.go(TovraScreen::smartScan);
    setHistory(next);
}

void TovraRootView::keyPressEvent(QKeyEvent* event) {
    // Escape closes Settings as it closes a preferences window: back to the screen before. It
    // comes here only when no control of theirs had a use for it, and never from the password
    // sheet, which lies over them and keeps its own keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && settingsShown() &&
        (adminSheet_ == nullptr || !adminSheet_->isVisible())) {
        leaveSettings();
        event->accept();
        return;
    }
    // Keys not used here go to the base class, which leaves them unaccepted so that the parent
    // widget can have them.
    QWidget::keyPressEvent(event);
}

// The Settings shell stays in the stack after Settings close, so a set pointer does not mean it
// shows. Only the comparison with the current widget tells, and null is returned otherwise.
QWidget* TovraRootView::settingsShell() const {
    return shownShell() == settingsShell_ ? settingsShell_.data() : nullptr;
}

QWidget* TovraRootView::shownShell() const {
    return shells_ != nullptr ? shells_->currentWidget() : nullptr;
}

QWidget* TovraRootView::buildSettingsShell() {
    // A second toolbar over the same history as the one in the main sidebar. Each shell has its
    // own, and setHistory() refreshes both so that their buttons agree.
    settingsToolbar_ = new ui::ScreenHistoryToolbar(
        {[this] { return nav_.canGoBack(); }, [this] { return nav_.canGoForward(); },
         [this] { back(); }, [this] { forward(); }},
        L::text(QStringLiteral("nav.back")), L::text(QStringLiteral("nav.forward")));
    settingsToolbar_->refresh();
    // "Show the welcome again" leaves Settings first, so that the window is on the screen before
    // them once the welcome is over.
    std::function<void()> welcome;
    if (args_.onShowWelcome)
        welcome = [this] {
            leaveSettings();
            args_.onShowWelcome();
        };
    auto* view = new SettingsView(settingsStore_, std::nullopt, std::move(welcome), args_.engineDir,
                                  SettingsView::brandHeader(settingsToolbar_));
    view->setObjectName(QStringLiteral("settingsShell"));
    // Assistive technologies (and the real-window tests) read that Settings show from it.
    view->setAccessibleName(Screens::title(TovraScreen::settings));
    return view;
}

// Being on the Settings screen is not enough: the store must exist too. This decides between the
// shells, whether the main shell follows the history, and whether Escape leaves Settings.
bool TovraRootView::settingsShown() const {
    return nav_.current() == TovraScreen::settings && settingsStore_ != nullptr;
}

void TovraRootView::showShell() {
    const bool settings = settingsShown();
    QWidget* wanted = shell_;
    if (settings) {
        // Built on the first visit and then kept in the stack, so a later visit finds the same
        // widget.
        if (settingsShell_ == nullptr) {
            settingsShell_ = buildSettingsShell();
            shells_->addWidget(settingsShell_);
        }
        wanted = settingsShell_;
    }
    QWidget* before = shells_->currentWidget();
    // Moves between two screens of the main shell end here, which also leaves the keyboard focus
    // where it is.
    if (before == wanted)
        return;
    // The shell that goes fades out over the one that comes.
    const bool fades =
        before != nullptr && isVisible() && !ui::AppEnvironment::staticRendering(this);
    // Taken before the switch, while the old shell is still the one on display. Without a fade the
    // picture is not needed, so the cost of drawing the whole shell is saved.
    const QPixmap picture = fades ? before->grab() : QPixmap();
    shells_->setCurrentWidget(wanted);
    // No pointer is kept: it is a child of the stack and deletes itself at the end of the fade.
    if (fades)
        new ShellFade(shells_, picture);
    // The keyboard goes with the shell: to its selected row.
    for (auto* row : wanted->findChildren<ui::SidebarButton*>())
        if (row->isSelected() && isActiveWindow()) {
            row->setFocus(Qt::OtherFocusReason);
            break;
        }
}

void TovraRootView::takeRoute() {
    TovraRoute& route = TovraRoute::shared();
    const std::optional<TovraScreen> wanted = route.screen();
    // Clearing the route below may signal again; such a nested call finds no screen and ends here.
    if (!wanted) {
        return;
    }
    route.setScreen(std::nullopt);  // consumed, so the same request later is seen again
    if (*wanted == TovraScreen::settings) {
        showSettings();
    } else {
        showScreen(*wanted);
    }
}

// Tries the charge link, then the settings panes, then the screens, and returns whether the link
// was taken up. A charge link on a machine without the battery screen matches none of them, since
// its host is neither "screen" nor "scan", and ends as ignored.
bool TovraRootView::openLink(const QUrl& url) {
    const bool batteryOffered =
        Screens::isAvailable(TovraScreen::battery, args_.appleSilicon, args_.batteryControl);
    if (TovraLink::isBatteryChargeFull(url) && batteryOffered) {
        // A link from any program must not override the user's charge limit: the screen reads
        // the battery afresh and the charge to full waits there for the user's own click, the
        // one the screen asks before any charge. A link come before the screen's store exists
        // is offered once the store does.
        showScreen(TovraScreen::battery);
        if (ScreenFeature* battery = feature(TovraScreen::battery)) {
            battery->offerChargeToFull();
        } else {
            // setup() makes the offer once the features are built.
            pendingCharge_ = true;
        }
        return true;
    }
    TovraRoute& route = TovraRoute::shared();
    if (const auto pane = TovraLink::settingsPane(url, route.settingsPane())) {
        // Stored before Settings show, so that a Settings view built by the next call can already
        // find the wanted pane in the route.
        route.setSettingsPane(*pane);
        showSettings();
        return true;
    }
    const std::optional<TovraScreen> screen = TovraLink::screen(url);
    if (!screen || !Screens::isAvailable(*screen, args_.appleSilicon, args_.batteryControl)) {
        qCInfo(linkLog) << "link" << url << "ignored: no screen of this build";
        return false;
    }
    qCInfo(linkLog) << "link" << url << "opens" << Screens::rawValue(*screen) << "from"
                    << Screens::rawValue(nav_.current());
    // A scan link to Settings comes this way, because settingsPane() accepts only the screen host.
    // It shows Settings and starts no scan.
    if (*screen == TovraScreen::settings) {
        showSettings();
        return true;
    }
    showScreen(*screen);
    // A false answer means the feature does not exist yet, so the screen is remembered for
    // setup(). Only one is held: a second scan link before then replaces the first.
    if (TovraLink::startsScan(url) && !startScan(*screen)) {
        pendingScan_ = *screen;
    }
    return true;
}

// True means there is nothing left to wait for, which includes screens that start no scan from a
// link. Returning false for those would leave a request pending that no feature could ever meet.
bool TovraRootView::startScan(TovraScreen screen) {
    if (!scansFromLinks(screen)) {
        return true;
    }
    ScreenFeature* target = feature(screen);
    if (target == nullptr) {
        return false;
    }
    target->startScan();
    return true;
}

// ---- features

ScreenFeature* TovraRootView::feature(TovraScreen screen) const {
    const auto it = features_.find(screen);
    return it == features_.end() ? nullptr : it->second.get();
}

// Runs at every show, so each step has to bear repetition: features already built are kept, and
// pending requests are cleared as they are taken.
void TovraRootView::setup() {
    if (args_.engine != nullptr) {
        const FeatureContext context{args_.engine, args_.engineDir, args_.plansDirectory,
                                     args_.clock};
        for (const auto& [screen, factory] : args_.features) {
            if (features_.count(screen) != 0 || !factory ||
                !Screens::isAvailable(screen, args_.appleSilicon, args_.batteryControl)) {
                continue;
            }
            // A factory may return nothing; no entry is stored then, and the next show asks it
            // again.
            if (std::unique_ptr<ScreenFeature> built = factory(context)) {
                features_.emplace(screen, std::move(built));
            }
        }
    }
    // Comes after the features are built, because startScan() looks the feature up. The request is
    // cleared before the start, so a later show does not scan a second time.
    if (pendingScan_) {
        const TovraScreen screen = *pendingScan_;
        pendingScan_.reset();
        startScan(screen);
    }
    // Reads and clears the flag in one step, so the charge is offered once and not at each show.
    if (std::exchange(pendingCharge_, false)) {
        if (ScreenFeature* battery = feature(TovraScreen::battery))
            battery->offerChargeToFull();
    }
    // Last, because the kind of detail depends on which features now exist.
    refillDetail();
}

// Hands one part of the Smart Scan result to the screen that deals with it. Both the source of the
// results and the target's feature must exist; if either is missing, the current screen stays.
void TovraRootView::review(SmartScanPart part) {
    ScreenFeature* smartScan = feature(TovraScreen::smartScan);
    const SmartScanHandOff* source = smartScan ? smartScan->handOffSource() : nullptr;
    TovraScreen target = TovraScreen::clean;
    switch (part) {
        case SmartScanPart::clean:
            target = TovraScreen::clean;
            break;
        case SmartScanPart::installers:
            target = TovraScreen::installers;
            break;
        case SmartScanPart::projects:
            target = TovraScreen::projects;
            break;
        case SmartScanPart::optimize:
            target = TovraScreen::optimize;
            break;
    }
    ScreenFeature* store = feature(target);
    if (store == nullptr || source == nullptr) {
        return;
    }
    // The result is held in a local variable, so removing the plan below changes only what the
    // target adopts.
    ScanResult result = source->part(part);
    if (part == SmartScanPart::optimize) {
        result.planFile.reset();  // optimize checks, it writes no plan
    }
    // Adopted before the screen is shown, so its first drawing already has the results.
    store->adopt(result);
    showScreen(target);
}

// Unlike review(), this shows the screen even when there is no result to hand over; adopting is
// then skipped.
void TovraRootView::reviewPrivacy() {
    ScreenFeature* smartScan = feature(TovraScreen::smartScan);
    const SmartScanHandOff* source = smartScan ? smartScan->handOffSource() : nullptr;
    if (ScreenFeature* privacy = feature(TovraScreen::privacy); privacy && source) {
        privacy->adopt(source->privacy());
    }
    showScreen(TovraScreen::privacy);
}

ShellActions TovraRootView::actions() {
    // The callbacks hold a bare pointer to this view, so no screen view may use them after it is
    // gone; the destructor deletes the shells first.
    return {[this](TovraScreen screen) { showScreen(screen); },
            [this](SmartScanPart part) { review(part); }, [this] { reviewPrivacy(); }};
}

// ---- detail

DetailKind TovraRootView::detailKindOf(TovraScreen screen) const {
    // Worked out afresh at each call from what exists now, so the answer for one screen can change
    // after setup() has added its feature.
    return detailKind(
        screen, {args_.engine != nullptr, feature(screen) != nullptr, settingsStore_ != nullptr,
                 args_.appleSilicon, args_.batteryControl});
}

QWidget* TovraRootView::buildDetail(TovraScreen screen) {
    auto* frame = new QWidget();
    frame->setObjectName(QStringLiteral("detail.") + Screens::rawValue(screen));
    // Assistive technologies (and the real-window tests) read which screen is shown from it.
    frame->setAccessibleName(Screens::title(screen));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    const DetailKind kind = detailKindOf(screen);
    if (kind == DetailKind::feature) {
        column->addWidget(feature(screen)->makeView(actions()));
    } else {
        column->addWidget(buildState(screen, kind));
    }
    // The frame and its kind are remembered for refillDetail(), which compares the kind and
    // replaces the content in place.
    detailFrame_ = frame;
    shownKind_ = kind;
    return frame;
}

// Replaces the content only when the kind has changed. A screen drawn before its feature existed
// shows a state card; once setup() has built the feature, the kind differs and the feature's view
// takes the card's place. An unchanged kind keeps the view with whatever the user did in it.
void TovraRootView::refillDetail() {
    if (detailFrame_ == nullptr || shownKind_ == detailKindOf(nav_.current())) {
        return;
    }
    // The frame stays (the shell keeps it as the current detail); only its content changes.
    QLayout* column = detailFrame_->layout();
    // A layout hands over the item it gives up, and deleting an item does not delete its widget,
    // so both are freed, the widget first because it is reached through the item.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const TovraScreen screen = nav_.current();
    shownKind_ = detailKindOf(screen);
    column->addWidget(*shownKind_ == DetailKind::feature ? feature(screen)->makeView(actions())
                                                         : buildState(screen, *shownKind_));
}

QWidget* TovraRootView::buildState(TovraScreen screen, DetailKind kind) {
    const auto empty = [](const QString& title, const QString& message) {
        return centred(new ui::EmptyState(title, message, std::nullopt, {}), 0);
    };
    switch (kind) {
        case DetailKind::missingEngine:
            return centred(
                new ui::StateCard(ui::StateCard::Kind::error,
                                  L::text(QStringLiteral("smart.engineMissing")),
                                  L::format(QStringLiteral("smart.engineMissingDetail"),
                                            args_.engineDir.isEmpty()
                                                ? L::text(QStringLiteral("shell.noEngineDir"))
                                                : args_.engineDir),
                                  {}),
                24);
        case DetailKind::notBuilt:
            return centred(
                new ui::StateCard(
                    ui::StateCard::Kind::info, L::text(QStringLiteral("common.notAvailable.title")),
                    L::format(QStringLiteral("shell.notAvailableDetail"), Screens::title(screen)),
                    {}),
                24);
        case DetailKind::slimUnsupported:
            return empty(L::text(QStringLiteral("slim.unsupported")),
                         L::text(QStringLiteral("slim.unsupportedDetail")));
        case DetailKind::batteryUnsupported:
            return empty(L::text(QStringLiteral("battery.unsupportedTitle")),
                         L::text(QStringLiteral("battery.unsupportedMessage")));
        case DetailKind::settingsShell:
            // Settings show in a shell of their own, over this one.
            return new QWidget();
        case DetailKind::settingsNotBuilt:
            // Settings are the engine's: without it there is nothing to show.
            if (args_.engine == nullptr)
                return buildState(screen, DetailKind::missingEngine);
            return empty(Screens::title(TovraScreen::settings),
                         L::text(QStringLiteral("shell.notBuilt")));
        // Feature views are made by the callers; this case is here to complete the switch and
        // yields an empty widget.
        case DetailKind::feature:
            break;
    }
    return new QWidget();
}

// ---- window

void TovraRootView::installCommands(QMenuBar* menuBar) {
    // The commands need no pointer to this view: they write to the shared route, and takeRoute()
    // picks the request up.
    TovraCommands::install(menuBar, args_.appleSilicon, args_.batteryControl);
}

// Takes ownership of the sheet. A different earlier sheet is deleted, the same one may be set
// again, and null removes the current one. Qt hides a widget that gets a new parent, so the sheet
// has to be shown after this call.
void TovraRootView::setAdminSheet(QWidget* sheet) {
    if (adminSheet_ != nullptr && adminSheet_ != sheet) {
        delete adminSheet_;
    }
    adminSheet_ = sheet;
    if (sheet != nullptr) {
        sheet->setParent(this);
        placeOverlays();
    }
}

void TovraRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setup();
    placeOverlays();
}

void TovraRootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// No layout manages the sheet, so its size is set by hand on show, on resize and when a sheet is
// set. Raising it keeps it above the shells.
void TovraRootView::placeOverlays() {
    if (adminSheet_ != nullptr) {
        adminSheet_->setGeometry(rect());
        adminSheet_->raise();
    }
}

}  // namespace tovra::kit
