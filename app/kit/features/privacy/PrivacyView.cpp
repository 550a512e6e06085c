/*
 * Draws the state held by one PrivacyStore and sends the user's clicks back to it. Each changed()
 * signal runs refresh(), which goes through header, content and footer in turn; each part builds a
 * text key from store values it shows and makes new widgets only when that key differs from the
 * last one. The results tree is the exception: its nodes, enabled state and dimming are brought up
 * to date in place on every refresh. The choice of options and the open apps are kept in the
 * store, not here.
 */
#include "app/kit/features/privacy/PrivacyView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/privacy/PrivacyScreenModel.h"
#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/shared/CloseAppAlert.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/Refusal.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace P = ui::AppPalette;
namespace PVM = PrivacyScreen;
using ui::operator""_sym;
using PrivacyPhase = PrivacyStore::Phase;

namespace {

QString privacyViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// A symbol drawn as a picture, for rows whose app has no icon of its own.
QImage privacySymbolImage(const QString& symbol) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without this fill the 8-pixel border round the
    // 48-pixel symbol would show garbage (8 + 48 + 8 = 64).
    image.fill(Qt::transparent);
    QPainter p(&image);
    ui::AppSymbols::paint(p, QRectF(8, 8, 48, 48), symbol, P::textSecondary.resolve(nullptr));
    return image;
}

// Only a missing icon path leads to the symbol chosen by app id; a path that is present goes to
// AppIconView whatever it points to.
QImage privacyAppIcon(const PrivacyStore::App& app) {
    if (app.icon)
        return AppIconView::image(*app.icon);
    return privacySymbolImage(PVM::symbol(app.id));
}

}  // namespace

PrivacyView::PrivacyView(PrivacyStore& store, const std::set<QString>& initiallyExpanded,
                         std::function<void()> onHistory, QWidget* parent)
    : ui::StageFrame(QStringLiteral("PrivacyView"), privacyViewText("nav.privacy"),
                     {.tints = {P::accentInfo}}, parent),
      store_(store),
      onHistory_(std::move(onHistory)) {
    // An empty set leaves the store's open apps as they are. This runs before the connection
    // below, so the store's signal cannot reach a half-built view.
    if (!initiallyExpanded.empty())
        store_.setExpanded(initiallyExpanded);
    // The last value tells whether the store is already done, since a new view can open over a
    // store whose removal ended earlier.
    placeParts({this, addHeaderSlot(), barArea(), privacyViewText("smart.scanAgain"),
                store_.phase().kind == PrivacyPhase::done});
    // refresh() dereferences alert_, so the alert has to exist before the call at the end of this
    // constructor.
    alert_ = new CloseAppAlert(this, [this](bool quit) { store_.answerClosePrompt(quit); });
    connect(&store_, &PrivacyStore::changed, this, &PrivacyView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        // contentKey() starts with a number and is never empty, so the cleared key cannot match
        // and the next refresh builds the content anew, whichever content is showing.
        shownContent_.clear();  // the failure card's words follow the disk-full flag
        refresh();
    });
    refresh();
}

PrivacyView::~PrivacyView() = default;

// rebuildHeader() uses the same test for the rescan pill, so both follow one rule.
bool PrivacyView::showsRescan() const {
    return PVM::showsScanAgain(store_);
}
void PrivacyView::scan() {
    store_.scan();
}
void PrivacyView::stop() {
    store_.stop();
}
void PrivacyView::dismissDone() {
    store_.dismissDone();
}
// The one place in this view that starts a removal; askToRemove() merely opens the question.
void PrivacyView::confirmed() {
    store_.remove();
}

// The store tells every kind of change through one signal, so this cannot know what changed and
// has to go through every part. The keys keep that cheap.
void PrivacyView::refresh() {
    const auto kind = store_.phase().kind;
    setBusy(kind == PrivacyPhase::scanning || kind == PrivacyPhase::removing);
    rebuildHeader();
    rebuildContent();
    rebuildFooter();
    const auto& prompt = store_.closePrompt();
    // A pending question passes its texts and nullopt says that none is open, so the alert follows
    // the store and an answered question needs no separate closing call here.
    alert_->sync(prompt ? std::optional<CloseAppAlert::Texts>(
                              {L::format(QStringLiteral("privacy.quitTitle"), prompt->name),
                               privacyViewText("privacy.quitMessage")})
                        : std::nullopt);
    // The line is passed as a function, so its text is worked out from the store when it is asked
    // for and not on every refresh.
    doneNotice()->setDone(
        kind == PrivacyPhase::done, PVM::cleanFinish(store_),
        [this] { return PVM::doneLine(store_); }, [this] { store_.dismissDone(); });
}

void PrivacyView::rebuildHeader() {
    const bool shown = store_.phase().kind != PrivacyPhase::done;
    const auto subtitle = PVM::subtitle(store_);
    const bool again = PVM::showsScanAgain(store_);
    // The "\x1f" stands in for a missing subtitle, so that none and an empty one give different
    // keys. A shown header with the pill and the subtitle "Ready" gives "11Ready".
    if (!takeHeaderKey(QString::number(shown) + QString::number(again) + subtitle.value_or("\x1f")))
        return;
    if (!shown) {
        showHeader(nullptr);
        return;
    }
    QList<QWidget*> actions;
    if (again)
        actions << rescanPill();
    showHeader(new ui::StageHeader(privacyViewText("nav.privacy"), subtitle, actions));
}

// Names what needs fresh widgets when it changes; a value left out is not redrawn by a key change.
// Checked options and open apps are not in the results key because setNodes() updates them in
// place; with them in it, each click would replace the tree under the pointer.
QString PrivacyView::contentKey() const {
    const PVM::Content c = PVM::content(store_);
    QString key = QString::number(int(c));
    switch (c) {
        case PVM::Content::scanning:
            key += PVM::scanningLabel(store_);
            break;
        case PVM::Content::results:
        case PVM::Content::staleResults:
            // Besides the tree, buildResults() varies only by the notice about an early stop, so
            // this flag is enough.
            key += QString::number(store_.stoppedEarly());
            break;
        case PVM::Content::failure:
            key += store_.phase().failure;
            break;
        case PVM::Content::done:
            // Built once per removal: the done state does not change under the user.
            key += QString::number(store_.removedCount()) + store_.interruption().value_or("-") +
                   QString::number(store_.skipped().size()) +
                   QString::number(store_.cleared().size());
            break;
        // The intro, empty and expired states are told apart by the number alone, so they stay as
        // built until the content changes or the key is cleared.
        default:
            break;
    }
    return key;
}

// Works on two levels: a new phase key starts a fresh slot through startPhase(), while a new
// content key only swaps what the slot holds. When neither changes, just the tree at the end is
// updated.
void PrivacyView::rebuildContent() {
    const int phaseKey = PVM::phaseKey(store_.phase());
    if (phaseKey != shownPhaseKey_) {
        shownPhaseKey_ = phaseKey;
        // The new slot must be filled even if the content key is the same as before; clearing the
        // shown key forces that.
        shownContent_.clear();
        list_ = nullptr;
        tree_ = nullptr;
        contentSlot_ = startPhase(contentArea(), phaseKey);
    }
    const QString key = contentKey();
    if (key != shownContent_) {
        shownContent_ = key;
        // Both pointers lead into widgets about to be replaced. buildResults() sets them again;
        // for other content they stay null, which tells the end of this method that there is no
        // tree to update.
        list_ = nullptr;
        tree_ = nullptr;
        QWidget* shown = nullptr;
        switch (PVM::content(store_)) {
            case PVM::Content::intro:
                shown = buildIntro();
                break;
            case PVM::Content::scanning: {
                auto* box = new QWidget;
                auto* v = new QVBoxLayout(box);
                v->setContentsMargins(0, 0, 0, 80);
                v->addWidget(
                    tovraLoader(PVM::scanningLabel(store_), ui::LoadingView::Size::regular), 1);
                shown = box;
                break;
            }
            case PVM::Content::results:
                shown = buildResults();
                break;
            case PVM::Content::staleResults: {
                // The same list as for fresh results goes into the stack, so list_ and tree_ are
                // set here too and the tree goes on following the store. The age is passed as a
                // function because it grows with the clock, not with a store change.
                QWidget* results = buildResults();
                shown = new StaleResultsStack([this] { return store_.resultsAge(); },
                                              privacyViewText("privacy.expiredDetail"),
                                              privacyViewText("smart.scanAgain"),
                                              [this] { store_.scan(); }, results);
                break;
            }
            case PVM::Content::empty:
                shown = ui::stageCentred(new ui::EmptyState(
                    privacyViewText("privacy.emptyTitle"), privacyViewText("privacy.emptyMessage"),
                    privacyViewText("smart.scanAgain"), [this] { store_.scan(); }));
                break;
            case PVM::Content::done:
                shown = buildDone();
                break;
            case PVM::Content::expired: {
                const RefusalCopy copy =
                    refusalCopy(store_.refusal(), privacyViewText("privacy.expiredDetail"));
                shown = ui::stageCentred(new ui::StaleState(
                    copy.title, copy.detail, privacyViewText("smart.scanAgain"),
                    [this] { store_.scan(); }, new ui::StaleClockMark));
                break;
            }
            case PVM::Content::failure:
                shown = buildFailure();
                break;
        }
        ui::replaceInSlot(contentSlot_, shown);
    }
    // list_ is set and cleared together with tree_, so this one test covers both.
    if (tree_) {
        tree_->setNodes(PVM::nodes(store_));
        const bool removing = store_.phase().kind == PrivacyPhase::removing;
        list_->setEnabled(!removing);
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(list_->graphicsEffect());
        // The effect itself records whether the list is dimmed, so further signals during a
        // removal do not install another one. Replacing it with nullptr makes Qt delete it, so no
        // pointer to it may be kept.
        if (removing && !fade) {
            fade = new QGraphicsOpacityEffect(list_);
            fade->setOpacity(0.75);
            list_->setGraphicsEffect(fade);
        } else if (!removing && fade) {
            list_->setGraphicsEffect(nullptr);
        }
    }
}

QWidget* PrivacyView::buildIntro() {
    auto* chips = new QWidget;
    auto* wrap = new ui::WrapLayout(8, chips);
    wrap->setContentsMargins(0, 0, 0, 0);
    wrap->addWidget(new ui::TagChip(privacyViewText("privacy.fact.never"), "key"_sym));
    wrap->addWidget(new ui::TagChip(privacyViewText("privacy.fact.trash"), "trash"_sym));
    wrap->addWidget(new ui::TagChip(privacyViewText("privacy.fact.open"), "macwindow"_sym));
    auto* intro = new ui::IntroState("hand.raised"_sym, privacyViewText("privacy.introTitle"),
                                     privacyViewText("privacy.introDetail"), chips);
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(intro, 1);
    return box;
}

// Serves fresh and stale results alike. The returned box has no parent yet, so the caller must
// place it; list_ and tree_ already point into it.
QWidget* PrivacyView::buildResults() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    if (store_.stoppedEarly())
        v->addWidget(
            new ui::NoticeBox(privacyViewText("smart.stopped"), ui::NoticeBox::Kind::info));
    tree_ = new ui::CheckGroupList(
        PVM::nodes(store_),
        ui::Binding<QSet<QString>>{[this] {
                                       // The store keeps a std::set and the tree wants a QSet, so
                                       // each direction copies. As the open apps live in the
                                       // store, they survive a rebuild of the tree.
                                       QSet<QString> ids;
                                       for (const QString& id : store_.expanded())
                                           ids.insert(id);
                                       return ids;
                                   },
                                   [this](QSet<QString> ids) {
                                       store_.setExpanded(
                                           std::set<QString>(ids.begin(), ids.end()));
                                   }},
        privacyViewText("clean.loading"), ui::CheckListStyle::stacked,
        [this](const ui::CheckNode& node) { PVM::toggle(store_, node.id); }, {}, {},
        [this](const ui::CheckNode& node) -> QImage {
            // A node whose id is no app's gets a null image.
            for (const auto& app : store_.apps())
                if (app.id == node.id)
                    return privacyAppIcon(app);
            return {};
        });
    tree_->setObjectName(QStringLiteral("privacy.tree"));
    tree_->setAccessibleName(privacyViewText("nav.privacy"));
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* pv = new QVBoxLayout(panel);
    pv->setContentsMargins(8, 8, 8, 8);
    pv->addWidget(tree_);
    v->addWidget(panel, 1);
    auto* never = new ui::AppLabel(privacyViewText("privacy.never"), ui::AppFont::caption(),
                                   P::textSecondary);
    never->setWordWrap(true);
    never->setContentsMargins(4, 0, 0, 0);
    v->addWidget(never);
    if (doneNotice() != nullptr)
        doneNotice()->keepClearOf(never);
    // The whole box and not just the tree, so a removal also dims and turns off the notice above
    // and the note below.
    list_ = box;
    return box;
}

// The shelf stays null when nothing was cleared, for instance when every trace was skipped.
QWidget* PrivacyView::buildDone() {
    QWidget* shelf = nullptr;
    if (!store_.cleared().empty()) {
        std::vector<ui::ShelfItem> items;
        for (const auto& app : store_.cleared())
            items.push_back(
                {app.id, privacyAppIcon(app), PVM::appTitle(app), PVM::shelfSubtitle(app)});
        shelf = new ui::GlassShelf(std::move(items), 6);
    }
    QList<QWidget*> actions;
    // Captures by reference, so it must not outlive this call; the action itself is moved into the
    // button.
    auto button = [&](const char* key, std::function<void()> action) {
        auto* b =
            new ui::SecondaryButton(privacyViewText(key), ui::ButtonSize::large, std::move(action));
        b->setAccessibleName(privacyViewText(key));
        actions << b;
    };
    // Nothing went to the Trash: the removal is for good, so no Trash is offered.
    if (onHistory_)
        button("history.view", onHistory_);
    // Kept in a local because the title's count and the list both need it: three entries give a
    // title with 3 above the same three.
    const auto left = PVM::leftEntries(store_);
    return doneSummary(
        {.value = PVM::doneValue(store_),
         .word = privacyViewText("privacy.doneWord"),
         .detail = PVM::doneDetail(store_),
         .top = shelf,
         .topAlignment = Qt::AlignHCenter,
         .stoppedLine = store_.interruption() ? std::optional<QString>(PVM::stoppedLine(store_))
                                              : std::nullopt,
         .leftTitle = L::format(QStringLiteral("clean.leftInPlace %lld"), qint64(left.size())),
         .left = left,
         .shortPath = [](const QString& path) { return abbreviateHomePath(path); },
         .actions = actions});
}

// Both texts depend on the disk state, which contentKey() leaves out; the constructor's
// EngineDiskSpace connection makes up for that.
QWidget* PrivacyView::buildFailure() {
    const auto& space = EngineDiskSpace::shared();
    auto* card = new ui::StateCard(ui::StateCard::Kind::error,
                                   PVM::failureTitle(store_.phase().failure, space),
                                   PVM::failureMessage(space),
                                   {ui::StateCard::Action(privacyViewText("smart.scanAgain"), true,
                                                          [this] { store_.scan(); })});
    return ui::stageCentred(card, 460);
}

void PrivacyView::rebuildFooter() {
    const PVM::Footer footer = PVM::footer(store_);
    const auto& phase = store_.phase();
    // Collects what the current bar shows, so a value added to a bar below must be added here too,
    // or it would go stale.
    QString details = QString::number(int(footer));
    switch (footer) {
        case PVM::Footer::scanning:
            // The dash only marks "no current app" in the key; the bar shows the looking text
            // then.
            details += store_.currentApp().value_or("-");
            break;
        case PVM::Footer::results:
            details += QString::number(store_.selectedTraces()) +
                       QString::number(store_.selectedApps().size()) +
                       QString::number(store_.canRemove());
            break;
        case PVM::Footer::removing:
            // QString::number() gives six significant digits, so 0.3333333 and 0.3333334 both read
            // 0.333333 and, with the same label, cause no new bar.
            details += PVM::removingLabel(store_) + QString::number(store_.progress());
            break;
        default:
            break;
    }
    // A new bar fades in with a new phase only: results that go stale lose theirs in place.
    if (!takeFooter(QString::number(int(phase.kind)) + phase.failure, details))
        return;
    switch (footer) {
        case PVM::Footer::none:
            clearFooter();
            break;
        case PVM::Footer::idle:
            showIdleFooter(new ui::AppLabel(privacyViewText("privacy.looksIn"), ui::AppFont::body(),
                                            P::textSecondary));
            break;
        case PVM::Footer::scanning:
            showScanningFooter(store_.currentApp().value_or(privacyViewText("smart.looking")));
            break;
        case PVM::Footer::results:
            showResultsFooter(
                L::format(QStringLiteral("privacy.items %lld"), store_.selectedTraces()),
                {L::format(QStringLiteral("slim.apps %lld"), qint64(store_.selectedApps().size()))},
                {deleteButton(privacyViewText("privacy.remove"), store_.canRemove(),
                              [this] { askToRemove(); })});
            break;
        case PVM::Footer::removing:
            showRunningFooter(PVM::removingLabel(store_), store_.progress());
            break;
    }
}

// Tests again although the button was built with the same condition, because this method is public
// and can be called without the button.
void PrivacyView::askToRemove() {
    if (store_.canRemove())
        askToConfirm(PVM::confirmContent(store_));
}

QMessageBox* PrivacyView::closeAlert() const {
    return alert_->box();
}

}  // namespace tovra::kit
