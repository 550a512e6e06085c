/*
 * Shows what uninstalling the highlighted app involves: a header, then a locked card, a loader or
 * the preview of its files. refresh() compares shapeKey() with the last one and rebuilds the
 * column only when it differs; refreshPreview() then updates in place what follows the ticks, the
 * data switch and the open file tree. Controls write to the store, and the pane catches up at the
 * next refresh(). The child pointers are null while their part is not built, and the update
 * methods rely on that to know what they may touch.
 */
#include "app/kit/features/uninstall/UninstallDetails.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/uninstall/UninstallScreenModel.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace {

using Store = UninstallStore;
namespace USM = UninstallScreen;
namespace P = ui::AppPalette;

QString detailsText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

// A label whose text comes from outside (names, paths): one line, cut at the end, with its line
// breaks and direction controls shown; a screen reader reads it as it is.
ui::AppLabel* oneLine(const QString& text, const QFont& font, ui::ColorPair color) {
    auto* label = new ui::AppLabel(ui::visibleName(text), font, color);
    label->setElide(Qt::ElideRight);
    label->setAccessibleName(text);
    return label;
}

// A size summary: the title, then one row per kind with its size.
QWidget* kindSection(const Store& store, const QString& title,
                     const std::vector<Store::File>& files, bool dim) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(new ui::PanelLabel(title, std::nullopt));
    // The callers pass dim for files that stay: the system files, and the personal data while the
    // switch is off.
    const ui::ColorPair color = dim ? P::textTertiary : P::textPrimary;
    for (const USM::KindRow& r : USM::kindRows(store, files, dim)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(oneLine(r.title, ui::AppFont::body(), color), 1);
        auto* size = new ui::AppLabel(r.sizeText, ui::AppFont::body(), color);
        size->setTabularDigits(true);
        size->setAccessibleName(r.sizeText);
        row->addWidget(size);
        v->addLayout(row);
    }
    return box;
}

// Clicking the text beside a box ticks the box, as it does on every form.
class LabelTicks : public QObject {
  public:
    // The label owns the filter, while the box is only pointed to. Box and label need to go away
    // together, as they do when they share one parent.
    LabelTicks(QWidget* label, ui::TriStateCheckbox* box) : QObject(label), box_(box) {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Goes through the box's own click, so the text and the box run the same callback. The
            // release is then used up; other events pass on to the label.
            box_->click();
            return true;
        }
        return false;
    }

  private:
    ui::TriStateCheckbox* box_;
};

}  // namespace

UninstallDetails::UninstallDetails(UninstallStore& store, QString home, QWidget* parent)
    : ui::SurfaceBox(ui::Surface::glassy(20), parent), store_(store), home_(std::move(home)) {
    setAccessibleName(detailsText("uninstall.details"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The current value is passed on purpose, to apply the limits for the first time; see the test
    // in setTargetWidth().
    setTargetWidth(targetWidth_);
    refresh();
}

void UninstallDetails::setTargetWidth(int width) {
    // Comparing the width alone would skip the constructor's call, where targetWidth_ already
    // equals it but the widget still has Qt's default maximum.
    if (width == targetWidth_ && maximumWidth() == width)
        return;
    targetWidth_ = width;
    // A target below kNarrowWidth lowers the minimum with it, so the minimum never exceeds the
    // maximum.
    setMinimumWidth(std::min(kNarrowWidth, width));
    setMaximumWidth(width);
    updateGeometry();
}

QSize UninstallDetails::sizeHint() const {
    // The width is the target and not that of the contents, so a long name or path does not ask
    // for a wider pane.
    return {targetWidth_, ui::SurfaceBox::sizeHint().height()};
}

// True in the same case in which rebuild() shows the loader: a known, unprotected app with no
// preview entry yet. A highlighted path the store does not know counts as not loading.
bool UninstallDetails::previewLoading() const {
    const auto& h = store_.highlighted();
    const Store::App* app = h ? store_.app(*h) : nullptr;
    return app && !app->isProtected && !store_.previews().count(app->path);
}

// Holds whatever decides which widgets rebuild() makes. Ticks, the data switch and the open state
// of the tree are left out, so changing them keeps the widgets and with them the scroll position.
// Anything new that rebuild() or buildPreview() reads once must be added here, or the pane goes on
// showing the old value.
QString UninstallDetails::shapeKey() const {
    const auto& h = store_.highlighted();
    const Store::App* app = h ? store_.app(*h) : nullptr;
    if (!app)
        return QStringLiteral("pick");
    QString key = app->path + u'\x1f' + app->name + USM::detailLine(*app) +
                  QString::number(app->isProtected) + app->note.value_or(QString());
    const auto p = store_.previews().find(app->path);
    // A protected app shows no preview, so one that arrives for it does not change the key.
    if (app->isProtected || p == store_.previews().end())
        return key;
    // The marker makes the key differ even when the preview has neither warnings nor files;
    // without it the loader would stay.
    key += QStringLiteral("|preview") + p->second.warnings.join(u'\x1f');
    for (const Store::File& f : p->second.files)
        key += f.path + f.risk + QString::number(f.selectable) + u'\x1f';
    return key;
}

void UninstallDetails::refresh() {
    const QString shape = shapeKey();
    if (shape != shape_) {
        shape_ = shape;
        rebuild();
    }
    // Also needed straight after a rebuild, which leaves the summary slots and the button's text
    // empty.
    refreshPreview();
}

void UninstallDetails::rebuild() {
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately; spacings and stretches have no widget. Hiding takes the old widget off the
    // screen at once, as deleteLater() waits for the event loop. The delay also keeps a widget
    // alive if its own handler led here.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These point into the widgets just discarded. Only the preview branch sets them again, so any
    // left over would dangle in the other states.
    summaries_ = nullptr;
    keptSummary_ = nullptr;
    withData_ = nullptr;
    tree_ = nullptr;
    previewColumn_ = nullptr;
    filesButton_ = nullptr;
    filesText_ = nullptr;
    filesChevron_ = nullptr;
    treeReveal_ = nullptr;
    const auto& h = store_.highlighted();
    const Store::App* app = h ? store_.app(*h) : nullptr;
    // Covers both no highlight and a highlighted path that the store no longer has.
    if (!app) {
        column_->addSpacing(32);
        auto* pick = new ui::AppLabel(detailsText("uninstall.pickApp"), ui::AppFont::body(),
                                      P::textTertiary);
        pick->setAlignment(Qt::AlignHCenter);
        pick->setWordWrap(true);
        pick->setAccessibleName(pick->text());
        column_->addWidget(pick);
        column_->addStretch(1);
        return;
    }
    column_->addWidget(buildHeader(*app));
    const auto p = store_.previews().find(app->path);
    // Tested before the preview, so a protected app gets the locked card even if a preview exists
    // for it.
    if (app->isProtected) {
        column_->addWidget(
            new ui::StateCard(ui::StateCard::Kind::locked, detailsText("uninstall.protected"),
                              app->note.value_or(detailsText("uninstall.protectedHelp")), {}));
        column_->addStretch(1);
    } else if (p == store_.previews().end()) {
        column_->addWidget(
            tovraLoader(detailsText("uninstall.scanningFiles"), ui::LoadingView::Size::small), 1);
    } else {
        for (const QString& warning : p->second.warnings) {
            auto* chip = new ui::StatusChip(warning, ui::StatusChip::Kind::warning,
                                            QStringLiteral("exclamationmark.triangle.fill"));
            chip->setToolTip(warning);  // a long one is cut in the chip
            chip->setAccessibleName(warning);
            column_->addWidget(chip, 0, Qt::AlignLeft);
        }
        column_->addWidget(buildPreview(p->second), 1);
    }
}

QWidget* UninstallDetails::buildHeader(const Store::App& app) {
    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new AppIconView(app.path);
    icon->setFixedSize(40, 40);
    h->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(oneLine(app.name, ui::AppFont::cardTitle(), P::textPrimary));
    names->addWidget(oneLine(USM::detailLine(app), ui::AppFont::caption(), P::textTertiary));
    h->addLayout(names, 1);
    return header;
}

// Builds only the frame: empty slots, the switch and the files button. The contents come from
// refreshPreview(), which refresh() calls next.
QWidget* UninstallDetails::buildPreview(const Store::Preview& preview) {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    // The size summaries, drawn again on every change: what goes and the personal data above
    // the switch that adds that data, the system files that stay below it.
    summaries_ = ui::newStageSlot();
    v->addWidget(summaries_);
    const USM::FileGroups groups = USM::fileGroups(preview);
    // The switch needs at least one personal file that can be selected. If there are personal
    // files but none is selectable, their summary shows without a switch and withData_ stays null.
    if (std::any_of(groups.personal.begin(), groups.personal.end(),
                    [](const Store::File& f) { return f.selectable; })) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        // The callback flips only the store's value; refreshPreview() later sets the box from it.
        withData_ = new ui::TriStateCheckbox(
            store_.withData() ? ui::CheckState::on : ui::CheckState::off, true,
            detailsText("uninstall.withData"), [this] { store_.setWithData(!store_.withData()); });
        h->addWidget(withData_, 0, Qt::AlignVCenter);
        auto* title = new ui::AppLabel(detailsText("uninstall.withData"), ui::AppFont::body(),
                                       P::textPrimary);
        title->setWordWrap(true);
        new LabelTicks(title, withData_);
        h->addWidget(title, 1);
        v->addWidget(line);
    }
    keptSummary_ = ui::newStageSlot();
    v->addWidget(keptSummary_);

    auto* button =
        new ui::PlainButton(Qt::Horizontal, [this] { store_.setShowFiles(!store_.showFiles()); });
    button->face()->setSpacing(4);
    // The text stays empty until syncFileTree() sets it to show or hide.
    filesText_ = new ui::AppLabel(
        QString(), ui::AppFont::withWeight(ui::AppFont::caption(), ui::FontWeight::semibold),
        P::accentConfirmDeep);
    filesText_->setWordWrap(false);
    button->addToFace(filesText_);
    filesChevron_ = new ui::SymbolView(QStringLiteral("chevron.down"), 10, P::accentConfirmDeep);
    button->addToFace(filesChevron_);
    filesButton_ = button;
    v->addWidget(button, 0, Qt::AlignLeft);
    previewColumn_ = v;
    // Built closed; a tree already open shows at once, the pane not being on screen yet.
    filesShown_ = false;
    // Must stay the last item, because syncFileTree() inserts the tree at count() - 1. With the
    // summaries, the switch, the kept slot, the button and this stretch there are 5 items, so the
    // tree goes in at index 4, right under the button.
    v->addStretch(1);
    auto* scroll = new ui::AppScrollView(16, content);
    scroll->setContentFillsHeight();
    return scroll;
}

void UninstallDetails::refreshPreview() {
    const auto& h = store_.highlighted();
    const auto p = h ? store_.previews().find(*h) : store_.previews().end();
    // Leaves at once for the empty, locked and loading states, where there are no summary slots to
    // fill.
    if (!summaries_ || p == store_.previews().end())
        return;
    const USM::FileGroups groups = USM::fileGroups(p->second);
    auto* sections = new QWidget;
    auto* v = new QVBoxLayout(sections);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    if (!groups.remove.empty())
        v->addWidget(
            kindSection(store_, detailsText("uninstall.willRemove"), groups.remove, false));
    // The same files change title and colour with the switch: shown as removed when it is on,
    // dimmed as kept when it is off.
    if (!groups.personal.empty())
        v->addWidget(kindSection(store_,
                                 detailsText(store_.withData() ? "uninstall.personalRemoved"
                                                               : "uninstall.personalKeptHeader"),
                                 groups.personal, !store_.withData()));
    // Both summaries are made anew and swapped in whole. The system files go to the lower slot,
    // which gets null when there are none.
    ui::replaceInSlot(summaries_, sections);
    ui::replaceInSlot(keptSummary_, groups.system.empty()
                                        ? nullptr
                                        : kindSection(store_, detailsText("uninstall.systemKept"),
                                                      groups.system, true));
    if (withData_)
        withData_->setState(store_.withData() ? ui::CheckState::on : ui::CheckState::off);
    // Must run before tree_ is tested: it may create the tree, which starts without nodes, or let
    // go of it.
    syncFileTree();
    if (tree_) {
        tree_->setNodes(USM::treeNodes(store_, p->second, home_));
        // Measured after the nodes are set, since the height depends on the rows. It is fixed
        // again on every refresh because the tree does not scroll by itself.
        tree_->setFixedHeight(tree_->sizeHint().height());
    }
}

ui::CheckGroupList* UninstallDetails::buildTree() {
    // The open groups live in the store, reached through this pair of getter and setter, so they
    // outlast the tree, which is made anew each time it opens. The sets are converted both ways
    // because the list uses QSet and the store std::set.
    auto* tree = new ui::CheckGroupList(
        {},
        ui::Binding<QSet<QString>>{[this] {
                                       QSet<QString> ids;
                                       for (const QString& id : store_.expandedGroups())
                                           ids.insert(id);
                                       return ids;
                                   },
                                   [this](QSet<QString> ids) {
                                       store_.setExpandedGroups(
                                           std::set<QString>(ids.begin(), ids.end()));
                                   }},
        QString(), ui::CheckListStyle::stacked, [this](const ui::CheckNode& node) {
            // A node whose id gives no file path changes nothing.
            if (auto path = USM::tickedFile(node.id))
                store_.toggleFile(*path);
        });
    tree->setAccessibleName(detailsText("uninstall.fileTree"));
    // The tree is as tall as its rows: the pane's own scrolling shows them.
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return tree;
}

void UninstallDetails::syncFileTree() {
    if (!previewColumn_)
        return;
    // The text and the chevron are set on each call, as a new button starts without text. The tree
    // is touched only when the store's state differs from filesShown_: after a rebuild that is
    // false, so a store that says open builds the tree once, and later calls return early.
    const bool open = store_.showFiles();
    const QString text = detailsText(open ? "uninstall.hideFiles" : "uninstall.showFiles");
    filesText_->setText(text);
    filesButton_->setAccessibleName(text);
    filesChevron_->setSymbol(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    if (open == filesShown_)
        return;
    filesShown_ = open;
    // The tree opens and closes over the button's own curve, also under Reduce Motion.
    static const ui::AppAnimation curve = ui::AppMotion::timingCurve(0.4, 0, 0.2, 1, 0.2);
    if (open) {
        tree_ = buildTree();
        treeReveal_ = new ui::AppReveal(tree_, curve);
        // Under the button, above the stretch that keeps the content at the top.
        previewColumn_->insertWidget(previewColumn_->count() - 1, treeReveal_);
        treeReveal_->show();  // on screen now, so that it can open over time
        treeReveal_->reveal();
        return;
    }
    // Cleared at once, so that refreshPreview() stops updating a tree that is closing.
    tree_ = nullptr;
    // The member is emptied before the closing starts, so opening again meanwhile makes a new
    // reveal and the callback deletes only the old one. The QPointer turns null if a rebuild
    // destroys the reveal first, and the callback then does nothing. It is set on entry, because
    // filesShown_ becomes true only where the reveal is made and buildPreview() resets it for each
    // new column.
    QPointer<ui::AppReveal> closing = std::exchange(treeReveal_, nullptr);
    closing->conceal([closing] {
        if (closing)
            closing->deleteLater();
    });
}

}  // namespace tovra::kit
