/*
 * Shows either the onboarding or the main widget in one stacked layout, following the onboarding
 * store. The store holds the state: its change signals lead to sync(), which compares the finished
 * and guide-open flags with the values last shown and switches pages or the permission guide only
 * when one differs. The main widget is built up front and stays in the stack, while an onboarding
 * view is made for each run and dropped when it ends. The store's poll ticks let the guide follow
 * its target, and closing the guide goes back through the store.
 */
#include "app/kit/shell/onboarding/FirstRunGate.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QTimer>

#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/platform/PermissionGuideWindow.h"
#include "app/kit/shell/onboarding/OnboardingStore.h"
#include "app/kit/shell/onboarding/OnboardingView.h"
#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::kit {

FirstRunGate::FirstRunGate(OnboardingStore* storeOrNull, MenuBarToggle* menuBarOrNull,
                           CommandLineToggle* commandLineOrNull, std::function<QWidget*()> makeMain,
                           QWidget* parent)
    : QWidget(parent),
      store_(storeOrNull != nullptr ? storeOrNull : new OnboardingStore({}, this)),
      main_(makeMain ? makeMain() : nullptr) {
    // A store that arrives without a parent is adopted and goes away with the gate; one that has a
    // parent stays with its owner.
    if (store_->parent() == nullptr) {
        store_->setParent(this);
    }
    if (menuBarOrNull != nullptr) {
        menuBar_ = *menuBarOrNull;
    }
    if (commandLineOrNull != nullptr) {
        commandLine_ = *commandLineOrNull;
    }
    store_->setMenuBar(menuBar_);
    activate_ = [this] {
        QWidget* top = window();
        top->raise();
        top->activateWindow();
    };

    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // The stack needs a page to switch to, so an empty widget stands in when the factory is
    // missing or returns null.
    if (main_ == nullptr) {
        main_ = new QWidget();
    }
    stack->addWidget(main_);

    connect(store_, &OnboardingStore::changed, this, &FirstRunGate::sync);
    connect(store_, &OnboardingStore::startFinished, this, [this] {
        sync();
        // The relaunch after access was granted: bring the app back in front of the settings.
        if (store_->resumedFromAccessStep()) {
            activate_();
        }
    });
    // Permissions can change while the user is in another app, so both are checked again each time
    // this one becomes active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) {
            return;
        }
        store_->recheck();
        FullDiskAccessGuide::shared().recheck();
    });

    // Recorded before the first page is chosen, so later sync() calls react only to a change from
    // this state.
    shownFinished_ = store_->isFinished();
    if (shownFinished_) {
        showOnly(main_);
    } else {
        showOnboarding();
    }
    // The zero timer puts start() off until the event loop runs, after construction is over. With
    // the store as context, the call is dropped if the store is destroyed first.
    QTimer::singleShot(0, store_, [store = store_] { store->start(); });
}

FirstRunGate::~FirstRunGate() = default;

void FirstRunGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The store may outlive the gate, so its callbacks hold a guarded pointer and do nothing once
    // the gate is gone.
    QPointer<FirstRunGate> self(this);
    store_->setOnPollTick([self] {
        if (self) {
            self->guideTick();
        }
    });
    store_->setOnGranted([self] {
        if (self) {
            self->activate_();
        }
    });
}

void FirstRunGate::showOnboarding() {
    std::optional<MenuBarToggle> toggle;
    if (menuBar_) {
        toggle = store_->extrasMenuBarToggle(*menuBar_);
    }
    onboarding_ = new OnboardingView(store_, toggle, commandLine_);
    static_cast<QStackedLayout*>(layout())->addWidget(onboarding_);
    showOnly(onboarding_);
}

void FirstRunGate::showOnly(QWidget* widget) {
    auto* stack = static_cast<QStackedLayout*>(layout());
    stack->setCurrentWidget(widget);
    // The constructor's call lands here too, as the gate is not visible yet, so the first page
    // appears at once and only later switches fade.
    if (ui::AppAppearance::reduceMotion() || ui::AppEnvironment::staticRendering(this) ||
        !isVisible()) {
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    ui::InnerEffects::hold(widget, true);
    auto* fade = new QPropertyAnimation(effect, "opacity", widget);
    fade->setDuration(300);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Removing the effect also deletes it, so the page is painted directly again once the 300 ms
    // fade is over.
    connect(fade, &QPropertyAnimation::finished, widget, [widget] {
        widget->setGraphicsEffect(nullptr);
        ui::InnerEffects::hold(widget, false);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void FirstRunGate::sync() {
    const bool finished = store_->isFinished();
    if (finished != shownFinished_) {
        shownFinished_ = finished;
        auto* stack = static_cast<QStackedLayout*>(layout());
        if (finished) {
            showOnly(main_);
            if (onboarding_) {
                stack->removeWidget(onboarding_);
                // Deferred deletion keeps the view alive until control returns to the event loop,
                // so a handler of its own that led here can still finish.
                onboarding_->deleteLater();
                onboarding_ = nullptr;
            }
        } else {
            // A replay: a fresh onboarding view, its switches starting over.
            showOnboarding();
        }
    }
    const bool guide = store_->guideOpen();
    if (guide != shownGuide_) {
        // Updated before the window is touched, so a nested sync() sees the guide as already
        // handled.
        shownGuide_ = guide;
        if (guide) {
            ensureGuide()->show();
        } else if (guide_ != nullptr) {
            guide_->hide();
        }
    }
}

// Built on first use and then reused, since closing only hides it. Its close callback changes the
// store, not the window, which keeps sync() the one place that hides it.
PermissionGuideWindow* FirstRunGate::ensureGuide() {
    if (guide_ == nullptr) {
        guide_ = new PermissionGuideWindow([store = store_] { store->closeGuide(); }, this);
    }
    return guide_;
}

// Ticks that come before the guide was first opened have nothing to follow and are ignored.
void FirstRunGate::guideTick() {
    if (guide_ == nullptr) {
        return;
    }
    if (guide_->follow()) {
        return;
    }
    // The panel is gone or the settings app was quit: the access page asks again.
    if (store_->guideOpen()) {
        store_->closeGuide();
    }
}

}  // namespace tovra::kit
