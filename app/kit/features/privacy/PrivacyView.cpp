#include "app/kit/features/privacy/PrivacyView.h"

#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/privacy/PrivacyScreenModel.h"
#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/shared/CloseAppAlert.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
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
namespace PSM = PrivacyScreen;
using ui::operator""_sym;
using PrivacyPhase = PrivacyStore::Phase;

namespace {

QString privacyViewText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QWidget* privacySlot(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void privacyReplace(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a click may still be running inside it), gone later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
}

// A state centred in the content area, kept clear of the bottom bar's room.
QWidget* privacyCentred(QWidget* content, int maxWidth = 0) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 80);
    if (maxWidth > 0) {
        // A fixed width lets wrapped text take the height it needs.
        content->setFixedWidth(maxWidth);
        if (content->hasHeightForWidth())
            content->setFixedHeight(content->heightForWidth(maxWidth));
    }
    v->addStretch(1);
    v->addWidget(content, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}

// A symbol drawn as a picture, for rows whose app has no icon of its own.
QImage privacySymbolImage(const QString& symbol) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    ui::AppSymbols::paint(p, QRectF(8, 8, 48, 48), symbol, P::textSecondary.resolve(nullptr));
    return image;
}

QImage privacyAppIcon(const PrivacyStore::App& app) {
    if (app.icon)
        return AppIconView::image(*app.icon);
    return privacySymbolImage(PSM::symbol(app.id));
}

}  // namespace

PrivacyView::PrivacyView(PrivacyStore& store, const std::set<QString>& initiallyExpanded,
                         std::function<void()> onHistory, QWidget* parent)
    : QWidget(parent), store_(store), onHistory_(std::move(onHistory)) {
    setObjectName(QStringLiteral("PrivacyView"));
    setAccessibleName(privacyViewText("nav.privacy"));
    if (!initiallyExpanded.empty())
        store_.setExpanded(initiallyExpanded);
    backdrop_ = new ui::AuroraBackdrop({P::accentInfo}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = privacySlot(this);
    contentArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    outer->addWidget(headerSlot_);
    outer->addWidget(contentArea_, 1);
    outer->addWidget(footerArea_);

    auto* again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(again, &QShortcut::activated, this, [this] {
        if (PSM::showsScanAgain(store_))
            store_.scan();
    });
    notice_ = new DoneNotice(this, store_.phase().kind == PrivacyPhase::done);
    alert_ = new CloseAppAlert(this, [this](bool quit) { store_.answerClosePrompt(quit); });
    connect(&store_, &PrivacyStore::changed, this, &PrivacyView::refresh);
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, [this] {
        shownContent_.clear();  // the failure card's words follow the disk-full flag
        refresh();
    });
    refresh();
}

PrivacyView::~PrivacyView() = default;

void PrivacyView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

void PrivacyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

void PrivacyView::refresh() {
    const auto kind = store_.phase().kind;
    backdrop_->setEnergy(kind == PrivacyPhase::scanning || kind == PrivacyPhase::removing ? 1 : 0);
    rebuildHeader();
    rebuildContent();
    rebuildFooter();
    const auto& prompt = store_.closePrompt();
    alert_->sync(prompt ? std::optional<CloseAppAlert::Texts>(
                              {L::format(QStringLiteral("privacy.quitTitle"), prompt->name),
                               privacyViewText("privacy.quitMessage")})
                        : std::nullopt);
    notice_->setDone(
        kind == PrivacyPhase::done, PSM::cleanFinish(store_),
        [this] { return PSM::doneLine(store_); }, [this] { store_.dismissDone(); });
}

void PrivacyView::rebuildHeader() {
    const bool shown = store_.phase().kind != PrivacyPhase::done;
    const auto subtitle = PSM::subtitle(store_);
    const bool again = PSM::showsScanAgain(store_);
    const QString key = QString::number(shown) + QString::number(again) + subtitle.value_or("\x1f");
    headerSlot_->setVisible(shown);
    if (key == headerKey_)
        return;
    headerKey_ = key;
    QList<QWidget*> actions;
    if (again) {
        auto* pill =
            new ui::GlassPillButton(privacyViewText("smart.scanAgain"), "arrow.clockwise"_sym,
                                    false, [this] { store_.scan(); });
        pill->setAccessibleName(privacyViewText("smart.scanAgain"));
        actions << pill;
    }
    privacyReplace(headerSlot_,
                   new ui::StageHeader(privacyViewText("nav.privacy"), subtitle, actions));
}

QString PrivacyView::contentKey() const {
    const PSM::Content c = PSM::content(store_);
    QString key = QString::number(int(c));
    switch (c) {
        case PSM::Content::scanning:
            key += PSM::scanningLabel(store_);
            break;
        case PSM::Content::results:
        case PSM::Content::staleResults:
            key += QString::number(store_.stoppedEarly());
            break;
        case PSM::Content::failure:
            key += store_.phase().failure;
            break;
        case PSM::Content::done:
            // Built once per removal: the done state does not change under the user.
            key += QString::number(store_.removedCount()) + store_.interruption().value_or("-") +
                   QString::number(store_.skipped().size()) +
                   QString::number(store_.cleared().size());
            break;
        default:
            break;
    }
    return key;
}

void PrivacyView::rebuildContent() {
    const int phaseKey = PSM::phaseKey(store_.phase());
    if (phaseKey != shownPhaseKey_) {
        shownPhaseKey_ = phaseKey;
        shownContent_.clear();
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        contentSlot_ = privacySlot(holder);
        column->addWidget(contentSlot_);
        list_ = nullptr;
        tree_ = nullptr;
        contentArea_->setPhase(phaseKey, holder);
    }
    const QString key = contentKey();
    if (key != shownContent_) {
        shownContent_ = key;
        list_ = nullptr;
        tree_ = nullptr;
        QWidget* shown = nullptr;
        switch (PSM::content(store_)) {
            case PSM::Content::intro:
                shown = buildIntro();
                break;
            case PSM::Content::scanning: {
                auto* box = new QWidget;
                auto* v = new QVBoxLayout(box);
                v->setContentsMargins(0, 0, 0, 80);
                v->addWidget(
                    tovraLoader(PSM::scanningLabel(store_), ui::LoadingView::Size::regular), 1);
                shown = box;
                break;
            }
            case PSM::Content::results:
                shown = buildResults();
                break;
            case PSM::Content::staleResults: {
                QWidget* results = buildResults();
                shown = new StaleResultsStack([this] { return store_.resultsAge(); },
                                              privacyViewText("privacy.expiredDetail"),
                                              privacyViewText("smart.scanAgain"),
                                              [this] { store_.scan(); }, results);
                break;
            }
            case PSM::Content::empty:
                shown = privacyCentred(new ui::EmptyState(
                    privacyViewText("privacy.emptyTitle"), privacyViewText("privacy.emptyMessage"),
                    privacyViewText("smart.scanAgain"), [this] { store_.scan(); }));
                break;
            case PSM::Content::done:
                shown = buildDone();
                break;
            case PSM::Content::expired:
                shown = privacyCentred(new ui::StaleState(
                    privacyViewText("smart.expired"), privacyViewText("privacy.expiredDetail"),
                    privacyViewText("smart.scanAgain"), [this] { store_.scan(); },
                    new ui::StaleClockMark));
                break;
            case PSM::Content::failure:
                shown = buildFailure();
                break;
        }
        privacyReplace(contentSlot_, shown);
    }
    if (tree_) {
        tree_->setNodes(PSM::nodes(store_));
        const bool removing = store_.phase().kind == PrivacyPhase::removing;
        list_->setEnabled(!removing);
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(list_->graphicsEffect());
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

QWidget* PrivacyView::buildResults() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    if (store_.stoppedEarly())
        v->addWidget(
            new ui::NoticeBox(privacyViewText("smart.stopped"), ui::NoticeBox::Kind::info));
    tree_ = new ui::CheckGroupList(
        PSM::nodes(store_),
        ui::Binding<QSet<QString>>{[this] {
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
        [this](const ui::CheckNode& node) { PSM::toggle(store_, node.id); }, {}, {},
        [this](const ui::CheckNode& node) -> QImage {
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
    list_ = box;
    return box;
}

QWidget* PrivacyView::buildDone() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (!store_.cleared().empty()) {
        std::vector<ui::ShelfItem> items;
        for (const auto& app : store_.cleared())
            items.push_back(
                {app.id, privacyAppIcon(app), PSM::appTitle(app), PSM::shelfSubtitle(app)});
        v->addWidget(new ui::GlassShelf(std::move(items), 6), 0, Qt::AlignHCenter);
    }
    if (store_.interruption()) {
        auto* stopped = new ui::NoticeBox(PSM::stoppedLine(store_), ui::NoticeBox::Kind::warning);
        v->addWidget(new ui::CappedWidth(stopped, 520));
    }
    const auto left = PSM::leftEntries(store_);
    if (!left.isEmpty()) {
        auto* card = new SkippedCard(
            L::format(QStringLiteral("clean.leftInPlace %lld"), qint64(left.size())), left,
            [](const QString& path) { return abbreviateHomePath(path); }, std::nullopt);
        v->addWidget(new ui::CappedWidth(card, 520));
    }
    QList<QWidget*> actions;
    auto button = [&](const char* key, std::function<void()> action) {
        auto* b =
            new ui::SecondaryButton(privacyViewText(key), ui::ButtonSize::large, std::move(action));
        b->setAccessibleName(privacyViewText(key));
        actions << b;
        return b;
    };
    if (onHistory_)
        button("history.view", onHistory_);
    if (!store_.cleared().empty())
        button("uninstall.openTrash", [this] { openTrash(); });
    button("smart.doneButton", [this] {
        store_.dismissDone();
    })->setShortcut(QKeySequence(Qt::Key_Return));
    return ui::DoneSummary::valueForm(PSM::doneValue(store_), privacyViewText("privacy.doneWord"),
                                      PSM::doneDetail(store_), content, actions);
}

QWidget* PrivacyView::buildFailure() {
    const auto& space = EngineDiskSpace::shared();
    auto* card = new ui::StateCard(ui::StateCard::Kind::error,
                                   PSM::failureTitle(store_.phase().failure, space),
                                   PSM::failureMessage(space),
                                   {ui::StateCard::Action(privacyViewText("smart.scanAgain"), true,
                                                          [this] { store_.scan(); })});
    return privacyCentred(card, 460);
}

void PrivacyView::rebuildFooter() {
    const PSM::Footer footer = PSM::footer(store_);
    const auto& phase = store_.phase();
    const QString phaseKey = QString::number(int(phase.kind)) + phase.failure;
    if (phaseKey != shownFooterPhase_) {
        shownFooterPhase_ = phaseKey;
        shownFooter_.clear();
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        footerSlot_ = privacySlot(holder);
        column->addWidget(footerSlot_);
        footerArea_->setPhase(phaseKey, holder);
    }
    QString key = QString::number(int(footer));
    switch (footer) {
        case PSM::Footer::scanning:
            key += store_.currentApp().value_or("-");
            break;
        case PSM::Footer::results:
            key += QString::number(store_.selectedTraces()) +
                   QString::number(store_.selectedApps().size()) +
                   QString::number(store_.canRemove());
            break;
        case PSM::Footer::removing:
            key += PSM::removingLabel(store_) + QString::number(store_.progress());
            break;
        default:
            break;
    }
    if (key == shownFooter_)
        return;
    shownFooter_ = key;
    QWidget* shown = nullptr;
    switch (footer) {
        case PSM::Footer::none:
            break;
        case PSM::Footer::idle: {
            auto* looks = new ui::AppLabel(privacyViewText("privacy.looksIn"), ui::AppFont::body(),
                                           P::textSecondary);
            auto* scan = new ui::ConfirmButton(privacyViewText("smart.scan"), false,
                                               ui::ButtonSize::large, [this] { store_.scan(); });
            scan->setAccessibleName(privacyViewText("smart.scan"));
            scan->setShortcut(QKeySequence(Qt::Key_Return));
            shown = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, looks, {scan});
            break;
        }
        case PSM::Footer::scanning: {
            auto* stop = new ui::SecondaryButton(privacyViewText("smart.stop"),
                                                 ui::ButtonSize::large, [this] { store_.stop(); });
            stop->setAccessibleName(privacyViewText("smart.stop"));
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            shown = new ui::BottomActionBar(
                ui::BottomActionBar::unlimited, false,
                new ui::BarLoader(store_.currentApp().value_or(privacyViewText("smart.looking")),
                                  std::nullopt),
                {stop});
            break;
        }
        case PSM::Footer::results: {
            auto* summary = new ui::ActionBarSummary(
                L::format(QStringLiteral("privacy.items %lld"), store_.selectedTraces()),
                {L::format(QStringLiteral("slim.apps %lld"),
                           qint64(store_.selectedApps().size()))});
            auto* remove =
                new ui::DangerButton(privacyViewText("privacy.remove"), ui::ButtonSize::large,
                                     ui::AlreadyConfirmed{}, [this] { askToRemove(); });
            remove->setAccessibleName(privacyViewText("privacy.remove"));
            remove->setEnabled(store_.canRemove());
            remove->setShortcut(QKeySequence(Qt::Key_Return));
            shown =
                new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, summary, {remove});
            break;
        }
        case PSM::Footer::removing:
            shown = new ui::BottomActionBar(
                ui::BottomActionBar::unlimited, false,
                new ui::BarLoader(PSM::removingLabel(store_), store_.progress()), {});
            break;
    }
    privacyReplace(footerSlot_, shown);
}

void PrivacyView::askToRemove() {
    if (!store_.canRemove())
        return;
    if (confirm_)
        confirm_->deleteLater();
    confirm_ =
        new ui::AppConfirmDialog(this, PSM::confirmContent(store_), [this] { store_.remove(); });
    confirm_->setPresented(true);
}

bool PrivacyView::isConfirming() const {
    return confirm_ && confirm_->isPresented();
}

QWidget* PrivacyView::confirmSheet() const {
    return isConfirming() ? confirm_->sheet() : nullptr;
}

QMessageBox* PrivacyView::closeAlert() const {
    return alert_->box();
}

void PrivacyView::openTrash() {
    QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///")));
}

}  // namespace tovra::kit
