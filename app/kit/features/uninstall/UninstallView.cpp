#include "app/kit/features/uninstall/UninstallView.h"

#include "app/ui/lists/HighlightKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/uninstall/UninstallScreenModel.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/CloseAppAlert.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/StepSegments.h"
#include "app/ui/art/TrashDrop.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace {

using Store = UninstallStore;
namespace USM = UninstallScreen;

// A text of a family whose last word the engine or a case name gives ("uninstall.kind." and
// the kind); the tables carry one entry per word.
QString caseText(const QString& family, const QString& word) {
    return L::text(family + word);
}

constexpr int kAppPathRole = Qt::UserRole + 1;
constexpr int kNodeIdRole = Qt::UserRole + 2;
constexpr int kCompactWidth = 676;

QString t(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // names and paths come from outside
    label->setText(text);
    label->setWordWrap(wrap);
    label->setAccessibleName(text);
    return label;
}

QLabel* iconLabel(const QString& path, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap pm = QPixmap::fromImage(AppIconView::image(path).scaled(
        int(side * dpr), int(side * dpr), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    label->setPixmap(pm);
    label->setFixedSize(side, side);
    return label;
}

// The screen's fonts are sized in pixels (the app's type scale), which have no point size.
QFont scaled(QFont f, qreal factor, bool bold) {
    if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, qRound(f.pixelSize() * factor)));
    else
        f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

// The style draws a check box's frame a shade darker than the window colour, which vanishes on
// the dark look: boxes get a window colour their frames show against. Progress bars get the
// accent for their fill, which a selected row shares: deepened until its white text reads.
QPalette framedPalette(QPalette pal, const QWidget* look) {
    pal.setColor(QPalette::Window, ui::AppPalette::textSecondary.resolve(look));
    const QColor text = Qt::white;
    pal.setColor(QPalette::HighlightedText, text);
    pal.setColor(QPalette::Highlight,
                 ui::AppContrast::legibleFill(ui::AppPalette::accentConfirm.resolve(look), text,
                                              ui::AppContrast::text));
    return pal;
}

// The phase as the main area switches on it: idle and listing share a view, so do preparing
// and removing.
int phaseKey(const Store::Phase& phase) {
    switch (phase.kind) {
        case Store::Phase::idle:
        case Store::Phase::listing:
            return 0;
        case Store::Phase::list:
            return 1;
        case Store::Phase::preparing:
        case Store::Phase::removing:
            return 2;
        case Store::Phase::done:
            return 3;
        case Store::Phase::failed:
            return 4;
    }
    return 0;
}

}  // namespace

const QStringList& UninstallView::installedApps() {
    // The desktop entries of the user's own apps stand in before the list run names any.
    static const QStringList paths = [] {
        const QDir dir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/applications"));
        QStringList names = dir.entryList(QDir::Files, QDir::Name);
        names = names.filter(QRegularExpression(QStringLiteral("\\.desktop$")));
        std::sort(names.begin(), names.end());
        QStringList out;
        for (const QString& n : names.mid(0, 13))
            out << dir.filePath(n);
        return out;
    }();
    return paths;
}

UninstallView::UninstallView(UninstallStore& store, QWidget* parent)
    : QWidget(parent), store_(store), home_(QDir::homePath()) {
    // Every text the screen does not size itself, the list and the native controls among them,
    // is in the app's typeface, not whichever face the platform ranks first.
    setFont(ui::AppFont::body());
    setAccessibleName(t("nav.uninstall"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 16);
    column->setSpacing(16);

    header_ = new QWidget(this);
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    title_ = plainLabel(t("nav.uninstall"), header_, false);
    title_->setFont(scaled(title_->font(), 1.6, true));
    h->addWidget(title_, 1);
    controls_ = new QWidget(header_);
    auto* c = new QHBoxLayout(controls_);
    c->setContentsMargins(0, 0, 0, 0);
    search_ = new ui::SearchField(store_.search(), t("uninstall.search"), t("uninstall.clear"),
                                  controls_);
    search_->setAccessibleName(t("uninstall.search"));
    search_->setMinimumWidth(140);
    search_->setMaximumWidth(220);
    connect(search_, &ui::SearchField::textEdited, this,
            [this](const QString& text) { store_.setSearch(text); });
    c->addWidget(search_);
    sortBox_ = new QComboBox(controls_);
    sortBox_->setAccessibleName(t("uninstall.sortLabel"));
    for (Store::Sort s : Store::allSorts())
        sortBox_->addItem(caseText(QStringLiteral("uninstall.sort."), Store::rawValue(s)),
                          Store::rawValue(s));
    connect(sortBox_, &QComboBox::activated, this, [this](int index) {
        if (auto s = Store::sortFromRaw(sortBox_->itemData(index).toString()))
            store_.setSort(*s);
    });
    c->addWidget(sortBox_);
    auto* reload = new ui::SecondaryButton(
        t("uninstall.reload"), ui::ButtonSize::regular, [this] { store_.load(); }, controls_);
    reload->setAccessibleName(t("uninstall.reload"));
    c->addWidget(reload);
    auto* reloadKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    connect(reloadKey, &QShortcut::activated, this, [this] {
        if (store_.phase().kind == Store::Phase::list)
            store_.load();
    });
    h->addWidget(controls_);
    column->addWidget(header_);

    mainSlot_ = new QVBoxLayout;
    column->addLayout(mainSlot_, 1);
    barSlot_ = new QVBoxLayout;
    column->addLayout(barSlot_);

    notice_ = new DoneNotice(this, store_.phase().kind == Store::Phase::done);
    alert_ = new CloseAppAlert(this, [this](bool quit) { store_.answerClosePrompt(quit); });
    connect(&store_, &Store::changed, this, &UninstallView::refresh);
    refresh();
}

UninstallView::~UninstallView() = default;

void UninstallView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (store_.phase().kind == Store::Phase::idle)
        store_.load();
}

void UninstallView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Crossing the compact width lays the list and the details out anew.
    if (list_ && mainKey() != mainKey_)
        rebuildMain();
}

void UninstallView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppPalette::bgWindow.resolve(this));
}

bool UninstallView::event(QEvent* event) {
    // A new look (light or dark, set here or by the desktop) reaches widgets whose palettes
    // were set from the old one: the phase's view is built again in it. Queued, as the change
    // is still being told to the widgets the rebuild replaces.
    if (event->type() == ui::AppEnvironment::environmentChangeEvent() && !lookQueued_) {
        lookQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                lookQueued_ = false;
                const bool dark = ui::AppAppearance::isDark(this);
                if (dark == builtDark_)
                    return;
                builtDark_ = dark;
                mainKey_.clear();
                refresh();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void UninstallView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ThemeChange)
        applyLook();
}

void UninstallView::applyLook() {
    namespace P = ui::AppPalette;
    QPalette pal = palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        pal.setColor(role, P::bgWindow.resolve(this));
    pal.setColor(QPalette::AlternateBase, P::bgCard.resolve(this));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, P::textPrimary.resolve(this));
    pal.setColor(QPalette::PlaceholderText, P::textSecondary.resolve(this));
    pal.setColor(QPalette::Button, P::bgCard.resolve(this));
    for (auto role : {QPalette::Mid, QPalette::Dark, QPalette::Shadow})
        pal.setColor(role, P::textSecondary.resolve(this));
    if (pal != palette())
        setPalette(pal);
}

QString UninstallView::mainKey() const {
    const auto& p = store_.phase();
    QString key = QString::number(phaseKey(p)) + p.failure;
    if (p.kind == Store::Phase::list)
        key += store_.apps().empty() ? QStringLiteral("e") : QStringLiteral("l");
    if (p.kind == Store::Phase::list && list_)
        key += width() < kCompactWidth ? QStringLiteral("c") : QStringLiteral("w");
    if (p.kind == Store::Phase::done)
        key += QStringLiteral("|%1|%2|%3|%4|%5")
                   .arg(store_.removedInfo().size())
                   .arg(store_.skipped().size())
                   .arg(store_.notReached().size())
                   .arg(store_.interruption().value_or(QString()))
                   .arg(store_.lastRemovalPermanent());
    return key;
}

void UninstallView::refresh() {
    applyLook();
    rebuildHeader();
    // Each phase's view is built once and then follows the store in place, so the pictures
    // keep their motion from one report of the engine to the next.
    if (mainKey() != mainKey_) {
        rebuildMain();
    } else if (phaseKey(store_.phase()) == 0) {
        updateLoading();
    } else if (phaseKey(store_.phase()) == 1 && list_) {
        fillList();
        rebuildDetails();
    } else if (phaseKey(store_.phase()) == 2) {
        updateRemoving();
    }
    rebuildBar();
    notice_->keepAbove(bar_);  // the done banner rises above the bar, never over it
    syncAlert();
    notice_->setDone(
        store_.phase().kind == Store::Phase::done, USM::removalWasClean(store_),
        [this] {
            return USM::doneTitle(store_) + QStringLiteral(" \u00B7 ") +
                   ui::SizeText::format(store_.removedBytes());
        },
        [this] { store_.dismissDone(); });
    // The passing notice floats over whatever the list run builds after it went up.
    if (QWidget* box = notice_->box())
        box->raise();
}

void UninstallView::rebuildHeader() {
    const auto kind = store_.phase().kind;
    header_->setVisible(kind == Store::Phase::list || kind == Store::Phase::failed);
    controls_->setVisible(kind == Store::Phase::list);
    if (search_->text() != store_.search())
        search_->setText(store_.search());
    const int index = sortBox_->findData(Store::rawValue(store_.sort()));
    if (sortBox_->currentIndex() != index)
        sortBox_->setCurrentIndex(index);
}

void UninstallView::rebuildMain() {
    mainKey_ = mainKey();
    builtDark_ = ui::AppAppearance::isDark(this);
    if (main_) {
        main_->hide();
        mainSlot_->removeWidget(main_);
        main_->deleteLater();
    }
    list_ = nullptr;
    tree_ = nullptr;
    chips_ = nullptr;
    details_ = nullptr;
    detailsSlot_ = nullptr;
    orbit_ = nullptr;
    orbitCount_ = nullptr;
    orbitWord_ = nullptr;
    drop_ = nullptr;
    dropSlot_ = nullptr;
    removingCounter_ = removingStatus_ = removingLine_ = nullptr;
    steps_ = nullptr;
    shelf_ = nullptr;
    detailsKey_.clear();
    switch (store_.phase().kind) {
        case Store::Phase::idle:
        case Store::Phase::listing:
            main_ = buildLoading();
            break;
        case Store::Phase::list:
            main_ = store_.apps().empty() ? buildEmpty() : buildList();
            break;
        case Store::Phase::preparing:
        case Store::Phase::removing:
            main_ = buildRemoving();
            break;
        case Store::Phase::done:
            main_ = buildDone();
            break;
        case Store::Phase::failed:
            main_ = buildFailed();
            break;
    }
    mainSlot_->addWidget(main_);
    main_->show();  // at once, not on the layout's next turn: what is built is what shows
    mainKey_ = mainKey();
}

QWidget* UninstallView::buildLoading() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setSpacing(24);
    v->addStretch();
    orbit_ = new ui::IconOrbit({}, true, box);
    // The orbit is drawn for 460 points and gives way in a short window.
    orbit_->setMinimumSize(240, 240);
    orbit_->setMaximumSize(460, 460);
    orbit_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* centre = new QWidget;
    auto* cv = new QVBoxLayout(centre);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(2);
    cv->addStretch();
    orbitCount_ = new ui::MetricValue(QStringLiteral("\u2026"), std::nullopt,
                                      ui::MetricValue::Size::large, centre);
    cv->addWidget(orbitCount_, 0, Qt::AlignHCenter);
    orbitWord_ =
        new ui::AppLabel(QString(), ui::AppFont::caption(), ui::AppPalette::textSecondary, centre);
    orbitWord_->setAlignment(Qt::AlignHCenter);
    cv->addWidget(orbitWord_, 0, Qt::AlignHCenter);
    cv->addStretch();
    orbit_->setContent(centre);
    v->addWidget(orbit_, 0, Qt::AlignHCenter);
    auto* line = new ui::AppLabel(t("uninstall.gathering"), ui::AppFont::screenTitle(),
                                  ui::AppPalette::textPrimary, box);
    line->setAlignment(Qt::AlignCenter);
    line->setAccessibleName(line->text());
    v->addWidget(line);
    v->addStretch();
    orbitPaths_.clear();
    updateLoading();
    return box;
}

// The orbit keeps turning while the list run reports: only its icons and the count change.
void UninstallView::updateLoading() {
    if (!orbit_)
        return;
    const QStringList& listed = store_.listedPaths();
    const QStringList shown = listed.isEmpty() ? installedApps() : listed.mid(0, 13);
    if (shown != orbitPaths_) {
        orbitPaths_ = shown;
        std::vector<QImage> icons;
        for (const QString& p : shown)
            icons.push_back(AppIconView::image(p));
        orbit_->setIcons(std::move(icons));
    }
    const qsizetype n = listed.size();
    const QString count = n == 0 ? QStringLiteral("\u2026") : QString::number(n);
    orbitCount_->setText(count, true);
    orbitWord_->setText(t(n == 1 ? "uninstall.appWord" : "uninstall.appsWord"));
    orbit_->setAccessibleName(count + u' ' + orbitWord_->text());
}

QWidget* UninstallView::buildEmpty() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->addStretch();
    auto* head = plainLabel(t("uninstall.empty"), box);
    head->setFont(scaled(head->font(), 1.3, true));
    head->setAlignment(Qt::AlignCenter);
    v->addWidget(head);
    auto* intro = plainLabel(t("uninstall.intro"), box);
    intro->setAlignment(Qt::AlignCenter);
    v->addWidget(intro);
    v->addStretch();
    return box;
}

QWidget* UninstallView::buildList() {
    const bool compact = width() < kCompactWidth;
    auto* box = new QWidget(this);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(compact ? 12 : 16);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    std::vector<ui::FilterChips::Option> options;
    for (Store::Filter f : store_.filters())
        options.push_back({Store::rawValue(f),
                           caseText(QStringLiteral("uninstall.filter."), Store::rawValue(f)),
                           qint64(store_.count(f))});
    chips_ = new ui::FilterChips(options, Store::rawValue(store_.filter()), box);
    chips_->setAccessibleName(t("uninstall.filters"));
    connect(chips_, &ui::FilterChips::selectionWritten, this, [this](const QVariant& id) {
        if (auto f = Store::filterFromRaw(id.toString()))
            store_.setFilter(*f);
    });
    left->addWidget(chips_);
    list_ = new QTreeWidget(box);
    list_->setAccessibleName(t("uninstall.appList"));
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setIconSize(QSize(32, 32));
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // A fixed size column: fitting it to its contents measures every row on every change.
    list_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    list_->header()->resizeSection(
        1, list_->fontMetrics().horizontalAdvance(QStringLiteral("999.9 MB")) + 16);
    list_->setFrameShape(QFrame::NoFrame);
    // The wide layout gives way down to the compact widths: were its least width above the
    // compact threshold, a window narrowed from wide could never get there and would cut it.
    list_->setMinimumWidth(260);
    list_->installEventFilter(this);
    list_->setPalette(framedPalette(list_->palette(), this));
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_)
            return;
        const QString path = item->data(0, kAppPathRole).toString();
        QMetaObject::invokeMethod(
            this, [this, path] { store_.toggle(path); }, Qt::QueuedConnection);
    });
    // The keyboard's row is the highlighted app: arrows move it as a click does.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_ || item == nullptr)
            return;
        const QString path = item->data(0, kAppPathRole).toString();
        if (path.isEmpty() || store_.highlighted() == path)
            return;
        QMetaObject::invokeMethod(
            this, [this, path] { store_.highlight(path); }, Qt::QueuedConnection);
    });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QString path = item->data(0, kAppPathRole).toString();
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                store_.highlight(path);
                if (list_)
                    list_->setFocus();
            },
            Qt::QueuedConnection);
    });
    left->addWidget(list_, 1);
    h->addLayout(left, 1);
    auto* right = new QWidget(box);
    right->setMinimumWidth(260);
    right->setMaximumWidth(compact ? 260 : 340);
    right->setAutoFillBackground(true);
    {
        QPalette pal = right->palette();
        pal.setColor(QPalette::Window, ui::AppPalette::bgCard.resolve(this));
        right->setPalette(pal);
    }
    // The details scroll when the window is too short for them, so the pane never asks the
    // window for more height than it has.
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget;
    detailsSlot_ = new QVBoxLayout(holder);
    detailsSlot_->setContentsMargins(16, 16, 16, 16);
    auto* scroll = new ui::AppScrollView(0, holder, right);
    scroll->setContentFillsHeight();
    rightLayout->addWidget(scroll);
    h->addWidget(right);
    fillList();
    rebuildDetails();
    return box;
}

void UninstallView::fillList() {
    if (!list_)
        return;
    if (chips_) {
        chips_->setSelection(Store::rawValue(store_.filter()));
    }
    filling_ = true;
    list_->setUpdatesEnabled(false);
    const auto visible = store_.visibleApps();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Rows are reused in place: rebuilding 500 rows per keystroke would be felt.
    while (list_->topLevelItemCount() > int(visible.size()) + (visible.empty() ? 1 : 0))
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    int row = 0;
    QTreeWidgetItem* highlighted = nullptr;
    if (visible.empty()) {
        QTreeWidgetItem* item =
            list_->topLevelItemCount() > 0 ? list_->topLevelItem(0) : new QTreeWidgetItem(list_);
        item->setText(0, t("uninstall.noMatch"));
        item->setText(1, {});
        item->setIcon(0, {});
        item->setData(0, kAppPathRole, QString());
        item->setData(0, Qt::CheckStateRole, QVariant());
        item->setFlags(Qt::ItemIsEnabled);
        row = 1;
    }
    for (const Store::App& a : visible) {
        QTreeWidgetItem* item = row < list_->topLevelItemCount() ? list_->topLevelItem(row)
                                                                 : new QTreeWidgetItem(list_);
        ++row;
        QStringList chips;
        if (auto p = store_.previews().find(a.path);
            p != store_.previews().end() && p->second.running)
            chips << t("uninstall.running");
        if (a.isProtected)
            chips << t("uninstall.protected");
        QString subtitle = USM::usedText(a, now);
        if (auto caption = USM::sourceCaption(a))
            subtitle += QStringLiteral(" \u00B7 ") + *caption;
        if (!chips.isEmpty())
            subtitle += QStringLiteral(" \u00B7 ") + chips.join(QStringLiteral(" \u00B7 "));
        // The name drawn with its own line breaks and direction controls shown (the item's
        // line break is the one between name and subtitle).
        const QString text = ui::visibleName(a.name) + u'\n' + subtitle;
        if (item->text(0) != text)
            item->setText(0, text);
        item->setText(1, USM::appSizeText(a));
        if (item->data(0, kAppPathRole).toString() != a.path) {
            item->setData(0, kAppPathRole, a.path);
            item->setIcon(0, QIcon(QPixmap::fromImage(AppIconView::image(a.path))));
        }
        item->setData(0, Qt::AccessibleTextRole, a.name);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!a.isProtected)
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(0, store_.checked().count(a.path) ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0,
                         a.isProtected ? a.note.value_or(t("uninstall.protectedHelp")) : QString());
        if (store_.highlighted() == a.path)
            highlighted = item;
    }
    list_->setCurrentItem(highlighted);
    if (!highlighted)
        list_->clearSelection();
    list_->setUpdatesEnabled(true);
    filling_ = false;
}

QString UninstallView::detailsKey() const {
    // The pane is rebuilt only when what it shows changed.
    QString key = store_.highlighted().value_or(QString());
    if (const Store::App* a = store_.highlighted() ? store_.app(*store_.highlighted()) : nullptr) {
        auto p = store_.previews().find(a->path);
        key += p == store_.previews().end() ? QStringLiteral("|loading") : QStringLiteral("|shown");
        if (p != store_.previews().end()) {
            key += QString::number(store_.withData()) + QString::number(store_.showFiles());
            for (const Store::File& f : p->second.files)
                key += store_.isSelected(f) ? u'1' : u'0';
            key += QString::number(p->second.files.size()) + p->second.warnings.join(u'|');
        }
    }
    return key;
}

void UninstallView::rebuildDetails() {
    if (!detailsSlot_)
        return;
    const QString key = detailsKey();
    if (key == detailsKey_ && details_) {
        return;
    }
    detailsKey_ = key;
    if (details_) {
        details_->hide();
        detailsSlot_->removeWidget(details_);
        details_->deleteLater();
    }
    tree_ = nullptr;
    details_ = new QWidget(detailsSlot_->parentWidget());
    details_->setAccessibleName(t("uninstall.details"));
    auto* v = new QVBoxLayout(details_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    const Store::App* app = store_.highlighted() ? store_.app(*store_.highlighted()) : nullptr;
    if (!app) {
        v->addSpacing(32);
        auto* pick = plainLabel(t("uninstall.pickApp"), details_);
        pick->setAlignment(Qt::AlignHCenter);
        v->addWidget(pick);
        v->addStretch();
        detailsSlot_->addWidget(details_);
        details_->show();
        return;
    }
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(iconLabel(app->path, 40, details_));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = plainLabel(app->name, details_, false);
    name->setFont(scaled(name->font(), 1.15, true));
    names->addWidget(name);
    names->addWidget(plainLabel(USM::detailLine(*app), details_));
    head->addLayout(names, 1);
    v->addLayout(head);

    auto preview = store_.previews().find(app->path);
    if (app->isProtected) {
        v->addWidget(new ui::StateCard(ui::StateCard::Kind::locked, t("uninstall.protected"),
                                       app->note.value_or(t("uninstall.protectedHelp")), {},
                                       details_));
        v->addStretch();
    } else if (preview == store_.previews().end()) {
        v->addWidget(
            tovraLoader(t("uninstall.scanningFiles"), ui::LoadingView::Size::small, details_), 1);
    } else {
        const Store::Preview& p = preview->second;
        for (const QString& w : p.warnings)
            v->addWidget(plainLabel(QStringLiteral("\u26A0 ") + w, details_));
        const USM::FileGroups groups = USM::fileGroups(p);
        auto section = [&](const QString& title, const std::vector<Store::File>& files, bool dim) {
            auto* label = plainLabel(title, details_, false);
            label->setFont(scaled(label->font(), 1.0, true));
            v->addWidget(label);
            for (const USM::KindRow& r : USM::kindRows(store_, files, dim)) {
                auto* row = new QHBoxLayout;
                auto* kind = plainLabel(r.title, details_, false);
                auto* size = plainLabel(r.sizeText, details_, false);
                if (dim) {
                    QPalette pal = kind->palette();
                    pal.setColor(QPalette::WindowText, ui::AppPalette::textTertiary.resolve(this));
                    kind->setPalette(pal);
                    size->setPalette(pal);
                }
                row->addWidget(kind, 1);
                row->addWidget(size);
                v->addLayout(row);
            }
        };
        if (!groups.remove.empty())
            section(t("uninstall.willRemove"), groups.remove, false);
        if (!groups.personal.empty()) {
            section(
                t(store_.withData() ? "uninstall.personalRemoved" : "uninstall.personalKeptHeader"),
                groups.personal, !store_.withData());
            if (std::any_of(groups.personal.begin(), groups.personal.end(),
                            [](const Store::File& f) { return f.selectable; })) {
                auto* box = new QCheckBox(t("uninstall.withData"), details_);
                box->setPalette(framedPalette(box->palette(), this));
                box->setAccessibleName(t("uninstall.withData"));
                box->setChecked(store_.withData());
                connect(box, &QCheckBox::toggled, this, [this](bool on) {
                    QMetaObject::invokeMethod(
                        this, [this, on] { store_.setWithData(on); }, Qt::QueuedConnection);
                });
                v->addWidget(box);
            }
        }
        if (!groups.system.empty())
            section(t("uninstall.systemKept"), groups.system, true);
        const QString toggleText =
            t(store_.showFiles() ? "uninstall.hideFiles" : "uninstall.showFiles");
        auto* files = new ui::SecondaryButton(
            toggleText, ui::ButtonSize::regular,
            [this] { store_.setShowFiles(!store_.showFiles()); }, details_);
        files->setAccessibleName(toggleText);
        v->addWidget(files, 0, Qt::AlignLeft);
        if (store_.showFiles()) {
            tree_ = new QTreeWidget(details_);
            tree_->setAccessibleName(t("uninstall.fileTree"));
            tree_->setColumnCount(2);
            tree_->setHeaderHidden(true);
            tree_->header()->setStretchLastSection(false);
            tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
            tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
            tree_->setFrameShape(QFrame::NoFrame);
            tree_->setPalette(framedPalette(tree_->palette(), this));
            connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
                if (filling_)
                    return;
                if (auto file = USM::tickedFile(item->data(0, kNodeIdRole).toString()))
                    QMetaObject::invokeMethod(
                        this, [this, path = *file] { store_.toggleFile(path); },
                        Qt::QueuedConnection);
            });
            auto expanded = [this] {
                std::set<QString> open;
                for (int i = 0; i < tree_->topLevelItemCount(); ++i)
                    if (tree_->topLevelItem(i)->isExpanded())
                        open.insert(tree_->topLevelItem(i)->data(0, kNodeIdRole).toString());
                store_.setExpandedGroups(std::move(open));
            };
            connect(tree_, &QTreeWidget::itemExpanded, this, expanded);
            connect(tree_, &QTreeWidget::itemCollapsed, this, expanded);
            v->addWidget(tree_, 1);
            fillTree();
        } else {
            v->addStretch();
        }
    }
    detailsSlot_->addWidget(details_);
    details_->show();
}

void UninstallView::fillTree() {
    if (!tree_ || !store_.highlighted())
        return;
    auto p = store_.previews().find(*store_.highlighted());
    if (p == store_.previews().end())
        return;
    filling_ = true;
    tree_->clear();
    auto checkState = [](USM::Tick tick) {
        return tick == USM::Tick::on    ? Qt::Checked
               : tick == USM::Tick::off ? Qt::Unchecked
                                        : Qt::PartiallyChecked;
    };
    for (const USM::TreeNode& g : USM::treeNodes(store_, p->second, home_)) {
        auto* group = new QTreeWidgetItem(tree_);
        group->setText(0, g.subtitle
                              ? ui::visibleName(g.title) + u'\n' + ui::visibleName(*g.subtitle)
                              : ui::visibleName(g.title));
        group->setText(1, g.valueText);
        group->setData(0, kNodeIdRole, g.id);
        group->setData(0, Qt::AccessibleTextRole, g.title);
        group->setData(0, Qt::CheckStateRole, checkState(g.tick));
        group->setFlags(Qt::ItemIsEnabled);
        for (const USM::TreeNode& f : g.children) {
            auto* item = new QTreeWidgetItem(group);
            item->setText(0, ui::visibleName(f.title) + u'\n' +
                                 ui::visibleName(f.subtitle.value_or(QString())));
            item->setText(1, f.valueText);
            item->setData(0, kNodeIdRole, f.id);
            item->setData(0, Qt::AccessibleTextRole, f.subtitle.value_or(f.title));
            item->setFlags(f.selectable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                                        : Qt::ItemFlags());
            item->setCheckState(0, checkState(f.tick));
        }
        group->setExpanded(store_.expandedGroups().count(g.id) > 0);
    }
    filling_ = false;
}

QWidget* UninstallView::buildRemoving() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setSpacing(16);
    v->addStretch();
    dropSlot_ = new QVBoxLayout;
    dropSlot_->setContentsMargins(0, 0, 0, 0);
    v->addLayout(dropSlot_);
    v->addSpacing(16);
    removingCounter_ = new ui::AppLabel(
        QString(), ui::AppFont::withWeight(ui::AppFont::caption(), ui::FontWeight::semibold),
        ui::AppPalette::accentConfirmDeep, box);
    removingCounter_->setAlignment(Qt::AlignCenter);
    v->addWidget(removingCounter_);
    removingStatus_ =
        new ui::AppLabel(QString(), ui::AppFont::sizeNumber(), ui::AppPalette::textPrimary, box);
    removingStatus_->setElide(Qt::ElideMiddle);
    removingStatus_->setAlignment(Qt::AlignCenter);
    v->addWidget(removingStatus_);
    removingLine_ =
        new ui::AppLabel(QString(), ui::AppFont::body(), ui::AppPalette::textSecondary, box);
    removingLine_->setAlignment(Qt::AlignCenter);
    v->addWidget(removingLine_);
    v->addSpacing(16);
    const USM::StepFill fill = USM::stepFill(store_);
    steps_ = new ui::StepSegments(fill.total, fill.done, fill.current, box);
    steps_->setMinimumWidth(320);
    steps_->setMaximumWidth(480);
    v->addWidget(steps_, 0, Qt::AlignHCenter);
    v->addStretch();
    dropPath_.reset();
    drop_ = nullptr;
    updateRemoving();
    return box;
}

// The picture throws the current app's icon while the engine removes it; it is drawn anew only
// when the removal moves on to another app, and the texts and steps follow every change.
void UninstallView::updateRemoving() {
    if (!steps_)
        return;
    const auto path = USM::currentStepPath(store_);
    const bool live = store_.phase().kind == Store::Phase::removing;
    if (!drop_ || path != dropPath_) {
        dropPath_ = path;
        QImage icon;
        if (path) {
            icon = AppIconView::image(*path);
        } else {
            icon = QImage(128, 128, QImage::Format_ARGB32_Premultiplied);
            icon.fill(Qt::transparent);
            QPainter painter(&icon);
            ui::AppSymbols::paint(painter, QRectF(0, 0, 128, 128), QStringLiteral("app.dashed"),
                                  ui::AppPalette::textSecondary.resolve(this));
        }
        if (drop_) {
            dropSlot_->removeWidget(drop_);
            drop_->hide();
            drop_->deleteLater();
        }
        drop_ = new ui::TrashDrop(icon, live, dropSlot_->parentWidget());
        drop_->setFixedSize(int(ui::TrashDrop::width), int(ui::TrashDrop::height));
        dropSlot_->addWidget(drop_, 0, Qt::AlignHCenter);
        drop_->show();
    }
    drop_->setLive(live);
    removingCounter_->setText(USM::counterText(store_));
    removingStatus_->setText(USM::removingStatus(store_));
    removingStatus_->setAccessibleName(removingStatus_->text());
    const auto line = path ? USM::removingLine(store_, *path) : std::nullopt;
    removingLine_->setText(line.value_or(QString()));
    removingLine_->setVisible(line.has_value());
    const USM::StepFill fill = USM::stepFill(store_);
    steps_->setProgress(fill.total, fill.done, fill.current);
}

QWidget* UninstallView::buildDone() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setSpacing(12);
    auto* head = plainLabel(USM::doneTitle(store_), box);
    head->setFont(scaled(head->font(), 1.5, true));
    head->setAlignment(Qt::AlignCenter);
    v->addWidget(head);
    if (auto detail = USM::doneDetail(store_)) {
        auto* d = plainLabel(*detail, box);
        d->setAlignment(Qt::AlignCenter);
        v->addWidget(d);
    }
    if (store_.interruption()) {
        auto* stopped = plainLabel(USM::stoppedLine(store_), box);
        stopped->setAlignment(Qt::AlignCenter);
        v->addWidget(stopped);
    }
    if (!store_.removedInfo().empty()) {
        std::vector<ui::ShelfItem> items;
        for (const auto& info : store_.removedInfo())
            items.push_back(
                {info.path, AppIconView::image(info.path), info.name,
                 info.sizeKnown ? std::optional(ui::SizeText::format(info.bytes)) : std::nullopt});
        shelf_ = new ui::GlassShelf(std::move(items), 5, box);
        v->addWidget(shelf_, 0, Qt::AlignHCenter);
    }
    QList<SkippedEntry> left;
    for (const QString& p : store_.notReached())
        left.append({p, QStringLiteral("not_reached"), std::nullopt});
    for (const auto& s : store_.skipped())
        left.append({s.path, s.reason, s.detail});
    if (!left.isEmpty())
        v->addWidget(new SkippedCard(
            L::format(QStringLiteral("uninstall.skippedLine %lld"), qint64(left.size())), left,
            [this](const QString& p) { return USM::leftLabel(store_, p, home_); }, std::nullopt,
            box));
    // The buttons stay out of the scrolling part: a long list of what was left scrolls, the way
    // out of the results never does.
    auto* view = new QWidget(this);
    auto* scroll = new ui::AppScrollView(0, box, view);  // before the buttons: Tab meets it first
    scroll->setFitsContent();
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    if (!store_.removedInfo().empty() && !store_.lastRemovalPermanent()) {
        auto* trash = new ui::SecondaryButton(
            t("uninstall.openTrash"), ui::ButtonSize::large,
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///"))); }, view);
        trash->setAccessibleName(trash->text());
        actions->addWidget(trash);
    }
    auto* done = new ui::SecondaryButton(
        t("smart.doneButton"), ui::ButtonSize::large, [this] { store_.dismissDone(); }, view);
    done->setAccessibleName(done->text());
    done->setShortcut(QKeySequence(Qt::Key_Return));
    actions->addWidget(done);
    actions->addStretch();
    // Centred with its buttons when the pane has room; when it has not, the content gives up
    // height and scrolls.
    auto* column = new QVBoxLayout(view);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(scroll);
    column->addLayout(actions);
    column->addStretch(1);
    return view;
}

QWidget* UninstallView::buildFailed() {
    const QString code = store_.phase().failure;
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->addStretch();
    const QString action =
        t(code == QLatin1String("list") ? "uninstall.tryAgain" : "uninstall.back");
    auto* card = new ui::StateCard(
        code == QLatin1String("expired") ? ui::StateCard::Kind::info : ui::StateCard::Kind::error,
        USM::failureTitle(code), USM::failureDetail(code),
        {ui::StateCard::Action(action, true, [this] { store_.dismissDone(); })}, box);
    card->setMaximumWidth(460);
    v->addWidget(card, 0, Qt::AlignHCenter);
    v->addSpacing(80);
    v->addStretch();
    return box;
}

void UninstallView::rebuildBar() {
    const USM::BottomBar bar = USM::bottomBar(store_);
    const QString key = QString::number(bar.kind) + bar.label + bar.detail +
                        QString::number(bar.progress.value_or(-1));
    if (key == barKey_ && bar_)
        return;
    barKey_ = key;
    if (bar_) {
        bar_->hide();
        barSlot_->removeWidget(bar_);
        bar_->deleteLater();
        bar_ = nullptr;
    }
    if (bar.kind == USM::BottomBar::none)
        return;
    bar_ = new QWidget(this);
    bar_->setAccessibleName(t("uninstall.actionBar"));
    auto* h = new QHBoxLayout(bar_);
    h->setContentsMargins(0, 0, 0, 0);
    if (bar.kind == USM::BottomBar::loader) {
        auto* column = new QVBoxLayout;
        column->addWidget(plainLabel(bar.label, bar_, false));
        auto* progress = new QProgressBar(bar_);
        progress->setTextVisible(false);
        progress->setMaximumHeight(6);
        progress->setAccessibleName(bar.label);
        progress->setPalette(framedPalette(progress->palette(), this));
        if (bar.progress) {
            progress->setRange(0, 1000);
            progress->setValue(int(*bar.progress * 1000));
        } else {
            progress->setRange(0, 0);
        }
        column->addWidget(progress);
        h->addLayout(column, 1);
        barSlot_->addWidget(bar_);
        bar_->show();
        return;
    }
    h->addWidget(plainLabel(bar.label + QStringLiteral(" \u00B7 ") + bar.detail, bar_, false), 1);
    auto* more = new QPushButton(t("uninstall.moreActions"), bar_);
    more->setAccessibleName(t("uninstall.moreActions"));
    auto* menu = new QMenu(more);
    QAction* forGood = menu->addAction(t("uninstall.deletePermanently"));
    connect(forGood, &QAction::triggered, this, [this] { askToRemove(true); });
    more->setMenu(menu);
    h->addWidget(more);
    const QString moveTitle = L::format(QStringLiteral("uninstall.moveSize"), bar.detail);
    auto* move = new ui::DangerButton(
        moveTitle, ui::ButtonSize::large, ui::AlreadyConfirmed{}, [this] { askToRemove(false); },
        bar_);
    move->setAccessibleName(moveTitle);
    move->setShortcut(QKeySequence(Qt::Key_Return));
    h->addWidget(move);
    barSlot_->addWidget(bar_);
    bar_->show();
}

void UninstallView::askToRemove(bool permanent) {
    if (!store_.canRemove())
        return;
    confirmPermanent_ = permanent;
    if (confirm_)
        confirm_->deleteLater();
    confirm_ = new ui::AppConfirmDialog(this, USM::confirmContent(store_, permanent),
                                        [this] { store_.remove(confirmPermanent_); });
    confirm_->setPresented(true);
}

bool UninstallView::isConfirming() const {
    return confirm_ && confirm_->isPresented();
}

QWidget* UninstallView::confirmSheet() const {
    return isConfirming() ? confirm_->sheet() : nullptr;
}

QMessageBox* UninstallView::closeAlert() const {
    return alert_->box();
}

void UninstallView::syncAlert() {
    const auto& prompt = store_.closePrompt();
    alert_->sync(prompt ? std::optional<CloseAppAlert::Texts>(
                              {L::format(QStringLiteral("uninstall.quitTitle"), prompt->name),
                               t("uninstall.quitMessage")})
                        : std::nullopt);
}

bool UninstallView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier &&
            store_.highlighted()) {
            QuickLook::shared().toggle(*store_.highlighted());
            return true;
        }
        // Space previews, so Ctrl+Space ticks the keyboard's row.
        if (ui::isTickKey(*key)) {
            if (QTreeWidgetItem* item = list_->currentItem()) {
                const QString path = item->data(0, kAppPathRole).toString();
                if (!path.isEmpty() && (item->flags() & Qt::ItemIsUserCheckable))
                    store_.toggle(path);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UninstallView::dragEnterEvent(QDragEnterEvent* event) {
    if (store_.phase().kind == Store::Phase::list && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void UninstallView::dropEvent(QDropEvent* event) {
    if (store_.phase().kind != Store::Phase::list) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // An app is known here by its desktop entry, so only such entries select anything.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().toLower() != QLatin1String("desktop"))
            continue;
        QMetaObject::invokeMethod(
            this, [this, path] { store_.select(path); }, Qt::QueuedConnection);
    }
}

}  // namespace tovra::kit
