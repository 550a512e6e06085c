#include "app/kit/features/duplicates/DuplicatesView.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {

namespace {

using Store = DuplicatesStore;

QString sizeOf(qint64 bytes) {
    return ui::SizeText::format(bytes);
}

QLabel* textLabel(const QString& text, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    label->setAccessibleName(text);
    return label;
}

QString stageText(const std::optional<std::string>& stage) {
    if (!stage)
        return L::text(QStringLiteral("duplicates.stage.start"));
    const QString key = QStringLiteral("duplicates.stage.") + QString::fromStdString(*stage);
    return L::has(key) ? L::text(key) : L::text(QStringLiteral("duplicates.stage.other"));
}

QString reasonText(const std::string& reason) {
    const QString key = QStringLiteral("duplicates.reason.") + QString::fromStdString(reason);
    return L::has(key) ? L::text(key) : QString::fromStdString(reason);
}

constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kGroupRole = Qt::UserRole + 2;

}  // namespace

DuplicatesView::DuplicatesView(DuplicatesStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setAccessibleName(L::text(QStringLiteral("duplicates.title")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    title_ = textLabel(L::text(QStringLiteral("duplicates.title")), this, false);
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title_->setFont(big);
    subtitle_ = textLabel({}, this);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    tabs_ = new QTabBar(this);
    tabs_->addTab(L::text(QStringLiteral("duplicates.tab.files")));
    tabs_->addTab(L::text(QStringLiteral("duplicates.tab.images")));
    tabs_->setAccessibleName(L::text(QStringLiteral("duplicates.tabs")));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        store_.setKind(index == 1 ? Store::Kind::images : Store::Kind::files);
    });
    header->addWidget(tabs_, 0, Qt::AlignTop);
    column->addLayout(header);

    contentSlot_ = new QVBoxLayout;
    column->addLayout(contentSlot_, 1);
    footerSlot_ = new QVBoxLayout;
    column->addLayout(footerSlot_);

    connect(&store_, &Store::changed, this, &DuplicatesView::refresh);
    refresh();
}

DuplicatesView::~DuplicatesView() = default;

QString DuplicatesView::foldersText() const {
    QStringList shown;
    for (const QString& f : store_.effectiveFolders())
        shown << abbreviateHomePath(f, store_.home());
    return shown.join(QStringLiteral(", "));
}

bool DuplicatesView::isConfirming() const {
    return confirm_ && confirm_->isPresented();
}

QString DuplicatesView::contentKey() const {
    const auto& p = store_.phase();
    return QString::number(p.kind) + p.failure + QString::number(int(store_.kind())) +
           (store_.isExpired() ? QStringLiteral("x") : QString());
}

void DuplicatesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppPalette::bgWindow.resolve(this));
}

void DuplicatesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A change of light or dark look arrives as a style or palette change of the window.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ThemeChange)
        applyLook();
}

void DuplicatesView::applyLook() {
    namespace P = ui::AppPalette;
    QPalette pal = palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        pal.setColor(role, P::bgWindow.resolve(this));
    pal.setColor(QPalette::AlternateBase, P::bgCard.resolve(this));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, P::textPrimary.resolve(this));
    pal.setColor(QPalette::PlaceholderText, P::textSecondary.resolve(this));
    // The list's check boxes draw their frames from these: they must show on either look.
    pal.setColor(QPalette::Button, P::bgCard.resolve(this));
    for (auto role : {QPalette::Mid, QPalette::Dark, QPalette::Shadow})
        pal.setColor(role, P::textSecondary.resolve(this));
    if (pal != palette())
        setPalette(pal);
}

void DuplicatesView::refresh() {
    applyLook();
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(store_.kind() == Store::Kind::images ? 1 : 0);
    tabs_->setEnabled(!store_.isBusy());

    QString subtitle;
    if (store_.phase().kind == Store::Phase::results && !store_.groups().empty())
        subtitle = L::format(QStringLiteral("duplicates.found"),
                             QString::number(store_.copyCount()), sizeOf(store_.foundBytes()));
    else
        subtitle = L::format(QStringLiteral("duplicates.looksIn"), foldersText());
    subtitle_->setText(subtitle);
    subtitle_->setAccessibleName(subtitle);

    if (contentKey() != contentKey_)
        rebuildContent();
    else if (tree_ && store_.phase().kind == Store::Phase::results)
        fillTree();
    else if (store_.isBusy())
        rebuildContent();
    rebuildFooter();
}

void DuplicatesView::rebuildContent() {
    contentKey_ = contentKey();
    if (content_) {
        content_->hide();
        contentSlot_->removeWidget(content_);
        content_->deleteLater();
    }
    tree_ = nullptr;
    switch (store_.phase().kind) {
        case Store::Phase::idle:
            content_ = buildIntro();
            break;
        case Store::Phase::scanning:
        case Store::Phase::applying:
            content_ = buildProgress();
            break;
        case Store::Phase::results:
            content_ = buildGroups();
            break;
        case Store::Phase::failed:
            content_ = buildFailed();
            break;
        case Store::Phase::done:
            content_ = buildDone();
            break;
    }
    contentSlot_->addWidget(content_);
}

QWidget* DuplicatesView::buildIntro() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->addStretch();
    auto* lead = textLabel(
        L::text(store_.kind() == Store::Kind::images ? QStringLiteral("duplicates.intro.images")
                                                     : QStringLiteral("duplicates.intro.files")),
        box);
    lead->setAlignment(Qt::AlignCenter);
    v->addWidget(lead);
    v->addStretch();
    return box;
}

QWidget* DuplicatesView::buildProgress() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->addStretch();
    const bool applying = store_.phase().kind == Store::Phase::applying;
    QString line;
    auto* bar = new QProgressBar(box);
    bar->setTextVisible(false);
    if (applying) {
        line = L::text(store_.action() == Store::Action::clone
                           ? QStringLiteral("duplicates.applying.clone")
                           : QStringLiteral("duplicates.applying.trash"));
        bar->setRange(0, 1000);
        bar->setValue(int(store_.progress() * 1000));
        if (store_.currentPath())
            line +=
                QStringLiteral("\n") +
                abbreviateHomePath(QString::fromStdString(*store_.currentPath()), store_.home());
    } else {
        line = stageText(store_.stage());
        if (store_.stageTotal() && *store_.stageTotal() > 0) {
            bar->setRange(0, int(std::min<qint64>(*store_.stageTotal(), 1'000'000'000)));
            bar->setValue(int(std::min(store_.stageDone(), *store_.stageTotal())));
            line += QStringLiteral("  ") + QString::number(store_.stageDone()) +
                    QStringLiteral(" / ") + QString::number(*store_.stageTotal());
        } else {
            bar->setRange(0, 0);
            if (store_.stageDone() > 0)
                line += QStringLiteral("  ") + QString::number(store_.stageDone());
        }
    }
    auto* label = textLabel(line, box);
    label->setAlignment(Qt::AlignCenter);
    bar->setAccessibleName(line);
    v->addWidget(label);
    v->addWidget(bar);
    v->addStretch();
    return box;
}

QWidget* DuplicatesView::buildGroups() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    if (store_.isExpired())
        v->addWidget(textLabel(L::text(QStringLiteral("duplicates.expired")), box));
    if (store_.groups().empty()) {
        auto* none = textLabel(L::text(QStringLiteral("duplicates.none")), box);
        none->setAlignment(Qt::AlignCenter);
        v->addWidget(none, 1);
        return box;
    }
    tree_ = new QTreeWidget(box);
    tree_->setAccessibleName(L::text(QStringLiteral("duplicates.groups")));
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::itemChanged, this, &DuplicatesView::onItemChanged);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this] {
        std::set<std::string> open;
        for (int i = 0; i < tree_->topLevelItemCount(); ++i)
            if (tree_->topLevelItem(i)->isExpanded())
                open.insert("g#" +
                            tree_->topLevelItem(i)->data(0, kGroupRole).toString().toStdString());
        store_.setExpanded(std::move(open));
    });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = tree_->itemAt(at);
        if (!item || !item->parent())
            return;
        const std::string path = item->data(0, kPathRole).toString().toStdString();
        QMenu menu(tree_);
        menu.setAccessibleName(L::text(QStringLiteral("duplicates.copyMenu")));
        QAction* keep = menu.addAction(L::text(QStringLiteral("duplicates.keepThis")));
        if (menu.exec(tree_->viewport()->mapToGlobal(at)) == keep)
            store_.keep(path);
    });
    {
        // The style draws a check box's frame a shade darker than the window colour, which
        // vanishes on the dark look: give the list a window colour its frames show against.
        QPalette pal = tree_->palette();
        pal.setColor(QPalette::Window, ui::AppPalette::textSecondary.resolve(this));
        tree_->setPalette(pal);
        tree_->setFrameShape(QFrame::NoFrame);
    }
    v->addWidget(tree_, 1);
    fillTree();
    return box;
}

void DuplicatesView::fillTree() {
    if (!tree_)
        return;
    filling_ = true;
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    for (const auto& g : store_.sortedGroups()) {
        auto* row = new QTreeWidgetItem(tree_);
        const QString name = QString::fromStdString(g.name());
        row->setText(0, L::format(QStringLiteral("duplicates.groupRow"), name,
                                  QString::number(g.members.size())));
        row->setText(1, sizeOf(store_.possibleBytes(g)));
        row->setData(0, kGroupRole, QString::fromStdString(g.id));
        int removable = 0, ticked = 0;
        for (const auto& m : g.members) {
            auto* child = new QTreeWidgetItem(row);
            const bool kept = store_.isKept(m, g);
            QString text = abbreviateHomePath(QString::fromStdString(m.path), store_.home());
            if (kept)
                text += QStringLiteral("  · ") + L::text(QStringLiteral("duplicates.kept"));
            else if (m.inLibrary)
                text += QStringLiteral("  · ") + L::text(QStringLiteral("duplicates.inLibrary"));
            child->setText(0, text);
            child->setText(1, sizeOf(m.bytes));
            child->setData(0, kPathRole, QString::fromStdString(m.path));
            child->setData(0, Qt::AccessibleTextRole, text);
            if (store_.isRemovable(m, g)) {
                ++removable;
                const bool on = store_.isSelected(m);
                ticked += on;
                child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
                child->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            } else {
                child->setFlags(child->flags() & ~Qt::ItemIsUserCheckable);
            }
        }
        if (removable > 0) {
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(0, ticked == 0           ? Qt::Unchecked
                                  : ticked == removable ? Qt::Checked
                                                        : Qt::PartiallyChecked);
        }
        row->setData(0, Qt::AccessibleTextRole, row->text(0));
        row->setExpanded(store_.expanded().count("g#" + g.id) > 0);
    }
    tree_->setUpdatesEnabled(true);
    filling_ = false;
}

void DuplicatesView::onItemChanged(QTreeWidgetItem* item) {
    if (filling_)
        return;
    // The store's answer rebuilds the list, so it runs after the list has finished with the item.
    const bool member = item->parent() != nullptr;
    const std::string id = item->data(0, member ? kPathRole : kGroupRole).toString().toStdString();
    QMetaObject::invokeMethod(
        this,
        [this, member, id] {
            if (member)
                store_.toggle(id);
            else
                store_.toggleGroup(id);
        },
        Qt::QueuedConnection);
}

QWidget* DuplicatesView::buildFailed() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->addStretch();
    const QString code = store_.phase().failure;
    const QString key = code == QLatin1String("expired")
                            ? QStringLiteral("duplicates.failed.expired")
                        : code == QLatin1String("apply") ? QStringLiteral("duplicates.failed.apply")
                                                         : QStringLiteral("duplicates.failed.scan");
    auto* label = textLabel(L::text(key), box);
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    v->addStretch();
    return box;
}

QWidget* DuplicatesView::buildDone() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->addStretch();
    const auto& stop = store_.interruption();
    QString head;
    if (!stop) {
        head = L::format(store_.action() == Store::Action::clone
                             ? QStringLiteral("duplicates.done.clone")
                             : QStringLiteral("duplicates.done.trash"),
                         QString::number(store_.removed().size()), sizeOf(store_.removedBytes()));
    } else {
        // An early end is never told as a finished run: it names why and what was not reached.
        const QString key =
            *stop == QLatin1String("stopped")   ? QStringLiteral("duplicates.done.stopped")
            : *stop == QLatin1String("expired") ? QStringLiteral("duplicates.done.expired")
                                                : QStringLiteral("duplicates.done.engine");
        head =
            L::format(key, QString::number(store_.removed().size()), sizeOf(store_.removedBytes()),
                      QString::number(store_.notReached().size()));
    }
    auto* lead = textLabel(head, box);
    lead->setAlignment(Qt::AlignCenter);
    v->addWidget(lead);
    QStringList lines;
    for (const auto& s : store_.skipped())
        lines << abbreviateHomePath(QString::fromStdString(s.path), store_.home()) +
                     QStringLiteral(" — ") + reasonText(s.reason);
    if (!lines.isEmpty()) {
        v->addWidget(textLabel(
            L::format(QStringLiteral("duplicates.skippedHead"), QString::number(lines.size())),
            box));
        v->addWidget(textLabel(lines.mid(0, 8).join(QStringLiteral("\n")), box));
    }
    auto* back = new ui::SecondaryButton(
        L::text(QStringLiteral("duplicates.back")), ui::ButtonSize::regular,
        [this] { store_.dismissDone(); }, box);
    back->setAccessibleName(back->text());
    v->addWidget(back, 0, Qt::AlignCenter);
    v->addStretch();
    return box;
}

void DuplicatesView::rebuildFooter() {
    if (footer_) {
        footer_->hide();
        footerSlot_->removeWidget(footer_);
        footer_->deleteLater();
    }
    footer_ = new QWidget(this);
    auto* h = new QHBoxLayout(footer_);
    h->setContentsMargins(0, 0, 0, 0);
    const auto phase = store_.phase().kind;
    if (phase == Store::Phase::results) {
        const auto members = store_.selectedMembers();
        h->addWidget(
            textLabel(L::format(QStringLiteral("duplicates.selection"),
                                QString::number(members.size()), sizeOf(store_.selectedBytes())),
                      footer_, false),
            1);
    } else {
        h->addStretch(1);
    }
    if (store_.isBusy()) {
        auto* stop = new ui::SecondaryButton(
            L::text(QStringLiteral("duplicates.stop")), ui::ButtonSize::regular,
            [this] { store_.stop(); }, footer_);
        stop->setAccessibleName(stop->text());
        h->addWidget(stop);
    } else {
        auto* folder = new ui::SecondaryButton(
            L::text(QStringLiteral("duplicates.addFolder")), ui::ButtonSize::regular,
            [this] {
                const QString dir = QFileDialog::getExistingDirectory(
                    this, L::text(QStringLiteral("duplicates.addFolder")), store_.home());
                if (!dir.isEmpty())
                    store_.addFolder(dir);
            },
            footer_);
        folder->setAccessibleName(folder->text());
        h->addWidget(folder);
        auto* scan = new ui::SecondaryButton(
            L::text(QStringLiteral("duplicates.scan")), ui::ButtonSize::regular,
            [this] { store_.scan(); }, footer_);
        scan->setAccessibleName(scan->text());
        h->addWidget(scan);
    }
    if (phase == Store::Phase::results) {
        if (store_.kind() == Store::Kind::files) {
            auto* clone = new ui::SecondaryButton(
                L::text(QStringLiteral("duplicates.clone")), ui::ButtonSize::regular,
                [this] { confirm(Store::Action::clone); }, footer_);
            clone->setAccessibleName(clone->text());
            clone->setEnabled(store_.canClone());
            if (auto why = store_.cloneRefusal(); why && store_.canApply()) {
                const QString reason = reasonText(*why);
                clone->setToolTip(reason);
                clone->setAccessibleDescription(reason);
            }
            h->addWidget(clone);
        }
        auto* trash = new ui::PrimaryButton(
            L::text(QStringLiteral("duplicates.trash")), [this] { confirm(Store::Action::trash); },
            footer_);
        trash->setAccessibleName(trash->text());
        trash->setEnabled(store_.canApply());
        h->addWidget(trash);
    }
    footerSlot_->addWidget(footer_);
}

QWidget* DuplicatesView::confirmSheet() const {
    return isConfirming() ? confirm_->sheet() : nullptr;
}

void DuplicatesView::cancelConfirm() {
    if (confirm_)
        confirm_->setPresented(false);
}

void DuplicatesView::confirm(Store::Action action) {
    if (action == Store::Action::clone ? !store_.canClone() : !store_.canApply())
        return;
    ui::ConfirmDialogContent content;
    const auto members = store_.selectedMembers();
    const bool clone = action == Store::Action::clone;
    content.title = L::format(clone ? QStringLiteral("duplicates.confirm.cloneTitle")
                                    : QStringLiteral("duplicates.confirm.trashTitle"),
                              QString::number(members.size()));
    content.message = L::text(clone ? QStringLiteral("duplicates.confirm.cloneMessage")
                                    : QStringLiteral("duplicates.confirm.trashMessage"));
    for (const auto& m : members)
        content.items << abbreviateHomePath(QString::fromStdString(m.path), store_.home());
    content.totalText = sizeOf(store_.selectedBytes());
    content.confirmTitle =
        L::text(clone ? QStringLiteral("duplicates.clone") : QStringLiteral("duplicates.trash"));
    content.cancelTitle = L::text(QStringLiteral("duplicates.cancel"));
    content.tone =
        clone ? ui::ConfirmDialogContent::Tone::confirm : ui::ConfirmDialogContent::Tone::danger;
    if (confirm_)
        confirm_->deleteLater();
    confirm_ = new ui::AppConfirmDialog(this, content, [this, action] { store_.apply(action); });
    confirm_->setPresented(true);
}

}  // namespace tovra::kit
