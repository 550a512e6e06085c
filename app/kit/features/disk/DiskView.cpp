#include "app/kit/features/disk/DiskView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/features/disk/DiskList.h"
#include "app/kit/features/disk/DiskScreenText.h"
#include "app/kit/features/disk/FirstThatFits.h"
#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/kit/shared/L.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SegmentedPills.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/treemap/Treemap.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace P = ui::AppPalette;
namespace T = DiskScreenText;
using ui::operator""_sym;
using Mode = DiskStore::Mode;
using TrashPhase = DiskStore::TrashPhase;

namespace {

constexpr int kDoneLineWidth = 560;  // points
constexpr qreal kScanningMapOpacity = 0.4;

QString diskText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

void diskReplaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the next frame, not only once the event loop deletes it
            w->deleteLater();
        }
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
    slot->setVisible(widget != nullptr);
    // A widget added to a shown slot appears only after a queued show; rebuilds come from
    // store events that may arrive before it, so show it now.
    if (widget)
        widget->show();
}

// Hands the folder map's keys to the list, which knows the rows the map shows as tiles.
class DiskMapKeys : public QObject {
  public:
    DiskMapKeys(QWidget* map, DiskList* list) : QObject(map), list_(list) {
        map->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && list_)
            return list_->handleKey(static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<DiskList> list_;
};

QWidget* slotWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

// A style sheet holds the colour it was given: `sheet` (with %1 for the colour) is set again
// whenever the look changes, light to dark or back, so the text stays legible on the new ground.
void styleInLook(QWidget* widget, ui::ColorPair color, const QString& sheet) {
    class Follower : public QObject {
      public:
        Follower(QWidget* widget, ui::ColorPair color, QString sheet)
            : QObject(widget), widget_(widget), color_(color), sheet_(std::move(sheet)) {
            apply();
            widget->installEventFilter(this);
        }

      protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == widget_ && event->type() == ui::AppEnvironment::environmentChangeEvent())
                apply();
            return QObject::eventFilter(watched, event);
        }

      private:
        void apply() {
            const QColor c = color_.resolve(widget_);
            QPalette pal = widget_->palette();
            pal.setColor(QPalette::ButtonText, c);
            widget_->setPalette(pal);
            widget_->setStyleSheet(sheet_.arg(c.name()));
        }

        QWidget* widget_;
        ui::ColorPair color_;
        QString sheet_;
    };
    new Follower(widget, color, sheet);
}

// A plain text button in the screen's fonts, with its accessible name.
QPushButton* plainButton(const QString& title, const QFont& font, ui::ColorPair color,
                         std::function<void()> action) {
    auto* b = new QPushButton(title);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(title);
    styleInLook(b, color, QStringLiteral("QPushButton{border:none;padding:2px 4px;color:%1;}"));
    QObject::connect(b, &QPushButton::clicked, b, [action] {
        if (action)
            action();
    });
    return b;
}

// The text of a key made of a fixed prefix and a word of the store.
QString viewKeyed(const char* prefix, const QString& word) {
    const QString key = QString::fromLatin1(prefix) + word;
    return L::text(key);
}

// The size a symbol beside text of this font is drawn at (the fonts are set in pixels or points).
qreal symbolSize(const QFont& font) {
    return font.pointSizeF() > 0 ? font.pointSizeF() : qreal(font.pixelSize());
}

QString nodeDetail(const DiskStore::Node& n) {
    return T::sizeText(n.bytes, n.state, n.provisional);
}

// Makes a whole card a button: a click anywhere on it that no control inside took.
class DiskCardClick final : public QObject {
  public:
    DiskCardClick(QWidget* card, std::function<void()> action)
        : QObject(card), action_(std::move(action)) {
        card->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* card = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton &&
                card->rect().contains(mouse->position().toPoint())) {
                action_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> action_;
};

// The overview cards in as many columns as the width holds; the columns share the width.
class DiskCardGrid final : public QWidget {
  public:
    explicit DiskCardGrid(std::vector<QWidget*> cards) : cards_(std::move(cards)) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(2, 2, 2, 104);
        grid_->setSpacing(12);
        grid_->setAlignment(Qt::AlignTop);
        // The layout must not hold the grid at the width of its present columns: a grid that
        // once had room for four would keep them, cut off, in a narrower window.
        grid_->setSizeConstraint(QLayout::SetNoConstraint);
        place(1);
    }

    QSize minimumSizeHint() const override { return {230 + 4, grid_->minimumSize().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place(DiskView::cardColumns(width() - 4));
    }

  private:
    void place(int columns) {
        if (columns == columns_)
            return;
        for (QWidget* card : cards_)
            grid_->removeWidget(card);
        for (int c = 0; c < grid_->columnCount(); ++c)
            grid_->setColumnStretch(c, 0);
        for (std::size_t i = 0; i < cards_.size(); ++i)
            grid_->addWidget(cards_[i], int(i) / columns, int(i) % columns);
        for (int c = 0; c < columns; ++c)
            grid_->setColumnStretch(c, 1);
        columns_ = columns;
    }

    std::vector<QWidget*> cards_;
    QGridLayout* grid_;
    int columns_ = 0;
};

// An external volume in the ring card: drive, name over its free space, chevron; the whole row
// is the button. No style sheet: under one Qt drops the labels' own colours for the
// application's, dark text on the dark card.
class DiskVolumeRow final : public QAbstractButton {
  public:
    explicit DiskVolumeRow(const DiskStore::Volume& volume) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(volume.name);
        setObjectName(QStringLiteral("diskExternalVolume"));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(8);
        h->addWidget(new ui::SymbolView("externaldrive"_sym, symbolSize(ui::AppFont::body()),
                                        P::textSecondary));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QFont nameFont = ui::AppFont::caption();
        nameFont.setWeight(QFont::Medium);
        auto* name = new ui::AppLabel(volume.name, nameFont, P::textPrimary);
        name->setElide(Qt::ElideRight);
        texts->addWidget(name);
        auto* free = new ui::AppLabel(
            L::format(QStringLiteral("smart.freeOf"), ui::SizeText::format(volume.free),
                      ui::SizeText::format(volume.total)),
            ui::AppFont::caption(), freeText());
        free->setElide(Qt::ElideRight);
        texts->addWidget(free);
        h->addLayout(texts, 1);
        h->addWidget(new ui::SymbolView("chevron.right"_sym, symbolSize(ui::AppFont::caption()),
                                        P::textTertiary));
        for (auto* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The tertiary grey is too faint for small text on the glass card: deepened to read, with
    // room for the backdrop's glows that show through the glass.
    static ui::ColorPair freeText() {
        static const ui::ColorPair color = ui::AppContrast::legibleOnTint(
            P::textTertiary, ui::AppGlass::material(false), ui::AppContrast::text + 0.5);
        return color;
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

  protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

int DiskView::cardColumns(int width) {
    constexpr int minimum = 230, spacing = 12;
    return std::max(1, (width + spacing) / (minimum + spacing));
}

// ---- File manager ----------------------------------------------------------------------------

void showInFileManager(const QString& path, const QDBusConnection& bus,
                       std::function<void(bool byFileManager)> done) {
    const QString folder = QFileInfo(path).absolutePath();
    auto fallBack = [folder, done] {
        QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
        if (done)
            done(false);
    };
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // A URI, so spaces and '#' in names are escaped rather than read as separators.
    call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallBack, done](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             fallBack();
                         else if (done)
                             done(true);
                         w->deleteLater();
                     });
}

void showInFileManager(const QString& path) {
    showInFileManager(path, QDBusConnection::sessionBus());
}

// ---- Treemap cache ---------------------------------------------------------------------------

const std::shared_ptr<const ui::TreemapNode>& TreemapCache::tree(
    const DiskStore& store, const std::function<QString(const DiskStore::Node&)>& detail) {
    const std::pair<int, QString> key{store.version(), store.root()};
    if (key_ && *key_ == key)
        return value_;
    // The old tree goes first: the view still shares it, but the cache no longer holds it while
    // the new one is built.
    value_.reset();
    value_ = std::make_shared<const ui::TreemapNode>(store.treemap(1, detail));
    key_ = key;
    ++builds_;
    return value_;
}

// ---- Frame -----------------------------------------------------------------------------------

DiskView::DiskView(DiskStore& store, std::function<void()> onClean, QWidget* parent)
    : QWidget(parent), store_(store), onClean_(std::move(onClean)), home_(QDir::homePath()) {
    setObjectName(QStringLiteral("DiskView"));
    setAccessibleName(diskText("nav.disk"));
    backdrop_ = new ui::AuroraBackdrop({P::accentInfo, P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(16);
    headerSlot_ = slotWidget(this);
    crumbsSlot_ = slotWidget(this);
    // A change of mode or of the Trash phase fades the new body or bar in. The body's cards and
    // treemap carry graphics effects of their own, which Qt does not draw inside a fading
    // parent: the body fades in from under a picture of the backdrop instead.
    bodyPhase_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    bodyPhase_->setFadeCover(backdrop_->behind());
    barPhase_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    auto* headerBlock = new QVBoxLayout;
    headerBlock->setSpacing(8);
    headerBlock->addWidget(headerSlot_);
    headerBlock->addWidget(crumbsSlot_);
    outer->addLayout(headerBlock);
    outer->addWidget(bodyPhase_, 1);
    outer->addWidget(barPhase_);

    confirm_ = new ui::AppConfirmDialog(this, T::confirmContent(store_, home_),
                                        [this] { store_.moveCheckedToTrash(); });

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] { store_.rescan(); });
    auto* upKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), this);
    connect(upKey, &QShortcut::activated, this, [this] {
        if (store_.mode() == Mode::browse)
            back();
    });
    auto* trashKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace), this);
    connect(trashKey, &QShortcut::activated, this, [this] {
        if (store_.mode() == Mode::browse && !store_.checked().empty() &&
            store_.trashPhase() == TrashPhase::idle)
            setConfirm(true);
    });

    dismiss_.setSingleShot(true);
    dismiss_.setInterval(5000);
    connect(&dismiss_, &QTimer::timeout, this, [this] { store_.dismissTrashResult(); });

    connect(&store_, &DiskStore::changed, this, &DiskView::refresh);
    store_.start();

    // The permission probe touches the file system: off the main thread.
    QPointer<DiskView> self(this);
    if (ui::AppEnvironment::staticRendering(this)) {
        fullDiskAccess_ = false;
    } else {
        DetachedWork::start([self, home = home_] {
            const bool granted = FullDiskAccess::defaultProbe()();
            (void)home;
            QMetaObject::invokeMethod(
                qApp,
                [self, granted] {
                    if (self) {
                        // The body's key holds what the answer changes (the partial notice):
                        // a folder on screen is not built again for an answer that shows
                        // nothing new.
                        self->fullDiskAccess_ = granted;
                        self->refresh();
                    }
                },
                Qt::QueuedConnection);
        });
    }
    refresh();
}

DiskView::~DiskView() = default;

void DiskView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

void DiskView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

DiskList* DiskView::list() const {
    return list_;
}

bool DiskView::isConfirming() const {
    return confirm_->isPresented();
}

void DiskView::setConfirm(bool on) {
    confirm_->setContent(T::confirmContent(store_, home_));
    confirm_->setPresented(on);
}

void DiskView::back() {
    if (store_.root() == store_.base())
        store_.showOverview();
    else
        store_.goUp();
}

void DiskView::setResultDismissDelay(std::chrono::milliseconds delay) {
    dismiss_.setInterval(delay);
    if (dismiss_.isActive())
        dismiss_.start();
}

void DiskView::refresh() {
    backdrop_->setEnergy(store_.scanning() || store_.overviewLoading() ? 1 : 0);
    if (store_.trashPhase() != lastPhase_) {
        lastPhase_ = store_.trashPhase();
        dismiss_.stop();
        if ((lastPhase_ == TrashPhase::done || lastPhase_ == TrashPhase::failed) &&
            !ui::AppEnvironment::staticRendering(this))
            dismiss_.start();
    }
    rebuildHeader();
    rebuildCrumbs();
    const QString key = bodyKey();
    if (key != bodyKey_) {
        bodyKey_ = key;
        rebuildBody();
    }
    if (store_.mode() == Mode::browse && !store_.scanFailed())
        updateBrowse();
    rebuildBar();
}

void DiskView::rebuildHeader() {
    const auto status = T::statusLine(store_);
    // The controls follow the mode and the volumes; a scan's count changes only the line under
    // the title, which is set in place rather than building the header again.
    QString key = QString::number(int(store_.mode()));
    key += store_.volume() ? store_.volume()->path : QString();
    for (const auto& v : store_.volumes())
        key += v.path + u',' + QString::number(v.free) + u';';
    if (key == headerKey_ && header_) {
        header_->setSubtitle(status, false);
        return;
    }
    headerKey_ = key;
    QList<QWidget*> actions;
    if (store_.mode() == Mode::browse) {
        auto* up =
            new ui::GlassIconButton("chevron.up"_sym, diskText("disk.up"), [this] { back(); });
        up->setToolTip(diskText("disk.up"));
        up->setAccessibleName(diskText("disk.up"));
        actions << up;
    }
    const auto& chosen = store_.volume();
    const QString title = chosen ? chosen->name : diskText("disk.volume");
    const QString symbol =
        chosen && !chosen->isInternal ? "externaldrive"_sym : "internaldrive"_sym;
    const auto volumes = store_.volumes();
    auto* picker =
        new ui::GlassPillMenu(title, symbol, diskText("disk.volume"), [this, volumes](QMenu* m) {
            if (volumes.size() <= 1)
                return;
            auto addItem = [this, m](const DiskStore::Volume& v) {
                const QString text =
                    v.name + QStringLiteral(" \u2014 ") +
                    L::format(QStringLiteral("smart.freeOf"), ui::SizeText::format(v.free),
                              ui::SizeText::format(v.total));
                m->addAction(text, this, [this, v] { store_.select(v); });
            };
            m->addSection(diskText("disk.internal"));
            for (const auto& v : volumes)
                if (v.isInternal)
                    addItem(v);
            bool anyExternal = false;
            for (const auto& v : volumes)
                anyExternal = anyExternal || !v.isInternal;
            if (anyExternal) {
                m->addSection(diskText("disk.external"));
                for (const auto& v : volumes)
                    if (!v.isInternal)
                        addItem(v);
            }
        });
    picker->setAccessibleName(diskText("disk.volume"));
    picker->setEnabled(volumes.size() > 1);
    actions << picker;
    auto* rescan = new ui::GlassPillButton(diskText("disk.rescan"), "arrow.clockwise"_sym, false,
                                           [this] { store_.rescan(); });
    rescan->setAccessibleName(diskText("disk.rescan"));
    actions << rescan;
    header_ = new ui::StageHeader(diskText("nav.disk"), status, actions);
    diskReplaceIn(headerSlot_, header_);
}

void DiskView::rebuildCrumbs() {
    QString key;
    if (store_.mode() == Mode::browse)
        for (const auto& c : store_.crumbs())
            key += c.path + u'|' + c.title + u';';
    if (key == crumbsKey_ && crumbsSlot_->layout()->count() > 0)
        return;
    crumbsKey_ = key;
    if (store_.mode() != Mode::browse) {
        diskReplaceIn(crumbsSlot_, nullptr);
        return;
    }
    auto* row = new QWidget;
    row->setAccessibleName(diskText("disk.breadcrumb"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    const auto crumbs = store_.crumbs();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const bool last = i + 1 == crumbs.size();
        if (i > 0) {
            QFont f = ui::AppFont::caption();
            f.setWeight(QFont::DemiBold);
            auto* chevron = new ui::AppLabel(QStringLiteral("\u203A"), f, P::textTertiary);
            chevron->setAccessibleName(QString());
            h->addWidget(chevron);
        }
        QFont f = ui::AppFont::body();
        if (last)
            f.setWeight(QFont::DemiBold);
        const QString path = crumbs[i].path;
        auto* b = plainButton(crumbs[i].title, f, last ? P::textPrimary : P::textSecondary,
                              [this, path] { store_.open(path); });
        b->setEnabled(!last);
        h->addWidget(b);
    }
    h->addStretch(1);
    diskReplaceIn(crumbsSlot_, row);
}

QString DiskView::bodyKey() const {
    QString key = QString::number(int(store_.mode()));
    if (store_.mode() == Mode::overview) {
        key += QString::number(store_.overviewFailed()) +
               QString::number(store_.overviewLoading()) +
               QString::number(store_.overviewPartial()) +
               QString::number(fullDiskAccess_.value_or(true));
        for (const auto& r : store_.overview())
            key += r.path + QString::number(r.bytes.value_or(-1)) + QString::number(int(r.state)) +
                   QString::number(r.provisional);
        for (const auto& v : store_.volumes())
            key += v.path + QString::number(v.free);
        key += store_.volume() ? store_.volume()->path : QString();
    } else {
        key +=
            QString::number(store_.scanFailed()) +
            QString::number(store_.scanPartial() && !store_.scanning() && fullDiskAccess_ == false);
    }
    return key;
}

void DiskView::rebuildBody() {
    list_.clear();
    listKey_.reset();
    treemap_.clear();
    if (shownMode_ != store_.mode()) {
        // A new mode is a new phase: it fades in, and an overview coming back draws its ring in
        // afresh.
        shownMode_ = store_.mode();
        ring_.clear();
        bodySlot_ = slotWidget(nullptr);
        bodyPhase_->setPhase(static_cast<int>(store_.mode()), bodySlot_);
    }
    QWidget* w = nullptr;
    if (store_.mode() == Mode::overview) {
        w = buildOverview();
    } else if (store_.scanFailed()) {
        w = ui::centredCard(new ui::StateCard(
            ui::StateCard::Kind::error, diskText("disk.failed"), diskText("disk.failedDetail"),
            {ui::StateCard::Action(diskText("disk.rescan"), true, [this] { store_.rescan(); })}));
    } else {
        w = buildBrowse();
    }
    diskReplaceIn(bodySlot_, w);
}

// ---- Overview --------------------------------------------------------------------------------

QWidget* DiskView::buildOverview() {
    if (store_.overviewFailed()) {
        return ui::centredCard(new ui::StateCard(
            ui::StateCard::Kind::error, diskText("disk.failed"), diskText("disk.failedDetail"),
            {ui::StateCard::Action(diskText("disk.rescan"), true,
                                   [this] { store_.loadOverview(); })}));
    }
    auto* body = new QWidget;
    auto* h = new QHBoxLayout(body);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    auto* ringColumn = new ui::AppScrollView(16, buildRingCard());
    ringColumn->setFixedWidth(320);
    h->addWidget(ringColumn, 0);

    auto* right = new QWidget;
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(8);
    // The heading: the label with its measuring note, then the partial notice beside it when
    // both fit the column, else under it (and then stacked itself).
    auto* where = new QWidget;
    auto* wl = new QHBoxLayout(where);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(8);
    wl->addWidget(new ui::PanelLabel(diskText("disk.where"), std::nullopt));
    if (store_.overviewLoading())
        wl->addWidget(
            new ui::AppLabel(diskText("disk.measuring"), ui::AppFont::caption(), P::textTertiary));
    wl->addStretch(1);
    auto* heading = new FirstThatFits(
        style()->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType, Qt::Horizontal),
        4);
    heading->setObjectName(QStringLiteral("diskHeading"));
    heading->addWidget(where);
    if (store_.overviewPartial() && fullDiskAccess_ == false) {
        auto* notice = buildPartialNotice();
        notice->setForced(true);
        heading->addFlexibleSpace(8);
        heading->addWidget(notice);
        heading->arranged = [notice](bool sideBySide) { notice->setForced(sideBySide); };
    }
    rv->addWidget(heading);

    auto rows = store_.overviewRoots();
    for (auto& r : store_.insights())
        rows.push_back(std::move(r));
    qint64 largest = 0;
    for (const auto& r : rows)
        largest = std::max(largest, r.bytes.value_or(0));
    std::vector<QWidget*> cards;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QWidget* card = buildOverviewCard(rows[i], largest);
        ui::HoverLift::attach(card);
        // A card enters once; rebuilt with new figures while the overview streams, it stays.
        if (appeared_.insert(rows[i].path).second)
            ui::StaggeredAppear::attach(card, std::min<int>(static_cast<int>(i), 8), 12);
        cards.push_back(card);
    }
    auto* grid = new DiskCardGrid(std::move(cards));
    grid->setObjectName(QStringLiteral("diskCardGrid"));
    grid->setAccessibleName(diskText("disk.where"));
    rv->addWidget(new ui::AppScrollView(16, grid), 1);
    h->addWidget(right, 1);
    return body;
}

QWidget* DiskView::buildRingCard() {
    const auto roots = store_.overviewRoots();
    qint64 measured = 0;
    std::vector<ui::UsageRing::Segment> segments;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const auto& r = roots[i];
        const bool usable = r.bytes && r.state != DiskStore::SizeState::unavailable;
        if (usable && *r.bytes >= 1)
            measured += *r.bytes;
        segments.push_back({r.key, usable ? double(std::max<qint64>(*r.bytes, 0)) : 0.0,
                            T::rowTitle(r), ui::UsageRing::rampColor(int(i))});
    }
    const auto& vol = store_.volume();
    if (vol && !store_.overviewLoading() && vol->used() > measured)
        segments.push_back({QStringLiteral("other"), double(vol->used() - measured),
                            diskText("disk.other"), P::chart5});

    auto* card = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(12);
    const double total = vol ? double(vol->total) : 1;
    const QString title = vol ? ui::SizeText::format(vol->free) : QStringLiteral("\u2014");
    const std::optional<QString> caption =
        vol ? std::optional(
                  L::format(QStringLiteral("disk.freeOfTotal"), ui::SizeText::format(vol->total)))
            : std::nullopt;
    // One ring for as long as the overview is shown: the card around it is built anew with each
    // batch of figures, and a new ring would draw its arcs in from nothing every time.
    if (ring_) {
        if (QWidget* oldCard = ring_->parentWidget(); oldCard && oldCard->layout())
            oldCard->layout()->removeWidget(ring_);
        ring_->setSegments(segments, total, title, caption);
    } else {
        ring_ = new ui::UsageRing(segments, total, title, caption, 18, std::nullopt);
        ring_->setObjectName(QStringLiteral("diskRing"));
        ring_->setMinimumSize(200, 200);
    }
    v->addWidget(ring_, 0, Qt::AlignHCenter);
    ring_->show();
    for (const auto& s : segments) {
        QString value;
        auto it =
            std::find_if(roots.begin(), roots.end(), [&](const auto& r) { return r.key == s.id; });
        value = it != roots.end() ? T::sizeText(it->bytes, it->state, it->provisional)
                                  : ui::SizeText::format(qint64(s.value));
        v->addWidget(new ui::InfoLine(s.label, value, s.color.value_or(P::chart3)));
    }
    if (vol)
        v->addWidget(
            new ui::InfoLine(diskText("disk.free"), ui::SizeText::format(vol->free), P::bgSubtle));
    const auto external = store_.externalVolumes();
    if (!external.empty()) {
        auto* line = new QFrame;
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background:%1;")
                                .arg(P::strokeHairline.resolve(this).name(QColor::HexArgb)));
        v->addWidget(line);
        v->addWidget(new ui::PanelLabel(diskText("disk.external"), std::nullopt));
        for (const auto& e : external) {
            auto* b = new DiskVolumeRow(e);
            connect(b, &QAbstractButton::clicked, this, [this, e] { store_.select(e); });
            v->addWidget(b);
        }
    }
    auto* wrap = new QWidget;
    auto* wv = new QVBoxLayout(wrap);
    wv->setContentsMargins(0, 0, 0, 104);
    wv->addWidget(card);
    wv->addStretch(1);
    return wrap;
}

QWidget* DiskView::buildOverviewCard(const DiskStore::OverviewRow& row, qint64 largest) {
    auto* card = new ui::SurfaceBox(ui::Surface::glassy(20));
    card->setMinimumWidth(230);
    card->setCursor(Qt::PointingHandCursor);
    card->setToolTip(row.path);
    new DiskCardClick(card, [this, path = row.path] { store_.browse(path); });
    const QString title = T::rowTitle(row);
    card->setAccessibleName(title + QStringLiteral(", ") +
                            T::sizeText(row.bytes, row.state, row.provisional));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* icon = new ui::SymbolView(T::symbolFor(row.key), symbolSize(ui::AppFont::body()),
                                    row.cleanable ? P::accentConfirmDeep : P::textSecondary);
    icon->setFixedWidth(18);
    icon->setObjectName(QStringLiteral("diskCardIcon"));
    top->addWidget(icon);
    QFont tf = ui::AppFont::body();
    tf.setWeight(QFont::DemiBold);
    auto* open =
        plainButton(title, tf, P::textPrimary, [this, path = row.path] { store_.browse(path); });
    open->setAccessibleName(title);
    open->setToolTip(row.path);
    top->addWidget(open);
    top->addStretch(1);
    top->addSpacing(4);
    if (row.cleanable && onClean_) {
        auto* chip = plainButton(diskText("disk.clean"), ui::AppFont::caption(),
                                 P::accentConfirmDeep, onClean_);
        top->addWidget(chip);
    }
    v->addLayout(top);
    const bool dim = row.state == DiskStore::SizeState::unavailable || row.provisional;
    v->addWidget(new ui::MetricValue(T::sizeText(row.bytes, row.state, row.provisional),
                                     dim ? std::optional(P::textTertiary) : std::nullopt,
                                     ui::MetricValue::Size::medium));
    // A size that is not whole ("3 MB+") says why under it.
    if (row.state != DiskStore::SizeState::complete && !row.provisional) {
        if (const auto unread = store_.unreadBelow(row)) {
            auto* why =
                new ui::AppLabel(T::unreadText(*unread), ui::AppFont::caption(), P::textSecondary);
            why->setObjectName(QStringLiteral("diskCardUnread"));
            why->setWordWrap(true);
            why->setMaxLines(2);
            v->addWidget(why);
            card->setAccessibleName(card->accessibleName() + QStringLiteral(", ") + why->text());
        }
    }
    double fraction = 0;
    if (!row.provisional && row.state != DiskStore::SizeState::unavailable && row.bytes &&
        *row.bytes > 0 && largest > 0)
        fraction = double(*row.bytes) / double(std::max<qint64>(largest, 1));
    v->addWidget(new ui::MeterBar(fraction, row.cleanable ? P::accentConfirm : P::chart3));
    auto* path = new ui::AppLabel(ui::visibleName(T::abbreviate(row.path, home_)),
                                  ui::AppFont::path(), P::textTertiary);
    path->setAccessibleName(row.path);
    // Cut in the middle: a long path must not widen its card past the grid's column.
    path->setElide(Qt::ElideMiddle);
    v->addWidget(path);
    return card;
}

QString DiskView::unreadLine(const DiskStore::Node& n) const {
    if (n.provisional || n.state == DiskStore::SizeState::complete)
        return {};
    const auto unread = store_.unreadBelow(n);
    return unread ? T::unreadText(*unread) : QString();
}

FirstThatFits* DiskView::buildPartialNotice() {
    auto* notice = new FirstThatFits(8, 4);
    notice->setObjectName(QStringLiteral("diskPartialNotice"));
    notice->addWidget(new ui::StatusChip(diskText("disk.partial"), ui::StatusChip::Kind::warning,
                                         "exclamationmark.triangle.fill"_sym));
    QFont f = ui::AppFont::caption();
    f.setWeight(QFont::DemiBold);
    notice->addWidget(plainButton(diskText("disk.grantFDA"), f, P::accentInfoDeep,
                                  [] { FullDiskAccessGuide::shared().open(); }));
    return notice;
}

// ---- Browse ----------------------------------------------------------------------------------

QWidget* DiskView::buildBrowse() {
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    if (store_.scanPartial() && !store_.scanning() && fullDiskAccess_ == false)
        v->addWidget(buildPartialNotice());
    auto* panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 16);
    panes->setSpacing(16);

    // The treemap pane.
    auto* mapPanel = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* mapLayout = new QStackedLayout(mapPanel);
    mapLayout->setStackingMode(QStackedLayout::StackAll);
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(8, 8, 8, 8);
    treemap_ = new ui::Treemap(
        cache_.tree(store_, {}), store_.highlighted(), 3, ui::TreemapStyle::cards,
        diskText("disk.treemapLabel"), [this](const QString& id) { store_.setHighlighted(id); },
        [this](const QString& id) { store_.open(id); });
    // A tile's size text is made when the tile shows it, from the node as it is then.
    treemap_->setDetailText([this](const QString& id) -> std::optional<QString> {
        const DiskStore::Node* n = store_.node(id);
        return n ? std::optional(nodeDetail(*n)) : std::nullopt;
    });
    treemap_->setAccessibleName(diskText("disk.treemapLabel"));
    hl->addWidget(treemap_);
    treemapHolder_ = holder;
    auto* overlay = new QWidget;
    auto* ol = new QVBoxLayout(overlay);
    treemapEmpty_ = overlay;
    ol->addStretch(1);
    ol->addWidget(new ui::EmptyState(diskText("disk.empty"), std::nullopt, std::nullopt, {}), 0,
                  Qt::AlignCenter);
    ol->addWidget(new ui::LoadingView(diskText("disk.measuring"), ui::LoadingView::Size::regular),
                  0, Qt::AlignCenter);
    ol->addStretch(1);
    mapLayout->addWidget(holder);
    mapLayout->addWidget(overlay);
    panes->addWidget(mapPanel, 1);

    // The list pane.
    auto* listColumn = new QWidget;
    auto* lv = new QVBoxLayout(listColumn);
    listColumn->setProperty("tovraKeepsTogether", true);
    lv->setContentsMargins(4, 4, 4, 4);
    lv->setSpacing(4);
    QList<ui::SegmentedPills::Option> tabOptions;
    for (auto t : DiskStore::allTabs)
        tabOptions.append({QVariant(int(t)), viewKeyed("disk.tab.", DiskStore::rawValue(t))});
    tabs_ = new ui::SegmentedPills(
        tabOptions, ui::ValueBinding<QVariant>{
                        [this] { return QVariant(int(store_.tab())); },
                        [this](const QVariant& v) { store_.setTab(DiskStore::Tab(v.toInt())); }});
    lv->addWidget(tabs_);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(4, 0, 4, 0);
    searchRow->setSpacing(8);
    search_ = new ui::SearchField(store_.search(), diskText("disk.search"), diskText("disk.clear"));
    search_->setAccessibleName(diskText("disk.search"));
    connect(search_, &ui::SearchField::textEdited, this,
            [this](const QString& text) { store_.setSearch(text); });
    searchRow->addWidget(search_, 1);
    auto* sort = new QToolButton;
    sort->setAccessibleName(diskText("disk.sort"));
    sort->setToolTip(diskText("disk.sort"));
    sort->setPopupMode(QToolButton::InstantPopup);
    sort->setAutoRaise(true);
    sort->setFont(ui::AppFont::caption());
    styleInLook(sort, P::textSecondary, QStringLiteral("QToolButton{border:none;color:%1;}"));
    auto* sortMenu = new QMenu(sort);
    for (auto s : DiskStore::allSorts) {
        auto* a = sortMenu->addAction(viewKeyed("disk.sort.", DiskStore::rawValue(s)), this,
                                      [this, s] { store_.setSort(s); });
        a->setCheckable(true);
        a->setData(int(s));
    }
    connect(sortMenu, &QMenu::aboutToShow, sortMenu, [this, sortMenu] {
        for (QAction* a : sortMenu->actions())
            a->setChecked(a->data().toInt() == int(store_.sort()));
    });
    sort->setMenu(sortMenu);
    sortButton_ = sort;
    searchRow->addWidget(sort);
    lv->addLayout(searchRow);

    DiskList::Actions actions;
    actions.toggle = [this](const QString& p) { store_.toggle(p); };
    actions.highlight = [this](const QString& p) { store_.setHighlighted(p); };
    actions.open = [this](const DiskStore::Node& n) {
        if (n.isDir && store_.tab() == DiskStore::Tab::folders)
            store_.open(n.path);
    };
    actions.menu = [this](const DiskStore::Node& n) { return rowMenu(n); };
    actions.space = [this] {
        if (store_.highlighted())
            QuickLook::shared().toggle(*store_.highlighted());
    };
    actions.back = [this] { back(); };
    list_ = new DiskList(std::move(actions));
    // The folder map is in the Tab order and takes the list's keys: the highlight it moves is
    // the list's, and Return opens the highlighted folder there as here.
    treemap_->setFocusPolicy(Qt::StrongFocus);
    new DiskMapKeys(treemap_, list_);
    list_->setAccessibleName(diskText("disk.list"));
    list_->listModel().valueText = nodeDetail;
    list_->listModel().unread = [this](const DiskStore::Node& n) { return unreadLine(n); };
    list_->listModel().subtitle = [this](const DiskStore::Node& n) -> QString {
        if (store_.tab() == DiskStore::Tab::largest)
            return T::abbreviate(n.parent.value_or(QFileInfo(n.path).absolutePath()), home_);
        // A size that is not whole says why in place of when the item was last opened.
        if (n.state != DiskStore::SizeState::complete && !n.provisional)
            if (const auto unread = store_.unreadBelow(n))
                return T::unreadBrief(*unread);
        return T::lastOpened(n, QDateTime::currentDateTimeUtc()).value_or(QString());
    };
    auto* emptyText = new ui::AppLabel(QString(), ui::AppFont::body(), P::textTertiary);
    emptyText->setContentsMargins(16, 16, 16, 16);
    emptyText_ = emptyText;
    lv->addWidget(emptyText);
    lv->addWidget(list_, 1);
    // While the list is hidden (no rows) its room stays under the note, at the pane's foot.
    lv->addStretch(0);
    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(listColumn);
    panel->setFixedWidth(340);
    panes->addWidget(panel, 0);
    v->addLayout(panes, 1);
    return body;
}

void DiskView::updateBrowse() {
    if (!list_ || !treemap_)
        return;
    // The rows follow the tree's version, as the treemap does, not every batch of events: a
    // folder of 100,000 would otherwise be sorted anew hundreds of times while it streams.
    const ListKey key{store_.version(), store_.root(), store_.tab(), store_.sort(),
                      store_.search()};
    if (!listKey_ || *listKey_ != key) {
        listKey_ = key;
        auto rows = store_.sharedRows();
        qint64 max = 0;
        for (const auto& n : *rows)
            max = std::max(max, n->weight());
        list_->show(std::move(rows), max, store_.checked(), store_.highlighted());
    } else {
        list_->setMarks(store_.checked(), store_.highlighted());
    }
    const bool empty = list_->listModel().rows().empty();
    list_->setVisible(!empty);
    if (auto* label = qobject_cast<QLabel*>(emptyText_.data())) {
        QString text;
        if (empty && !store_.scanning())
            text = !store_.search().isEmpty()                ? diskText("disk.noMatch")
                   : store_.tab() == DiskStore::Tab::largest ? diskText("disk.largestEmpty")
                                                             : diskText("disk.empty");
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
    if (search_ && search_->text() != store_.search())
        search_->setText(store_.search());
    if (tabs_)
        tabs_->refresh();
    if (auto* sort = qobject_cast<QToolButton*>(sortButton_.data()))
        sort->setText(viewKeyed("disk.sort.", DiskStore::rawValue(store_.sort())) +
                      QStringLiteral(" \u25BE"));

    // A tree the cache did not rebuild is the one the treemap holds: comparing the two would
    // walk a large folder's every tile on each refresh.
    const int builds = cache_.builds();
    const auto& tree = cache_.tree(store_, {});
    if (cache_.builds() != builds)
        treemap_->setRoot(tree);
    treemap_->setSelection(store_.highlighted());
    const bool hasTiles = !tree->children.empty();
    treemapHolder_->setVisible(hasTiles);
    // Old tiles stay visible but faded under the loader while a scan runs. The map fades its
    // own kept picture: an opacity effect would paint every card again into a pixmap on each
    // frame of the window.
    treemap_->setOpacity(store_.scanning() ? kScanningMapOpacity : 1.0);
    // The overlay: the loader while measuring, over the faded tiles when there are some (clicks
    // pass through to them), the empty note after a scan without tiles.
    const auto overlayChildren = treemapEmpty_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : overlayChildren) {
        if (qobject_cast<ui::EmptyState*>(w))
            w->setVisible(!hasTiles && !store_.scanning());
        else if (qobject_cast<ui::LoadingView*>(w))
            w->setVisible(store_.scanning());
    }
    treemapEmpty_->setVisible(!hasTiles || store_.scanning());
    treemapEmpty_->setAttribute(Qt::WA_TransparentForMouseEvents, hasTiles);
}

std::vector<ui::CheckNodeMenuAction> DiskView::rowMenu(const DiskStore::Node& n) {
    std::vector<ui::CheckNodeMenuAction> items;
    items.push_back({diskText("disk.open"), std::nullopt, [this, n] {
                         if (n.isDir && store_.tab() == DiskStore::Tab::folders)
                             store_.open(n.path);
                         else
                             QDesktopServices::openUrl(QUrl::fromLocalFile(n.path));
                     }});
    items.push_back({diskText("disk.showInFileManager"), std::nullopt,
                     [path = n.path] { showInFileManager(path); }});
    items.push_back({diskText("disk.moveToTrash"), std::nullopt, [this, path = n.path] {
                         if (!store_.checked().count(path))
                             store_.toggle(path);
                         setConfirm(true);
                     }});
    return items;
}

// ---- Bottom bar ------------------------------------------------------------------------------

QString DiskView::barKey() const {
    const TrashPhase phase = store_.trashPhase();
    QString key = QString::number(int(phase));
    if (phase == TrashPhase::done || phase == TrashPhase::failed)
        key += T::doneLine(store_) + QString::number(store_.trashedCount());
    else if (phase == TrashPhase::idle && store_.mode() == Mode::browse &&
             !store_.checked().empty())
        key += QString::number(store_.checked().size()) + T::moveSizeText(store_);
    return key;
}

void DiskView::rebuildBar() {
    const QString key = barKey();
    if (key == barKey_)
        return;
    barKey_ = key;
    const TrashPhase phase = store_.trashPhase();
    QWidget* bar = nullptr;
    if (phase == TrashPhase::done || phase == TrashPhase::failed) {
        auto* line = new ui::AppLabel(T::doneLine(store_), ui::AppFont::body(), P::textPrimary);
        line->setAccessibleName(line->text());
        line->setObjectName(QStringLiteral("diskDoneLine"));
        line->setElide(Qt::ElideRight);
        // An eliding label asks for no width, and the bar fits its content: the line claims
        // its text's width, up to what a long list of names may take before it is shortened.
        line->setMinimumWidth(
            std::min(line->fontMetrics().horizontalAdvance(line->text()) + 1, kDoneLineWidth));
        QList<QWidget*> trailing;
        if (store_.trashedCount() >= 1) {
            auto* open =
                new ui::SecondaryButton(diskText("uninstall.openTrash"), ui::ButtonSize::large, [] {
                    const QString trash =
                        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Trash/files");
                    QDesktopServices::openUrl(QUrl::fromLocalFile(trash));
                });
            open->setAccessibleName(diskText("uninstall.openTrash"));
            trailing << open;
        }
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, line, trailing);
    } else if (phase == TrashPhase::trashing) {
        auto* stop = new ui::SecondaryButton(diskText("disk.stop"), ui::ButtonSize::large,
                                             [this] { store_.stopTrash(); });
        stop->setAccessibleName(diskText("disk.stop"));
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false,
                                      new ui::BarLoader(diskText("disk.trashing"), std::nullopt),
                                      {stop});
    } else if (store_.mode() == Mode::browse && !store_.checked().empty()) {
        auto* leading = new QWidget;
        auto* h = new QHBoxLayout(leading);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        const QString size = T::moveSizeText(store_);
        auto* summary =
            new ui::ActionBarSummary(L::format(QStringLiteral("disk.selected"),
                                               QLocale().toString(qint64(store_.checked().size()))),
                                     {size});
        h->addWidget(summary);
        h->addWidget(plainButton(diskText("disk.clear"), ui::AppFont::caption(), P::textTertiary,
                                 [this] { store_.clearChecked(); }));
        const QString title = L::format(QStringLiteral("disk.moveSize"), size);
        auto* move = new ui::DangerButton(title, ui::ButtonSize::large, ui::AlreadyConfirmed{},
                                          [this] { setConfirm(true); });
        move->setAccessibleName(title);
        bar = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, leading, {move});
    }
    if (shownBarPhase_ != phase) {
        shownBarPhase_ = phase;
        barSlot_ = slotWidget(nullptr);
        barPhase_->setPhase(static_cast<int>(phase), barSlot_);
    }
    diskReplaceIn(barSlot_, bar);
    barPhase_->setVisible(bar != nullptr);
}

}  // namespace tovra::kit
