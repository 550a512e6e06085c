/*
 * Draws the battery screen from BatteryStore and sends the user's actions back to it, keeping no
 * battery state of its own. The store's changed() signal leads to refresh(), which goes through
 * header, content and footer and compares each with a remembered key, text or signature, so a part
 * whose inputs are the same stays as it is. The static functions turn a store or a status into
 * those keys, texts and flags. Buttons and shortcuts call the store, and the result reaches the
 * screen through the next changed().
 */
#include "app/kit/features/battery/BatteryView.h"

#include <QGuiApplication>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

namespace BVP = ui::AppPalette;
using ui::operator""_sym;
using BatteryPhaseKind = BatteryStore::Phase::Kind;

namespace {

// Sized by its minimum height, so the cards are never squeezed below their own.
class BatteryPage : public QWidget {
  public:
    // QWidget would otherwise pass on its layout's answer, and a single wrapping label inside is
    // enough to make that true.
    bool hasHeightForWidth() const override { return false; }
};

// The bottom margin lifts the widget by half its size: with 80 the middle sits 40 higher than with
// 0. The box comes back without a parent, so the caller has to place it or delete it.
QWidget* batteryCentred(QWidget* inner, int bottom) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, bottom);
    v->addWidget(inner, 0, Qt::AlignCenter);
    return box;
}

}  // namespace

BatteryView::BatteryView(BatteryStore& store, QWidget* parent)
    : ui::StageFrame(
          QStringLiteral("BatteryView"), L::text("nav.battery"),
          {.tints = {BVP::accentConfirm}, .barMoment = ui::AppMotion::Moment::scanResults}, parent),
      store_(store) {
    // The slot has to exist before the refresh() at the end of the constructor, which puts the
    // first header into it.
    headerSlot_ = addHeaderSlot();

    refreshKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // Works in the ready state alone, the same condition under which the header shows its refresh
    // pill.
    connect(refreshKey_, &QShortcut::activated, this, [this] {
        if (contentKey(store_) == 1)
            store_.refresh();
    });
    connect(&store_, &BatteryStore::changed, this, &BatteryView::refresh);
    // Approving the helper happens outside the app; coming back is the moment to look again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // The store refreshes just when the helper's status differs, so merely switching
                // between apps does not start a status run.
                if (state == Qt::ApplicationActive && !ui::AppEnvironment::staticRendering(this))
                    store_.recheckHelper();
            });
    // The store may have a status already, and no signal announces it to a view made later.
    refresh();
}

BatteryView::~BatteryView() {
    // QObject would drop the connection too, but not until this class's members are destroyed.
    // Cutting it here keeps a late changed() from running refresh() on them.
    disconnect(&store_, nullptr, this, nullptr);
}

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a kind is added. Until it gets its own case, such a kind is drawn as failed, 3.
int BatteryView::contentKey(const BatteryStore& store) {
    switch (store.phase().kind) {
        case BatteryPhaseKind::loading:
            return 0;
        case BatteryPhaseKind::ready:
            return 1;
        case BatteryPhaseKind::unsupported:
            return 2;
        case BatteryPhaseKind::failed:
            break;
    }
    return 3;
}

int BatteryView::footerKey(const BatteryStore& store) {
    if (store.phase().kind != BatteryPhaseKind::ready)
        return 0;
    return store.busy() ? 2 : 1;
}

// The adapter is tested first, so the charging flag counts only while one is connected; connected
// without charging reads as held.
QString BatteryView::powerLine(const Battery& b) {
    if (!b.adapter)
        return L::text(QStringLiteral("battery.power.battery"));
    return L::text(b.charging ? QStringLiteral("battery.power.charging")
                              : QStringLiteral("battery.power.held"));
}

// A switched-off adapter outranks the mode: "maintain" with adapterOff set gives the adapter text.
// A missing number falls back to the mode's own default, so "discharge" without a target shows 50.
// A mode word not listed here reads as normal.
QString BatteryView::modeLine(const Battery& b) {
    if (b.adapterOff.value_or(false))
        return L::text(QStringLiteral("battery.mode.adapterOff"));
    if (b.mode == "maintain")
        return L::format(QStringLiteral("battery.mode.maintain"), b.limit.value_or(80));
    if (b.mode == "charge")
        return L::format(QStringLiteral("battery.mode.charge"), b.target.value_or(100));
    if (b.mode == "discharge")
        return L::format(QStringLiteral("battery.mode.discharge"), b.target.value_or(50));
    return L::text(QStringLiteral("battery.mode.normal"));
}

// In normal mode the power text says enough. With the adapter switched off even normal mode has
// something to add, so both parts are shown, joined by a middle dot; a limit of 80 on a connected,
// idle adapter gives the maintain text, then the held text.
QString BatteryView::stateLine(const Battery& b) {
    if (b.mode == "normal" && !b.adapterOff.value_or(false))
        return powerLine(b);
    return modeLine(b) + QStringLiteral(" \u00b7 ") + powerLine(b);
}

QString BatteryView::subtitle(const BatteryStore& store) {
    if (store.phase().kind == BatteryPhaseKind::ready && store.snapshot())
        return stateLine(*store.snapshot());
    return L::text(QStringLiteral("battery.intro"));
}

// A reported level proves that a battery exists, so the message names that level and speaks of
// missing control. Without one the general unsupported text is used.
std::pair<QString, QString> BatteryView::unsupportedTexts(const std::optional<Battery>& snapshot) {
    if (snapshot && snapshot->level)
        return {L::text(QStringLiteral("battery.noControlTitle")),
                L::format(QStringLiteral("battery.noControlMessage"), *snapshot->level)};
    return {L::text(QStringLiteral("battery.unsupportedTitle")),
            L::text(QStringLiteral("battery.unsupportedMessage"))};
}

// Each of the three conditions needs the bar for a different reason: busy for the loader, limiting
// for Stop, canLimit for Apply. Stop therefore stays reachable when a limit is running although
// canLimit is false.
bool BatteryView::showsFooter(const BatteryStore& store) {
    return store.phase().kind == BatteryPhaseKind::ready && store.snapshot() &&
           (store.busy() || store.limiting() || store.snapshot()->canLimit);
}

// Filled by position, so the order here must follow the members of CardInputs. A value the cards
// draw but this list lacks would not redraw them when it changes.
BatteryView::CardInputs BatteryView::cardInputs() const {
    return {store_.snapshot(),  store_.helper(),        store_.busy(),
            store_.lastError(), store_.limiting(),      store_.timeLine(),
            store_.history(),   store_.chargeOffered(), store_.registering()};
}

void BatteryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and does not count as opening the screen.
    if (event->spontaneous() || ui::AppEnvironment::staticRendering(this))
        return;
    // A screen opened again after a reading shows the kept one; a status run already under
    // way (a link's) is not started twice.
    if (!store_.snapshot() && store_.isIdle())
        store_.refresh();
}

void BatteryView::refresh() {
    const int key = contentKey(store_);
    rebuildHeader(key);
    const QString unsupported = key == 2 ? unsupportedTexts(store_.snapshot()).second : QString();
    // The key alone is not enough for the unsupported state: when its message goes from level 40
    // to 41 the key stays 2, yet the text must be redrawn.
    if (key != shownKey_ || unsupported != shownUnsupported_) {
        shownKey_ = key;
        shownUnsupported_ = unsupported;
        rebuildContent(key);
    } else if (key == 1 && page_) {
        const CardInputs inputs = cardInputs();
        // cards_ is null when the cards were destroyed or when ready came without a snapshot; both
        // need a rebuild. With equal inputs only the drafts can differ, and syncDrafts() brings
        // those over without replacing a slider in use.
        if (shownCards_ != inputs || !cards_) {
            rebuildContent(key);
        } else {
            cards_->syncDrafts();
        }
    }
    setBusy(store_.busy());
    rebuildFooter();
}

void BatteryView::rebuildHeader(int key) {
    const QString subtitleText = subtitle(store_);
    // The key decides whether the pill is there and the subtitle is the one text that varies, so
    // these two cover the whole header. Draft changes leave both alone and do not replace the
    // pill.
    const QString signature = QString::number(key) + u'|' + subtitleText;
    if (signature == shownHeader_)
        return;
    shownHeader_ = signature;
    QList<QWidget*> actions;
    if (key == 1) {
        auto* pill = new ui::GlassPillButton(L::text("battery.refresh"), "arrow.clockwise"_sym,
                                             false, [this] { store_.refresh(); });
        pill->setAccessibleName(L::text("battery.refresh"));
        actions << pill;
    }
    ui::replaceInSlot(headerSlot_,
                      new ui::StageHeader(L::text("nav.battery"), subtitleText, actions));
}

void BatteryView::rebuildContent(int key) {
    // Stays null when the ready page already exists, because then just the cards inside it are
    // exchanged and the phase is not set again.
    QWidget* content = nullptr;
    switch (key) {
        case 0:
            content = batteryCentred(
                tovraLoader(L::text("battery.reading"), ui::LoadingView::Size::regular), 80);
            break;
        case 2: {
            const auto [title, message] = unsupportedTexts(store_.snapshot());
            auto* empty = new ui::EmptyState(title, message, std::nullopt, {});
            empty->setAccessibleName(title);
            content = batteryCentred(empty, 0);
            break;
        }
        case 3: {
            auto* card = new ui::StateCard(ui::StateCard::Kind::error, L::text("battery.failed"),
                                           L::text("smart.failedDetail"),
                                           {ui::StateCard::Action(L::text("battery.refresh"), true,
                                                                  [this] { store_.refresh(); })});
            card->setAccessibleName(L::text("battery.failed"));
            for (QWidget* b : card->buttons())
                b->setAccessibleName(L::text("battery.refresh"));
            card->setMaximumWidth(460);
            content = batteryCentred(card, 0);
            break;
        }
        default:
            break;
    }
    if (key == 1) {
        // The scroll view stays; only the page inside it is rebuilt, so it keeps its place.
        if (!page_) {
            auto* page = new BatteryPage;
            auto* l = new QVBoxLayout(page);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(0);
            page_ = page;
            content = new ui::AppScrollView(16, page);
        }
        shownCards_ = cardInputs();
        cards_ = store_.snapshot() ? new BatteryCards(store_, *store_.snapshot()) : nullptr;
        ui::replaceInSlot(page_, cards_);
    } else {
        // The outgoing page may still be alive for a while, so the QPointer would not be null by
        // itself. Clearing it makes the next ready state build a new scroll view.
        page_ = nullptr;
        cards_ = nullptr;
        shownCards_.reset();
    }
    // The unsupported state's text follows the reading (a battery at some level, or none).
    const QVariant phase =
        key == 2 ? QVariant(QStringLiteral("2|") + shownUnsupported_) : QVariant(key);
    // When setPhase() answers false the content has not been taken over and is still this
    // function's to delete.
    if (content && !contentArea()->setPhase(phase, content))
        delete content;
}

void BatteryView::rebuildFooter() {
    const bool shows = showsFooter(store_);
    // Cut to a whole number, as on the button: dragging from 80.2 to 80.9 keeps 80 in the
    // signature, so the bar is not rebuilt for each small step.
    const long long limit = static_cast<long long>(std::trunc(store_.draftLimit()));
    const bool canLimit = store_.snapshot() && store_.snapshot()->canLimit;
    // Holds everything the bar is drawn from. "1|1|1|80|0|1" is idle, limiting, able to limit,
    // draft 80, Apply disabled and Stop enabled. A new input to the bar has to be added here too,
    // or its change goes unseen.
    const QString signature = shows ? QStringLiteral("%1|%2|%3|%4|%5|%6")
                                          .arg(footerKey(store_))
                                          .arg(store_.limiting())
                                          .arg(canLimit)
                                          .arg(limit)
                                          .arg(applyEnabled(store_))
                                          .arg(stopEnabled(store_))
                                    : QStringLiteral("none");
    if (signature == shownFooter_)
        return;
    shownFooter_ = signature;
    if (!shows) {
        barArea()->setPhase(signature, new QWidget);
        return;
    }
    QWidget* leading = nullptr;
    if (store_.busy())
        leading = new ui::BarLoader(L::text("battery.applying"), std::nullopt);
    QList<QWidget*> trailing;
    if (store_.limiting()) {
        auto* stop = new ui::SecondaryButton(L::text("battery.stop"), ui::ButtonSize::large,
                                             [this] { store_.stopLimit(); });
        stop->setAccessibleName(L::text("battery.stop"));
        stop->setEnabled(stopEnabled(store_));
        trailing << stop;
    }
    if (canLimit) {
        const QString title = L::format(QStringLiteral("battery.keepAt"), limit);
        auto* apply = new ui::ConfirmButton(title, false, ui::ButtonSize::large,
                                            [this] { store_.applyLimit(); });
        apply->setAccessibleName(title);
        apply->setEnabled(applyEnabled(store_));
        // The default action: Return applies the drafted limit.
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Qt treats Return and the keypad's Enter as separate keys, hence two shortcuts. They
            // belong to the button and go with it when the bar is replaced; left behind, they
            // would clash with the new pair.
            auto* enter = new QShortcut(QKeySequence(key), apply);
            connect(enter, &QShortcut::activated, apply, [this, apply] {
                if (apply->isEnabled())
                    store_.applyLimit();
            });
        }
        trailing << apply;
    }
    auto* bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, trailing);
    // A fresh phase only between idle and busy; other changes swap the bar in place.
    barArea()->setPhase(signature, bar);
}

}  // namespace tovra::kit
