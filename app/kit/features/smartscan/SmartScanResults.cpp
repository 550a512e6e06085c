/*
 * Shows the results of a finished scan as a page with a headline amount, a disk bar, notice cards
 * and a switch row per part, together with a separate action bar that starts the cleaning. Both
 * widgets read everything from the shared store and send user actions back to it or to the
 * callbacks they were given. A refresh first compares a text key with the last one shown: a
 * changed key throws the old widgets away and builds new ones. On the page, figures are then
 * written into the widgets that stand. Whoever owns these widgets has to call refresh when the
 * store changes, since nothing here subscribes to it.
 */
#include "app/kit/features/smartscan/SmartScanResults.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/smartscan/SmartScanScreenModel.h"
#include "app/kit/features/smartscan/UpdatesSummary.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace SSM = SmartScanScreenModel;
namespace P = ui::AppPalette;
using Part = SmartScanStore::Part;

namespace {

QString txt(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// Empties a layout whose items are widgets. Widgets go through deleteLater because a rebuild can
// be started from a signal of one of them, and deleting it at once would pull it away under its
// own handler. The layout item is not owned by the widget and is deleted here. Until the event
// loop runs, the old widgets still exist as children of their parent.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

class Hairline final : public QWidget {
  public:
    Hairline() { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect().adjusted(12, 0, -12, 0), P::strokeHairline.resolve(this));
    }
};

// Opens the preferences anew on each call, so the answer follows what is stored at that moment. An
// empty result is passed on as it is to the choice of notices.
std::optional<qint64> recentUpdates(const Clock& clock) {
    auto defaults = AppPreferences::defaults();
    return UpdatesSummary::recentCount(*defaults, clock.now());
}

}  // namespace

// The store is held by reference and has to outlive the page. The callbacks may be empty: without
// onReview the link under an opened part is left out, and whether the other two are set is handed
// to the choice of notices.
SmartScanResults::SmartScanResults(SmartScanStore& store,
                                   std::function<void(SmartScanStore::Part)> onReview,
                                   std::function<void()> onUpdates, std::function<void()> onPrivacy,
                                   QWidget* parent)
    : QWidget(parent),
      store_(store),
      onReview_(std::move(onReview)),
      onUpdates_(std::move(onUpdates)),
      onPrivacy_(std::move(onPrivacy)) {
    setObjectName(QStringLiteral("SmartScanResults"));
    // The column must be installed before refresh runs, because rebuild fetches it back through
    // layout() and casts it to QVBoxLayout.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 0);
    column->setSpacing(16);
    auto* rescan = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescan, &QShortcut::activated, this, [this] {
        // With stale results the shortcut does nothing, just as the header then has no scan
        // button; the scan is offered by the stack that covers the stale body instead.
        if (!SSM::isStale(store_))
            store_.scan();
    });
    refresh();
}

// Sums up what decides which widgets exist, as opposed to the figures inside them: staleness, the
// kinds of notice, the opened part, and for each part its failure, hand-off and row count. A
// choice that adds or removes widgets has to be reflected here, or refresh will not rebuild for
// it.
QString SmartScanResults::shapeKey() const {
    QString key = QString::number(SSM::isStale(store_)) + u'|';
    for (auto n : SSM::notices(store_, EngineDiskSpace::shared().full(),
                               recentUpdates(store_.clock()), bool(onUpdates_), bool(onPrivacy_)))
        key += QString::number(int(n));
    key += u'|' + (open_ ? SmartScanStore::rawValue(*open_) : QString());
    // A part that has not failed, is not handed off and has 12 rows adds "0012,". The comma keeps
    // one part's row count from running into the next part's flags. Rows that change while their
    // number stays the same leave the key alone and reach the tree through setNodes in refresh.
    for (Part p : SmartScanStore::allParts)
        key += QString::number(store_.part(p).failed) +
               QString::number(store_.handedOff().count(p)) +
               QString::number(store_.rows(p).size()) + u',';
    return key;
}

// Runs in two stages: rebuild if the key differs or no body exists yet, then write the current
// figures. The second stage also runs straight after a rebuild, which is why rebuild may create
// the share bar and its caption empty.
void SmartScanResults::refresh() {
    const QString key = shapeKey();
    if (key != shownKey_ || !body_) {
        shownKey_ = key;
        rebuild();
    }
    // The figures change in place, so a tick keeps the list where it was.
    if (amount_)
        amount_->setText(ui::SizeText::format(store_.totalBytes()));
    // Each segment is the sum of the ticked rows of one part, so ticked rows of 300 and 200 bytes
    // give a segment of 500. A switched-off part still gets its segment, with the active flag
    // telling the difference.
    if (share_) {
        QList<ui::ShareBar::Segment> segments;
        for (Part p : {Part::clean, Part::installers, Part::projects}) {
            qint64 ticked = 0;
            for (const auto& r : store_.selectedRows(p))
                ticked += r.bytes;
            segments.append(
                {SmartScanStore::rawValue(p), SSM::tint(p), double(ticked), store_.isActive(p)});
        }
        const auto bar = CleanScreenModel::diskAfterBar(SSM::spaceNow(store_), segments);
        share_->setSegments(bar.segments, bar.total);
    }
    if (diskAfter_) {
        const auto pct = SSM::diskAfterPercent(store_);
        diskAfter_->setText(pct ? L::format(QStringLiteral("clean.diskAfter"), *pct) : QString());
    }
    for (auto& [p, row] : rows_) {
        if (!row)
            continue;
        row->setValue(SSM::partValue(store_, p));
        row->setNote(SSM::partNote(store_, p, EngineDiskSpace::shared().full()));
        row->setOn(store_.isActive(p));
    }
    // The tree exists only while a part with rows is open. New nodes can change the number of
    // lines, so the height is fitted again after them.
    if (tree_ && open_) {
        tree_->setNodes(SSM::nodes(store_, *open_, QDir::homePath()));
        fitTree();
    }
}

// The tree scrolls by itself past ten lines; below that it is as tall as its lines, so the
// page scrolls instead.
void SmartScanResults::fitTree() {
    // The line count is held between 1 and 10, at 50 pixels a line plus 8: no lines give 58, 3
    // lines give 158, and 25 lines give 508.
    const auto lines = std::min<std::size_t>(std::max<std::size_t>(tree_->lineCount(), 1), 10);
    tree_->setMinimumHeight(int(lines) * 50 + 8);
}

// The opened part is in the shape key, so a different part makes refresh rebuild the page, while
// setting the same part again only updates figures.
void SmartScanResults::setOpen(std::optional<Part> part) {
    open_ = part;
    refresh();
}

// A node is either a group heading or a single row, and both arrive here by id. Group ids are
// looked up first and toggle all the rows listed under them; any other id is taken as a row id.
// Only the store is changed, and the ticks on screen follow at the next refresh.
void SmartScanResults::toggleNode(const QString& nodeID) {
    if (!open_)
        return;
    const auto groups = SSM::groupIDs(store_, *open_);
    if (auto it = groups.find(nodeID); it != groups.end()) {
        store_.toggleGroup(*open_, it->second);
    } else {
        store_.toggle(*open_, nodeID.toStdString());
    }
}

// Replaces the header and the body, and points the members at the new widgets. The scroll offset
// is read first, while the old view can still be found.
void SmartScanResults::rebuild() {
    int scroll = 0;
    if (auto* old = findChild<ui::AppScrollView*>())
        scroll = old->verticalScrollBar()->value();
    clearLayout(layout());
    // These pointers lead to widgets now waiting for deletion. The tree has to be reset explicitly
    // because buildOpened assigns it only for a part that has rows; otherwise refresh would go on
    // writing to the old one.
    rows_.clear();
    tree_ = nullptr;
    auto* column = static_cast<QVBoxLayout*>(layout());

    const bool stale = SSM::isStale(store_);
    QList<QWidget*> actions;
    if (!stale) {
        auto* again =
            new ui::GlassPillButton(txt("smart.scanAgain"), QStringLiteral("arrow.clockwise"),
                                    false, [this] { store_.scan(); });
        again->setAccessibleName(txt("smart.scanAgain"));
        actions << again;
    }
    // The age is added only if a scan time is known; without one the subtitle is the plain
    // completion text.
    const QString subtitle =
        store_.scannedAt() ? StaleCopy::subtitle(txt("clean.scanComplete"), store_.resultsAge())
                           : txt("clean.scanComplete");
    column->addWidget(new ui::StageHeader(txt("nav.smartScan"), subtitle, actions));

    // Created without a parent: it is placed at the end of this method, either directly in the
    // column or inside the stale stack, depending on the age of the results.
    body_ = new QWidget;
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);

    // The amount that can go, and the disk share after it.
    auto* summary = new QWidget;
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QFont big = ui::AppFont::sizeNumber();
    big.setLetterSpacing(QFont::AbsoluteSpacing, -1.5);
    amount_ = new ui::AppLabel(ui::SizeText::format(store_.totalBytes()), big, P::textPrimary);
    amount_->setObjectName(QStringLiteral("smartScan.amount"));
    row->addWidget(amount_, 0, Qt::AlignBottom);
    row->addWidget(new ui::AppLabel(txt("smart.canGo"), big, P::textSecondary), 0, Qt::AlignBottom);
    row->addStretch(1);
    auto* shareBox = new QWidget;
    shareBox->setMaximumWidth(320);
    shareBox->setMinimumWidth(200);
    auto* shareColumn = new QVBoxLayout(shareBox);
    shareColumn->setContentsMargins(0, 0, 0, 0);
    shareColumn->setSpacing(8);
    // Left without segments on purpose, as is the caption below it; refresh fills both right after
    // the rebuild.
    share_ = new ui::ShareBar({}, 10, std::nullopt);
    shareColumn->addWidget(share_);
    diskAfter_ = new ui::AppLabel(QString(), ui::AppFont::caption(), P::textSecondary);
    diskAfter_->setAlignment(Qt::AlignRight);
    diskAfter_->setVisible(SSM::diskAfterPercent(store_).has_value());
    shareColumn->addWidget(diskAfter_);
    row->addWidget(shareBox, 0, Qt::AlignBottom);
    body->addWidget(summary);

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 104);
    stack->setSpacing(12);
    if (QWidget* n = buildNotices())
        stack->addWidget(n);
    stack->addWidget(buildList());
    stack->addStretch(1);
    auto* scrollView = new ui::AppScrollView(16, content);
    body->addWidget(scrollView, 1);

    // Stale results stay on the page but are wrapped together with a message and a scan action.
    // The age is passed as a function, so the stack can ask for the current value instead of
    // keeping the one from this moment.
    if (stale) {
        column->addWidget(new StaleResultsStack([this] { return store_.resultsAge(); },
                                                txt("clean.expiredDetail"), txt("smart.scanAgain"),
                                                [this] { store_.scan(); }, body_),
                          1);
    } else {
        column->addWidget(body_, 1);
    }
    scrollView->verticalScrollBar()->setValue(scroll);
}

// Builds one card per notice in the order the screen model lists them, or returns null when there
// are none so that the caller adds no empty box and no extra spacing. The arguments must match
// those in shapeKey, since that key is what notices a change in this list.
QWidget* SmartScanResults::buildNotices() {
    const auto list =
        SSM::notices(store_, EngineDiskSpace::shared().full(), recentUpdates(store_.clock()),
                     bool(onUpdates_), bool(onPrivacy_));
    if (list.empty())
        return nullptr;
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    using K = ui::StateCard::Kind;
    for (SSM::Notice n : list) {
        switch (n) {
            case SSM::Notice::diskFull:
                v->addWidget(new ui::StateCard(K::error, txt("engine.diskFull.title"),
                                               txt("engine.diskFull.message"),
                                               {ui::StateCard::Action(txt("smart.scanAgain"), true,
                                                                      [this] { store_.scan(); })}));
                break;
            case SSM::Notice::stopped:
                v->addWidget(new ui::NoticeBox(txt("smart.stopped"), ui::NoticeBox::Kind::info));
                break;
            case SSM::Notice::fullDiskAccess:
                v->addWidget(new ui::StateCard(
                    K::permission, txt("clean.fda"), txt("clean.fdaDetail"),
                    {ui::StateCard::Action(txt("clean.fdaOpen"), false,
                                           [] { FullDiskAccessGuide::shared().open(); })}));
                break;
            case SSM::Notice::updates:
                v->addWidget(new ui::StateCard(
                    K::info,
                    L::format(QStringLiteral("updates.smartCard %lld"),
                              recentUpdates(store_.clock()).value_or(0)),
                    txt("updates.intro"),
                    {ui::StateCard::Action(txt("updates.review"), false, onUpdates_)}));
                break;
            case SSM::Notice::privacy:
                v->addWidget(new ui::StateCard(
                    K::info,
                    L::format(QStringLiteral("privacy.smartCard %lld"),
                              store_.privacyTraces().apps),
                    txt("privacy.smartCardDetail"),
                    {ui::StateCard::Action(txt("updates.review"), false, onPrivacy_)}));
                break;
            case SSM::Notice::admin:
                // If there is a reason why administrator rights cannot be had, the card gives that
                // reason and has no button, and the break leaves the switch before the normal
                // card. Otherwise the card offers to include the system items, with a different
                // text after the user has declined.
                if (const QString why = AdminPrompt::unavailableText(store_.noSudo());
                    !why.isEmpty()) {
                    v->addWidget(
                        new ui::StateCard(K::permission, txt("admin.systemLocked"), why, {}));
                    break;
                }
                v->addWidget(new ui::StateCard(
                    K::permission, txt("admin.systemLocked"),
                    store_.adminDeclined() ? AdminPrompt::withWhyDeclined(txt("smart.adminSkipped"))
                                           : txt("smart.adminDetail"),
                    {ui::StateCard::Action(txt("admin.include"), false,
                                           [this] { store_.includeSystemItems(); })}));
                break;
        }
    }
    return box;
}

// Moves the keyboard focus into the first row of the part map. The zero timer delays this until
// control is back in the event loop, and the rows are looked up only then, so a rebuild in between
// does not leave it with an old row. With no rows, or nothing in the row to take the focus, it
// stays where it was.
void SmartScanResults::focusReview() {
    QTimer::singleShot(0, this, [this] {
        if (rows_.empty() || rows_.begin()->second == nullptr)
            return;
        if (QWidget* first = ui::AppShell::focusReplacement(rows_.begin()->second, {}))
            first->setFocus(Qt::OtherFocusReason);
    });
}

// Builds one card with a switch row for each part and, directly under the opened one, its indented
// contents. The rows are also stored in rows_, where refresh finds them to update their figures in
// place.
QWidget* SmartScanResults::buildList() {
    auto* card = new ui::SurfaceBox(ui::Surface::glassy(16));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(0);
    int index = 0;
    for (Part p : SmartScanStore::allParts) {
        // The separator goes before each row except the first, so three rows get two lines and
        // none hangs at the top or bottom.
        if (index++ > 0)
            v->addWidget(new Hairline);
        const QString title = SSM::title(p);
        auto* row = new ui::SwitchRow(
            title, SSM::partNote(store_, p, EngineDiskSpace::shared().full()),
            SSM::partValue(store_, p), SSM::symbol(p), SSM::tint(p), store_.isActive(p),
            L::format(QStringLiteral("clean.include"), title), SSM::partSwitchEnabled(store_, p),
            std::nullopt, L::format(QStringLiteral("clean.reviewKind"), title), open_ == p,
            [this, p] {
                // Pressing the opened part closes it; pressing another opens that one and closes
                // the former in the same step, since there is only one open_ value.
                open_ = open_ == p ? std::nullopt : std::optional<Part>(p);
                // Rebuilt after the click has been handled: the row that was pressed goes away.
                QMetaObject::invokeMethod(
                    this, [this] { refresh(); }, Qt::QueuedConnection);
            });
        row->setObjectName(QStringLiteral("smartScan.part.") + SmartScanStore::rawValue(p));
        // The switch changes only the store. Its effect on the totals, the share bar and the other
        // figures appears when the page is next refreshed.
        connect(row, &ui::SwitchRow::toggled, this,
                [this, p](bool on) { store_.setEnabled(p, on); });
        rows_[p] = row;
        v->addWidget(row);
        if (open_ == p) {
            auto* opened = buildOpened(p);
            auto* inset = new QWidget;
            auto* h = new QHBoxLayout(inset);
            h->setContentsMargins(48, 0, 8, 8);
            h->addWidget(opened);
            v->addWidget(inset);
        }
    }
    return card;
}

// Builds what an opened part shows: its tree if it has rows, then at most one button. A failed
// part gets a retry button, even when it also has rows; otherwise the review link appears if there
// is a callback and the part has not been handed off.
QWidget* SmartScanResults::buildOpened(Part p) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (!store_.rows(p).empty()) {
        // The set of expanded groups belongs to this page and not to the tree, so it is still
        // there when a rebuild creates a new tree.
        tree_ = new ui::CheckGroupList(SSM::nodes(store_, p, QDir::homePath()),
                                       ui::Binding<QSet<QString>>::to(expanded_),
                                       txt("clean.loading"), ui::CheckListStyle::stacked,
                                       [this](const ui::CheckNode& node) { toggleNode(node.id); });
        tree_->setObjectName(QStringLiteral("smartScan.tree"));
        tree_->setAccessibleName(SSM::title(p));
        // The same sum as in fitTree, which sets the height again during refresh; a change to the
        // line height or the limit has to be made in both places.
        const auto lines = std::min<std::size_t>(std::max<std::size_t>(tree_->lineCount(), 1), 10);
        tree_->setMinimumHeight(int(lines) * 50 + 8);
        if (!store_.isActive(p)) {
            auto* fade = new QGraphicsOpacityEffect(tree_);
            fade->setOpacity(0.6);
            tree_->setGraphicsEffect(fade);
        }
        v->addWidget(tree_);
    }
    const QString title = SSM::title(p);
    if (store_.part(p).failed) {
        v->addWidget(
            new ui::SecondaryButton(L::format(QStringLiteral("smart.retryPart"), title),
                                    ui::ButtonSize::regular, [this, p] { store_.retry(p); }),
            0, Qt::AlignLeft);
    } else if (onReview_ && !store_.handedOff().count(p)) {
        // The hand-off is recorded before the callback runs, so a callback that refreshes this
        // page already finds the part marked. The mark is part of the shape key, and the rebuild
        // it causes removes this link.
        auto* link = new ui::PlainButton(Qt::Horizontal, [this, p] {
            store_.handOff(p);
            onReview_(p);
        });
        QFont semi = ui::AppFont::caption();
        semi.setWeight(QFont::DemiBold);
        const QString text = L::format(QStringLiteral("smart.openIn"), title);
        link->addToFace(new ui::AppLabel(text + QStringLiteral(" \u2197"), semi, P::textSecondary));
        link->setAccessibleName(text);
        v->addWidget(link, 0, Qt::AlignLeft);
    }
    return box;
}

// ---- the bar --------------------------------------------------------------------------------

SmartScanResultsBar::SmartScanResultsBar(SmartScanStore& store, std::function<void()> onClean,
                                         QWidget* parent)
    : QWidget(parent), store_(store), onClean_(std::move(onClean)) {
    // The layout attaches itself to the bar through its parent argument. It has to exist before
    // the first refresh, which clears and fills it through layout().
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    refresh();
}

// Builds the whole bar anew, but only if its texts or button flags have changed, so repeated calls
// with the same state leave the button and its keyboard focus alone. The two flags end the key: a
// danger button that is disabled gives "10".
void SmartScanResultsBar::refresh() {
    const SSM::BarState b = SSM::bar(store_);
    const QString key = b.title + u'|' + b.detail + u'|' + b.buttonTitle +
                        QString::number(b.danger) + QString::number(b.buttonEnabled);
    if (key == shownKey_)
        return;
    shownKey_ = key;
    clearLayout(layout());
    QWidget* leading = nullptr;
    if (b.summary == SSM::BarState::Summary::nothing)
        leading = new ui::AppLabel(b.title, ui::AppFont::body(), P::textSecondary);
    else
        leading = new ui::ActionBarSummary(b.title, {b.detail});
    // The two buttons take different routes: the danger button hands over to the onClean callback,
    // while the confirm button starts the cleaning in the store directly.
    if (b.danger)
        button_ = new ui::DangerButton(b.buttonTitle, ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                       onClean_);
    else
        button_ = new ui::ConfirmButton(b.buttonTitle, false, ui::ButtonSize::large,
                                        [this] { store_.clean(); });
    button_->setObjectName(QStringLiteral("smartScan.cleanButton"));
    button_->setAccessibleName(b.buttonTitle);
    button_->setEnabled(b.buttonEnabled);
    // Return presses the button, as the default action of the bar.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The shortcut is a child of the button, so it goes away with it at the next rebuild and
        // cannot call a button that no longer exists. The window context makes the key work
        // wherever the focus is in that window, hence the check that the button is enabled and
        // visible.
        auto* shortcut = new QShortcut(QKeySequence(key), button_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, button_, [b = button_] {
            if (b->isEnabled() && b->isVisible())
                b->click();
        });
    }
    layout()->addWidget(
        new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, {button_}));
}

}  // namespace tovra::kit
