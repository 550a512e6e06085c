// The Clean screen's bottom bar for each phase (the scan button, the scan's and the clean's
// progress, the results' count and Delete) and the popover of the paths a scan skipped.

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/kit/features/clean/CleanView.h"
#include "app/kit/features/clean/CleanViewParts.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/AppPopover.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using namespace clean_view;

namespace {

// A reason without words of its own ("whitelist") takes its group's, never its bare key.
QString skippedReasonText(const std::string& reason) {
    const QString id = QString::fromStdString(reason);
    // For "whitelist" the key is "skip.whitelist"; when the text table lacks it, the title of the
    // group that groupFor() picks is used.
    const QString key = QStringLiteral("skip.") + id;
    return L::has(key) ? L::text(key) : SkippedGroups::title(SkippedGroups::groupFor(id));
}

// The skipped paths as a virtual list: rows are made only when they are drawn.
class SkippedModel final : public QAbstractListModel {
  public:
    // The model owns its rows and does not change them afterwards, so it needs no insert, remove
    // or reset signals. A later change of the store's list does not reach an open popover; opening
    // it again builds a new model.
    explicit SkippedModel(std::vector<CleanStore::SkippedPath> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}
    // The list is flat. A valid parent is a row, and a row has no children, so it must answer 0.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The delegate draws two of these roles: the shortened path from DisplayRole and the reason
    // from UserRole. A screen reader gets both in one string, because the chip is merely painted
    // and has no text of its own to read. The tooltip gives the path in full, which helps where
    // the row shortens or cuts it.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
            return {};
        const auto& row = rows_[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole)
            return abbreviateHomePath(QString::fromStdString(row.path));
        if (role == Qt::AccessibleTextRole)
            return abbreviateHomePath(QString::fromStdString(row.path)) + QStringLiteral(", ") +
                   skippedReasonText(row.reason);
        if (role == Qt::UserRole)
            return skippedReasonText(row.reason);
        if (role == Qt::ToolTipRole)
            return QString::fromStdString(row.path);
        return {};
    }

  private:
    std::vector<CleanStore::SkippedPath> rows_;
};

// A skipped row: the path on one line, cut in the middle, and its reason as a neutral chip.
class SkippedRowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // setShowSkipped() computes the popover's height from this value as well, so the rows and the
    // window stay in step.
    static constexpr int rowHeight = 28;  // the path's line and 8 points between rows

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QWidget*>(option.widget);
        const bool dark = ui::AppAppearance::isDark(view);
        const std::vector<ui::CheckNode::Chip> chips = {
            {index.data(Qt::UserRole).toString(), ui::StatusChip::Kind::neutral, std::nullopt}};
        const QRectF row = option.rect;
        // The chip is measured first because the path gets what is left. In a row 428 wide, a chip
        // of 80 and the gap of 12 leave 336 for the path, which is cut in the middle so that its
        // start and its file name both stay readable.
        const qreal chipWidth = ui::RowChips::width(chips);
        // The view uses one painter for all its rows, so the font, pen and antialiasing set here
        // have to be undone before the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        ui::RowChips::paint(*painter, row.right() - chipWidth, row.center().y(), chips, dark,
                            false);
        painter->setFont(ui::AppFont::path());
        painter->setPen(ui::AppPalette::textPrimary.resolve(dark));
        ui::RowText::draw(*painter, row.adjusted(0, 0, -chipWidth - 12, 0),
                          index.data(Qt::DisplayRole).toString(), Qt::AlignLeft | Qt::AlignVCenter,
                          Qt::ElideMiddle);
        painter->restore();
    }
    // The same size for each row, as setUniformItemSizes(true) demands. The width of 400 stays
    // below the 428 between the popover's side margins.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {400, rowHeight};
    }
};

}  // namespace

// Asking again while a popover is open closes it and builds a new one from the store's current
// list, so the rows and the count in its name belong together.
void CleanView::setShowSkipped(bool on) {
    if (!on) {
        if (skippedPopup_)
            skippedPopup_->close();
        return;
    }
    // The text key itself contains %lld, so the count is passed as a 64-bit number.
    const QString name =
        L::format(QStringLiteral("smart.skipped %lld"), qint64(store_.skipped().size()));
    if (skippedPopup_)
        skippedPopup_->close();
    // A popover rather than a pop-up, so a screen reader reaches the list inside.
    auto* popup = new ui::AppPopover(this);
    popup->setAccessibleName(name);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(12), popup);
    outer->addWidget(panel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 16, 16, 16);
    // Only the rows in view are drawn: the list holds every skipped path, however many.
    auto* list = new QListView(panel);
    // The list then measures one row and uses that size for the rest, instead of asking the
    // delegate about each path of a long list.
    list->setUniformItemSizes(true);
    // setModel() and setItemDelegate() do not take ownership; having the list as parent is what
    // frees both together with the popover.
    list->setModel(new SkippedModel(store_.skipped(), list));
    list->setItemDelegate(new SkippedRowDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::AppScrollBarStyle::apply(list);
    // The viewport's own fill and the Base colour would each cover the glassy panel behind the
    // list, so both are taken away.
    list->viewport()->setAutoFillBackground(false);
    QPalette clear = list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(clear);
    list->setAccessibleName(name);
    v->addWidget(list);
    // The height is 32 for the panel's top and bottom margins plus 28 for each row: 3 rows give
    // 116, 10 give 312, and 11 would give 340, which is held at 320. From 11 rows on the list
    // scrolls.
    const int rows = static_cast<int>(store_.skipped().size());
    // A fixed size: the list scrolls inside it instead of growing it.
    popup->setFixedSize(460, std::min(320, 32 + rows * SkippedRowDelegate::rowHeight));
    // The popover is placed in screen coordinates, 32 from the view's left edge and with its
    // bottom 80 above the view's. In a view 700 high, a popover of 116 starts at 504 and ends at
    // 620. This uses popup->height(), so the size has to be fixed first.
    popup->move(mapToGlobal(QPoint(32, height() - popup->height() - 80)));
    skippedPopup_ = popup;
    popup->popUp(nullptr);
    popup->setAnchor(skippedPill_);
}

// Changes the existing bar in place where it can and builds a new one otherwise. Keeping the
// widgets means that a toggle in the results does not replace the button the user may be pressing
// or have focused.
void CleanView::rebuildFooter() {
    const CSM::Footer kind = CSM::footer(store_);
    if (kind == CSM::Footer::none) {
        // Forgetting the kind makes the next bar a new one, even when it is of the same kind as
        // the one removed here.
        footerKind_.reset();
        replaceIn(footerSlot_, nullptr);
        return;
    }
    // updateFooter() does not touch the skipped pill, so a different number of skipped paths in
    // the results forces a rebuild. It stands last because it writes to the widgets, which should
    // happen only once the kind and the count have matched.
    if (footerKind_ == static_cast<int>(kind) &&
        (kind != CSM::Footer::results || footerSkipped_ == store_.skipped().size()) &&
        updateFooter(kind))
        return;
    footerKind_ = static_cast<int>(kind);
    footerSkipped_ = store_.skipped().size();
    QWidget* leading = nullptr;
    QList<QWidget*> trailing;
    switch (kind) {
        // Handled by the return further up; the case keeps the switch complete over the Footer
        // values.
        case CSM::Footer::none:
            return;
        // The 6 given as the second number is written out here and again in updateFooter(); the
        // two have to change together.
        case CSM::Footer::idle: {
            leading = new ui::AppLabel(
                L::format(QStringLiteral("clean.selectedCount"),
                          QString::number(store_.scanCategories().size()), QString::number(6)),
                ui::AppFont::body(), P::textSecondary);
            auto* scan = new ui::ConfirmButton(t("smart.scan"), false, ui::ButtonSize::large,
                                               [this] { rescan(); });
            scan->setEnabled(!store_.scanCategories().empty());
            scan->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << scan;
            // These two pointers are what updateFooter() writes to later. The kind of widget
            // behind footerLabel_ depends on the phase: a label when idle and in the results, a
            // loader while scanning or cleaning. Its casts rely on that.
            footerLabel_ = leading;
            footerButton_ = scan;
            break;
        }
        case CSM::Footer::scanning: {
            // Until the store names a section the loader shows a general text. A scan passes no
            // progress value, unlike the cleaning bar below.
            leading = new ui::BarLoader(store_.currentSection().value_or(t("smart.looking")),
                                        std::nullopt);
            auto* stop = new ui::SecondaryButton(t("smart.stop"), ui::ButtonSize::large,
                                                 [this] { store_.stop(); });
            stop->setShortcut(QKeySequence(Qt::Key_Escape));
            trailing << stop;
            footerLabel_ = leading;
            footerButton_ = stop;
            break;
        }
        case CSM::Footer::results: {
            auto* line = new QWidget;
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(12);
            // Both numbers come from the visible categories, so one that is switched on but not
            // visible is left out: with 5 visible and 3 of them on, the text gets 3 and 5.
            const auto visible = store_.visibleCategories();
            qint64 on = 0;
            for (Category c : visible)
                on += store_.isOn(c) ? 1 : 0;
            auto* count = new ui::AppLabel(
                L::partOf(QStringLiteral("clean.footerCount"), on, qint64(visible.size())),
                ui::AppFont::body(), P::textSecondary);
            count->setElide(Qt::ElideRight);  // the Delete button keeps its room in a narrow bar
            h->addWidget(count);
            footerLabel_ = count;
            if (!store_.skipped().empty()) {
                auto* skipped = new ui::GlassPillButton(
                    L::format(QStringLiteral("smart.skipped %lld"),
                              qint64(store_.skipped().size())),
                    QStringLiteral("info.circle"), false, [this] { setShowSkipped(true); });
                skipped->setAccessibleName(L::format(QStringLiteral("smart.skipped %lld"),
                                                     qint64(store_.skipped().size())));
                skippedPill_ = skipped;
                // A rebuild replaces the pill while the popover may still be open, so the popover
                // is given the new one as its anchor.
                if (skippedPopup_)
                    skippedPopup_->setAnchor(skipped);
                h->addWidget(skipped);
            }
            leading = line;
            // Pressing the button calls setConfirmClean(true) and does not itself tell the store
            // to clean.
            auto* clean = new ui::DangerButton(
                L::format(QStringLiteral("clean.delete"),
                          ui::SizeText::format(store_.selectedBytes())),
                ui::ButtonSize::large, ui::AlreadyConfirmed{}, [this] { setConfirmClean(true); });
            // Bytes alone would not do: three selected items of 0 bytes add up to 0 and can still
            // be deleted, so the count is tested as well.
            clean->setEnabled(store_.selectedBytes() > 0 || store_.selectedCount() > 0);
            clean->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << clean;
            footerButton_ = clean;
            break;
        }
        // This bar has no button. Clearing footerButton_ drops the Delete button of the results,
        // and updateFooter() does not ask for a button in this phase.
        case CSM::Footer::cleaning:
            leading = new ui::BarLoader(store_.currentSection().value_or(t("smart.cleaning")),
                                        store_.cleaningProgress());
            footerLabel_ = leading;
            footerButton_ = nullptr;
            break;
    }
    auto* bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, trailing);
    replaceIn(footerSlot_, bar);
}

// Answers true once the current bar shows the store's state, and false to make rebuildFooter()
// build a new one. The texts and enabled rules repeat those in rebuildFooter(), so a change to one
// belongs in the other.
bool CleanView::updateFooter(CSM::Footer kind) {
    switch (kind) {
        case CSM::Footer::none:
            return false;
        case CSM::Footer::idle: {
            // qobject_cast gives null for a null pointer and for a widget of another type alike,
            // so a bar that is gone and a bar of another phase both end in a rebuild.
            auto* label = qobject_cast<ui::AppLabel*>(footerLabel_.data());
            if (label == nullptr || footerButton_ == nullptr)
                return false;
            label->setText(L::format(QStringLiteral("clean.selectedCount"),
                                     QString::number(store_.scanCategories().size()),
                                     QString::number(6)));
            footerButton_->setEnabled(!store_.scanCategories().empty());
            return true;
        }
        case CSM::Footer::scanning:
        case CSM::Footer::cleaning: {
            auto* loader = qobject_cast<ui::BarLoader*>(footerLabel_.data());
            if (loader == nullptr)
                return false;
            // Scanning and cleaning share the loader and differ in the fallback text; progress is
            // written for cleaning alone, since the scan's loader was made without any.
            if (kind == CSM::Footer::scanning) {
                loader->setLabel(store_.currentSection().value_or(t("smart.looking")));
            } else {
                loader->setLabel(store_.currentSection().value_or(t("smart.cleaning")));
                loader->setProgress(store_.cleaningProgress());
            }
            return true;
        }
        case CSM::Footer::results: {
            auto* label = qobject_cast<ui::AppLabel*>(footerLabel_.data());
            // The general button type is enough here, as it offers the text and the shortcut used
            // below.
            auto* clean = qobject_cast<QAbstractButton*>(footerButton_.data());
            if (label == nullptr || clean == nullptr)
                return false;
            const auto visible = store_.visibleCategories();
            qint64 on = 0;
            for (Category c : visible)
                on += store_.isOn(c) ? 1 : 0;
            label->setText(
                L::partOf(QStringLiteral("clean.footerCount"), on, qint64(visible.size())));
            // A new title sets the button's shortcut to the title's mnemonic: the bar's
            // default key is given back, or Return stops pressing Delete after the first toggle.
            const QKeySequence key = clean->shortcut();
            clean->setText(L::format(QStringLiteral("clean.delete"),
                                     ui::SizeText::format(store_.selectedBytes())));
            clean->setShortcut(key);
            // The title contains the selected size, so the name a screen reader speaks has to
            // follow it at each update.
            clean->setAccessibleName(clean->text());
            clean->setEnabled(store_.selectedBytes() > 0 || store_.selectedCount() > 0);
            return true;
        }
    }
    // Reached just for a value outside the enum; false then leads to a rebuild.
    return false;
}

}  // namespace tovra::kit
