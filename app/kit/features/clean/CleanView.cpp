#include "app/kit/features/clean/CleanView.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtMath>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanTree.h"
#include "app/kit/features/clean/PartialCleanNotice.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/controls/AppPopover.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SelectTile.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/motion/AppReveal.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace CSM = CleanScreenModel;
namespace P = ui::AppPalette;
using Category = CleanStore::Category;
using Kind = CleanStore::Phase::Kind;

namespace {

QString t(const char* key) {
    return L::text(QString::fromLatin1(key));
}

QWidget* glassPanel(QWidget* parent) {
    auto* box = new ui::SurfaceBox(ui::Surface::glassy(16), parent);
    return box;
}

// A reason without words of its own ("whitelist") takes its group's, never its bare key.
QString skippedReasonText(const std::string& reason) {
    const QString id = QString::fromStdString(reason);
    const QString key = QStringLiteral("skip.") + id;
    return L::has(key) ? L::text(key) : SkippedGroups::title(SkippedGroups::groupFor(id));
}

// The skipped paths as a virtual list: rows are made only when they are drawn.
class SkippedModel final : public QAbstractListModel {
  public:
    explicit SkippedModel(std::vector<CleanStore::SkippedPath> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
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
    static constexpr int rowHeight = 28;  // the path's line and 8 points between rows

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* view = qobject_cast<const QWidget*>(option.widget);
        const bool dark = ui::AppAppearance::isDark(view);
        const std::vector<ui::CheckNode::Chip> chips = {
            {index.data(Qt::UserRole).toString(), ui::StatusChip::Kind::neutral, std::nullopt}};
        const QRectF row = option.rect;
        const qreal chipWidth = ui::RowChips::width(chips);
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
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {400, rowHeight};
    }
};

// The list scrolls by itself past ten rows (a group may hold 100,000 paths); below that it is as
// tall as its rows, so the page scrolls instead.
void fitListHeight(ui::CheckGroupList* list) {
    const auto rows = std::min<std::size_t>(std::max<std::size_t>(list->lineCount(), 1), 10);
    list->setMinimumHeight(static_cast<int>(rows) * 50 + 8);
}

// The category tiles in as many columns as the width holds; the columns share the width.
class CleanTileGrid final : public QWidget {
  public:
    explicit CleanTileGrid(std::vector<QWidget*> tiles) : tiles_(std::move(tiles)) {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 104);
        grid_->setSpacing(12);
        place(1);
    }
    int columns() const { return columns_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place(CleanScreenModel::tileColumns(width()));
    }

  private:
    void place(int columns) {
        if (columns == columns_)
            return;
        for (QWidget* tile : tiles_)
            grid_->removeWidget(tile);
        for (int c = 0; c < grid_->columnCount(); ++c)
            grid_->setColumnStretch(c, 0);
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            grid_->addWidget(tiles_[i], int(i) / columns, int(i) % columns);
        for (int c = 0; c < columns; ++c)
            grid_->setColumnStretch(c, 1);
        columns_ = columns;
    }

    std::vector<QWidget*> tiles_;
    QGridLayout* grid_;
    int columns_ = 0;
};

}  // namespace

// A size figure whose changed digits roll in (counting up) while it stays on screen.
class RollingFigure final : public QWidget {
  public:
    RollingFigure(QFont font, ui::ColorPair color)
        : font_(std::move(font)), color_(color), roll_(new ui::NumericRoll(this)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        if (text == text_)
            return;
        roll_->change(text_, text, !text_.isEmpty());
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    void setColor(ui::ColorPair color) {
        if (color == color_)
            return;
        color_ = color;
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        return {qCeil(ui::RowText::width(font_, text_, true)) + 2,
                qCeil(ui::RowText::lineHeight(font_))};
    }
    QSize minimumSizeHint() const override {
        return {qCeil(ui::RowText::width(font_, text_, true) * 0.6), sizeHint().height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(color_.resolve(this));
        roll_->drawLine(p, rect(), Qt::AlignLeft | Qt::AlignVCenter, text_, font_, 0.6);
    }

  private:
    QFont font_;
    ui::ColorPair color_;
    ui::NumericRoll* roll_;
    QString text_;
};

CleanView::CleanView(CleanStore& store, const QSet<QString>& initiallyExpanded,
                     std::function<void()> onHistory, VolumeFacts volume, QWidget* parent)
    : QWidget(parent), store_(store), onHistory_(std::move(onHistory)), volume_(std::move(volume)) {
    setObjectName(QStringLiteral("CleanView"));
    setAccessibleName(t("nav.clean"));
    if (!initiallyExpanded.isEmpty()) {
        std::optional<Category> open;
        for (Category c : CleanStore::allCategories)
            if (!open && initiallyExpanded.contains(CleanStore::rawValue(c)))
                open = c;
        store_.setOpenCategory(open);
        std::set<std::string> ids;
        for (const QString& s : initiallyExpanded)
            ids.insert(s.toStdString());
        store_.setExpandedGroups(std::move(ids));
    }

    backdrop_ = new ui::AuroraBackdrop({P::accentConfirm}, 0, this);
    backdrop_->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 0);
    outer->setSpacing(24);
    headerSlot_ = new QWidget(this);
    new QVBoxLayout(headerSlot_);
    headerSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    phaseArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
    // The category tiles carry effects of their own, which Qt does not draw inside a fading
    // parent.
    phaseArea_->setFadeCover(backdrop_->behind());
    footerArea_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
    footerArea_->setFadeCover(backdrop_->behind());  // the bar's buttons cast shadows
    outer->addWidget(headerSlot_);
    outer->addWidget(phaseArea_, 1);
    outer->addWidget(footerArea_);

    confirm_ =
        new ui::AppConfirmDialog(this, CSM::confirmContent(store_), [this] { store_.clean(); });

    auto* rescanKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescanKey, &QShortcut::activated, this, [this] {
        if (store_.phase().kind == Kind::results && !CSM::isStale(store_))
            rescan();
    });

    connect(&store_, &CleanStore::changed, this, &CleanView::refresh);
    // The error card reads the engine's disk-full flag.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::changed, this, &CleanView::refresh);
    // The disk card's free space and last clean, read again after every engine run.
    connect(&EngineDiskSpace::shared(), &EngineDiskSpace::figuresChanged, this,
            &CleanView::refresh);
    refresh();
}

CleanView::~CleanView() = default;

void CleanView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), P::bgWindow.resolve(this));
}

// A clean run from a terminal or another window since: the disk card reads the record again.
void CleanView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    EngineDiskSpace::shared().refresh();
}

void CleanView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

bool CleanView::isConfirming() const {
    return confirm_->isPresented();
}

QWidget* CleanView::confirmSheet() const {
    return confirm_->isPresented() ? confirm_->sheet() : nullptr;
}

void CleanView::setConfirmClean(bool on) {
    confirm_->setContent(CSM::confirmContent(store_));
    confirm_->setPresented(on);
}

void CleanView::rescan() {
    store_.scan(store_.externalVolume());
}

void CleanView::pickExternalVolume() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QString user = qEnvironmentVariable("USER");
    for (const QString& root : {QStringLiteral("/run/media/") + user,
                                QStringLiteral("/media/") + user, QStringLiteral("/media")}) {
        if (QDir(root).exists()) {
            dialog.setDirectory(root);
            break;
        }
    }
    dialog.setLabelText(QFileDialog::Accept, t("clean.externalChoose"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    store_.scan(dialog.selectedFiles().first());
}

void CleanView::refresh() {
    const bool busy =
        store_.phase().kind == Kind::scanning || store_.phase().kind == Kind::cleaning;
    backdrop_->setEnergy(busy ? 1 : 0);
    switchPhase();
    rebuildHeader();
    rebuildSummary();
    const QString key = contentKey();
    if (key != contentKey_ || !content_) {
        contentKey_ = key;
        rebuildContent();
    } else if (CSM::content(store_) == CSM::Content::scanning) {
        updateLiveSizes();
    } else {
        if (panel_ && shownOpen_ != store_.openCategory())
            switchOpenCategory();
        updateTreeInPlace();
    }
    rebuildFooter();
}

static QWidget* slotIn(QVBoxLayout* column, int stretch = 0) {
    auto* slot = new QWidget;
    auto* l = new QVBoxLayout(slot);
    l->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot, stretch);
    return slot;
}

// A new phase step brings a new phase area that fades in (results and cleaning share a step, so
// the clean starts over the results in place); a new phase brings a new bar the same way.
void CleanView::switchPhase() {
    const int step = CSM::phaseStep(store_.phase());
    if (shownStep_ != step) {
        shownStep_ = step;
        auto* area = new QWidget;
        auto* column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(24);
        summarySlot_ = slotIn(column);
        contentSlot_ = slotIn(column, 1);
        content_ = nullptr;
        rows_.clear();
        groupList_ = nullptr;
        liveSizes_.clear();
        headline_ = nullptr;
        shareSlot_ = nullptr;
        phaseArea_->setPhase(step, area);
    }
    if (shownFooterPhase_ != store_.phase()) {
        shownFooterPhase_ = store_.phase();
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        footerSlot_ = slotIn(column);
        footerKind_.reset();  // a new slot: the bar is built afresh in it
        footerArea_->setPhase(
            QString::number(static_cast<int>(store_.phase().kind)) + u'|' + store_.phase().failure,
            holder);
    }
}

static void replaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
    slot->setVisible(widget != nullptr);
}

void CleanView::rebuildHeader() {
    std::optional<QString> subtitle = CSM::baseSubtitle(store_);
    if (subtitle && CSM::isStale(store_))
        subtitle = *subtitle + QStringLiteral(" \u00B7 ") + t("smart.expired");
    const Kind kind = store_.phase().kind;
    const int action = kind == Kind::idle                               ? 1
                       : kind == Kind::results && !CSM::isStale(store_) ? 2
                                                                        : 0;
    // Every change in the store comes here (a path list's arrival too): the header is made
    // anew only when what it shows changed.
    const QString key = QString::number(action) + u'|' + t("nav.clean") + u'|' +
                        (subtitle ? u'+' + *subtitle : QString());
    if (headerKey_ && *headerKey_ == key)
        return;
    headerKey_ = key;
    QList<QWidget*> actions;
    if (action == 1) {
        // A still picture shows the glyph alone; it opens nothing.
        if (ui::AppEnvironment::staticRendering(this))
            actions << new ui::GlassIconButton(QStringLiteral("ellipsis"), t("clean.more"), {});
        else
            actions << new ui::GlassMenu(
                QStringLiteral("ellipsis"), t("clean.more"), [this](QMenu* menu) {
                    menu->addAction(t("clean.external"), this, [this] { pickExternalVolume(); });
                });
    } else if (action == 2) {
        auto* again = new ui::GlassPillButton(
            t("smart.scanAgain"), QStringLiteral("arrow.clockwise"), false, [this] { rescan(); });
        again->setAccessibleName(t("smart.scanAgain"));
        actions << again;
    }
    replaceIn(headerSlot_, new ui::StageHeader(t("nav.clean"), subtitle, actions));
}

void CleanView::rebuildSummary() {
    const Kind kind = store_.phase().kind;
    if (kind == Kind::done || kind == Kind::failed || kind == Kind::idle) {
        headline_ = nullptr;
        shareSlot_ = nullptr;
        replaceIn(summarySlot_, kind == Kind::idle ? buildDiskCard() : nullptr);
        return;
    }
    // The headline stays while the phase area does, so its figure counts up as sizes arrive.
    if (!headline_) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        QFont big = ui::AppFont::sizeNumber();
        big.setLetterSpacing(QFont::AbsoluteSpacing, -1.5);
        headline_ = new RollingFigure(big, P::textPrimary);
        auto* word = new ui::AppLabel(t("clean.foundWord"), big, P::textSecondary);
        h->addWidget(headline_, 0, Qt::AlignBottom);
        h->addWidget(word, 0, Qt::AlignBottom);
        h->addStretch(1);
        shareSlot_ = new QWidget;
        new QVBoxLayout(shareSlot_);
        shareSlot_->layout()->setContentsMargins(0, 0, 0, 0);
        h->addWidget(shareSlot_, 0, Qt::AlignBottom);
        replaceIn(summarySlot_, row);
    }
    headline_->setText(ui::SizeText::format(CSM::headlineBytes(store_)));
    headline_->setAccessibleName(headline_->text() + u' ' + t("clean.foundWord"));
    replaceIn(shareSlot_,
              kind != Kind::scanning && !store_.groups().empty() ? buildShareSummary() : nullptr);
}

QWidget* CleanView::buildDiskCard() {
    auto* card = glassPanel(nullptr);
    card->setMaximumWidth(320);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);
    const auto total = volume_.total();
    const qint64 freeBytes =
        CSM::freeNow(volume_, store_.freeAfter(), store_.freeBytes()).value_or(0);
    auto* top = new QHBoxLayout;
    QFont semi = ui::AppFont::body();
    semi.setWeight(QFont::DemiBold);
    top->addWidget(
        new ui::AppLabel(volume_.name().value_or(t("smart.disk")), semi, P::textPrimary));
    top->addStretch(1);
    top->addWidget(
        new ui::AppLabel(L::format(QStringLiteral("smart.free"), ui::SizeText::format(freeBytes)),
                         ui::AppFont::body(), P::textSecondary));
    v->addLayout(top);
    const double share = CSM::usedShare(freeBytes, total);
    v->addWidget(
        new ui::ShareBar({{QStringLiteral("used"), CSM::usedTint(share), share, true}}, 8, 1.0));
    v->addWidget(new ui::AppLabel(
        CSM::lastCleanedLine(volume_.lastClean ? volume_.lastClean() : std::nullopt),
        ui::AppFont::caption(), P::textSecondary));
    auto* wrap = new QWidget;
    auto* h = new QHBoxLayout(wrap);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(card);
    h->addStretch(1);
    return wrap;
}

QWidget* CleanView::buildShareSummary() {
    auto* box = new QWidget;
    box->setMaximumWidth(320);
    box->setMinimumWidth(220);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    QList<ui::ShareBar::Segment> segments;
    for (Category c : store_.visibleCategories())
        segments.append({CleanStore::rawValue(c), CleanTree::presentation(c).tint,
                         static_cast<double>(store_.bytes(c, false)), store_.isOn(c)});
    v->addWidget(new ui::ShareBar(segments, 10, std::nullopt));
    if (auto pct = CSM::diskAfterPercent(store_, volume_.total())) {
        auto* line = new ui::AppLabel(L::format(QStringLiteral("clean.diskAfter"), *pct),
                                      ui::AppFont::caption(), P::textSecondary);
        line->setAlignment(Qt::AlignRight);
        v->addWidget(line);
    }
    return box;
}

QString CleanView::contentKey() const {
    QString key = QString::number(static_cast<int>(CSM::content(store_)));
    if (CSM::content(store_) == CSM::Content::tree || CSM::content(store_) == CSM::Content::stale) {
        key += u'|' + QString::number(store_.stoppedEarly()) + QString::number(store_.canUnlock()) +
               QString::number(store_.groups(Category::system).empty()) +
               QString::number(store_.fullDiskAccess().value_or(true)) +
               QString::number(store_.phase().kind == Kind::cleaning);
        for (Category c : store_.visibleCategories())
            key += CleanStore::rawValue(c) + u',';
    }
    if (CSM::content(store_) == CSM::Content::error)
        key += QString::number(EngineDiskSpace::shared().full());
    if (CSM::content(store_) == CSM::Content::tiles ||
        CSM::content(store_) == CSM::Content::scanning) {
        for (Category c : store_.scanCategories())
            key += CleanStore::rawValue(c);
    }
    return key;
}

void CleanView::rebuildContent() {
    rows_.clear();
    groupList_ = nullptr;
    panel_ = nullptr;
    openList_ = nullptr;
    liveSizes_.clear();
    QWidget* w = nullptr;
    switch (CSM::content(store_)) {
        case CSM::Content::tiles:
            w = new ui::AppScrollView(16, buildTiles());
            break;
        case CSM::Content::scanning:
            w = buildScanningList();
            break;
        case CSM::Content::tree:
            w = new ui::AppScrollView(16, buildTree());
            break;
        case CSM::Content::stale: {
            auto* box = new QWidget;
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->addWidget(new ui::StaleResultsBanner(
                t("smart.expired"), t("clean.expiredDetail"), t("smart.scanAgain"),
                QStringLiteral("arrow.clockwise"), [this] { rescan(); }));
            auto* tree = buildTree();
            ui::setStale(tree, true);
            v->addWidget(new ui::AppScrollView(16, tree), 1);
            w = box;
            break;
        }
        case CSM::Content::empty:
            w = new ui::EmptyState(t("smart.nothing"), t("smart.nothingDetail"), std::nullopt, {});
            break;
        case CSM::Content::done:
            w = buildDone();
            break;
        case CSM::Content::expired:
            w = new ui::StaleState(
                t("smart.expired"), t("clean.expiredDetail"), t("smart.scanAgain"),
                [this] { rescan(); }, new ui::StaleClockMark);
            break;
        case CSM::Content::error: {
            const auto text = CSM::errorCard(EngineDiskSpace::shared());
            w = ui::centredCard(new ui::StateCard(
                ui::StateCard::Kind::error, text.title, text.message,
                {ui::StateCard::Action(t("smart.scanAgain"), true, [this] { rescan(); })}));
            break;
        }
    }
    content_ = w;
    replaceIn(contentSlot_, w);
}

QWidget* CleanView::buildTiles() {
    std::vector<QWidget*> tiles;
    int i = 0;
    for (Category c : CleanStore::allCategories) {
        const auto look = CleanTree::presentation(c);
        auto* tile = new ui::SelectTile(
            CleanTree::title(c), CleanTree::note(c), look.symbol, look.tint,
            ui::ValueBinding<bool>{[this, c] { return store_.scanCategories().count(c) > 0; },
                                   [this, c](const bool& on) {
                                       auto set = store_.scanCategories();
                                       if (on)
                                           set.insert(c);
                                       else
                                           set.erase(c);
                                       store_.setScanCategories(set);
                                   }});
        ui::StaggeredAppear::attach(tile, i++, 12);
        tiles.push_back(tile);
    }
    return new CleanTileGrid(std::move(tiles));
}

QWidget* CleanView::buildScanningList() {
    auto* panel = glassPanel(nullptr);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(0);
    QFont bold = ui::AppFont::cardTitle();
    bold.setWeight(QFont::Bold);
    for (Category c : CleanStore::allCategories) {
        if (!store_.scanCategories().count(c))
            continue;
        const auto look = CleanTree::presentation(c);
        auto* row = new QWidget;
        row->setMinimumHeight(64);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 0, 12, 0);
        h->setSpacing(12);
        h->addWidget(new ui::IconCircle(look.symbol, look.tint, 36));
        h->addWidget(
            new ui::AppLabel(CleanTree::title(c), ui::AppFont::cardTitle(), P::textPrimary));
        h->addStretch(1);
        auto* live = new RollingFigure(bold, P::textSecondary);
        liveSizes_[c] = live;
        h->addWidget(live);
        v->addWidget(row);
    }
    updateLiveSizes();
    auto* wrap = new QWidget;
    auto* outer = new QVBoxLayout(wrap);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    outer->addStretch(1);
    return wrap;
}

void CleanView::updateLiveSizes() {
    for (auto& [c, figure] : liveSizes_) {
        if (!figure)
            continue;
        const qint64 live = store_.liveBytes(c);
        figure->setText(live >= 1 ? ui::SizeText::format(live) : QStringLiteral("\u2026"));
        figure->setColor(live > 0 ? P::textPrimary : P::textSecondary);
    }
}

QWidget* CleanView::buildTree() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 104);
    v->setSpacing(12);
    if (store_.stoppedEarly())
        v->addWidget(new ui::NoticeBox(t("smart.stopped"), ui::NoticeBox::Kind::info));
    // After an unlock that got no rights the card says so, or the same card looks as if the
    // button did nothing.
    if (store_.canUnlock() && store_.groups(Category::system).empty())
        v->addWidget(new ui::StateCard(
            ui::StateCard::Kind::locked, t("admin.systemLocked"),
            store_.adminDeclined() ? t("clean.unlockDeclined") : t("clean.unlockHelp"),
            {ui::StateCard::Action(t("clean.unlock"), false, [this] { store_.unlockSystem(); })}));
    if (store_.fullDiskAccess() == false)
        v->addWidget(new ui::StateCard(
            ui::StateCard::Kind::permission, t("clean.fda"), t("clean.fdaDetail"),
            {ui::StateCard::Action(t("clean.fdaOpen"), false,
                                   [] { FullDiskAccessGuide::shared().open(); })}));

    auto* panel = glassPanel(nullptr);
    auto* p = new QVBoxLayout(panel);
    p->setContentsMargins(8, 8, 8, 8);
    p->setSpacing(0);
    bool first = true;
    for (Category c : store_.visibleCategories()) {
        if (!first) {
            auto* line = new QWidget;
            line->setFixedHeight(1);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, ui::toQColor(P::strokeHairline.light));
            line->setPalette(pal);
            p->addWidget(line);
        }
        first = false;
        const auto look = CleanTree::presentation(c);
        const bool can = store_.canToggle(c);
        std::optional<ui::SwitchRow::Action> action;
        if (c == Category::system && store_.canUnlock())
            action =
                ui::SwitchRow::Action{t("clean.unlock"), QStringLiteral("lock.fill"),
                                      t("clean.unlockHelp"), [this] { store_.unlockSystem(); }};
        const QString title = CleanTree::title(c);
        auto* row = new ui::SwitchRow(
            title, CleanTree::rowNote(store_, c, can),
            ui::SizeText::format(store_.bytes(c, store_.isOn(c))), look.symbol, look.tint,
            store_.isOn(c), L::format(QStringLiteral("clean.include"), title), can, action,
            L::format(QStringLiteral("clean.reviewKind"), title), store_.openCategory() == c,
            [this, c] {
                store_.setOpenCategory(store_.openCategory() == c ? std::nullopt
                                                                  : std::optional(c));
            });
        connect(row, &ui::SwitchRow::toggled, this,
                [this, c](bool on) { store_.setCategory(c, on); });
        rows_[c] = row;
        p->addWidget(row);
        if (store_.openCategory() == c) {
            // Built hidden, it is shown at once: the screen's own fade brings it in.
            auto* reveal = new ui::AppReveal(buildGroupList(c), CSM::openingCurve());
            reveal->reveal();
            p->addWidget(reveal);
            openList_ = reveal;
        }
    }
    panel_ = p;
    shownOpen_ = store_.openCategory();
    const bool cleaning = store_.phase().kind == Kind::cleaning;
    panel->setEnabled(!cleaning);
    if (cleaning) {
        auto* fade = new QGraphicsOpacityEffect(panel);
        fade->setOpacity(0.75);
        panel->setGraphicsEffect(fade);
    }
    v->addWidget(panel);
    v->addStretch(1);
    return box;
}

QWidget* CleanView::buildGroupList(Category c) {
    const QString title = CleanTree::title(c);
    auto* list = new ui::CheckGroupList(
        CleanTree::groupNodes(store_, c),
        ui::Binding<QSet<QString>>{[this] {
                                       QSet<QString> ids;
                                       for (const auto& id : store_.expandedGroups())
                                           ids.insert(QString::fromStdString(id));
                                       return ids;
                                   },
                                   [this](QSet<QString> ids) {
                                       std::set<std::string> s;
                                       for (const QString& id : ids)
                                           s.insert(id.toStdString());
                                       store_.setExpandedGroups(std::move(s));
                                   }},
        t("clean.loading"), ui::CheckListStyle::stacked,
        [this](const ui::CheckNode& node) { toggleNode(node.id); },
        [this](const ui::CheckNode& node) { store_.loadChildren(node.id.toStdString()); });
    list->setAccessibleName(L::format(QStringLiteral("clean.reviewKind"), title));
    fitListHeight(list);
    auto* inset = new QWidget;
    auto* h = new QHBoxLayout(inset);
    h->setContentsMargins(48, 0, 8, 8);
    h->addWidget(list);
    groupList_ = list;
    return inset;
}

// Opening a category closes the one open before: its list fades and slides up out of sight,
// then goes, while the new one comes down from under its row.
void CleanView::switchOpenCategory() {
    if (shownOpen_ && rows_.count(*shownOpen_))
        rows_[*shownOpen_]->setExpanded(false);
    if (openList_) {
        QPointer<ui::AppReveal> leaving = openList_;
        groupList_ = nullptr;
        openList_ = nullptr;
        leaving->conceal([leaving] {
            if (leaving)
                leaving->deleteLater();
        });
    }
    shownOpen_ = store_.openCategory();
    if (!shownOpen_ || !rows_.count(*shownOpen_))
        return;
    ui::SwitchRow* row = rows_[*shownOpen_];
    row->setExpanded(true);
    auto* reveal = new ui::AppReveal(buildGroupList(*shownOpen_), CSM::openingCurve());
    panel_->insertWidget(panel_->indexOf(row) + 1, reveal);
    reveal->show();
    reveal->reveal();
    openList_ = reveal;
}

void CleanView::toggleNode(const QString& nodeID) {
    const auto ref = CleanTree::splitNodeID(nodeID, store_.groups());
    if (!ref)
        return;
    if (ref->path)
        store_.togglePath(*ref->path);
    else
        store_.toggleGroup(ref->group);
}

void CleanView::updateTreeInPlace() {
    for (auto& [c, row] : rows_) {
        row->setOn(store_.isOn(c));
        row->setValue(ui::SizeText::format(store_.bytes(c, store_.isOn(c))));
    }
    if (groupList_ && store_.openCategory()) {
        groupList_->setNodes(CleanTree::groupNodes(store_, *store_.openCategory()));
        fitListHeight(groupList_);
    }
}

QWidget* CleanView::buildDone() {
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    if (auto disk = CSM::doneDisk(volume_.total(),
                                  CSM::freeNow(volume_, store_.freeAfter(), std::nullopt))) {
        auto* block = new QWidget;
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(8);
        const auto freed = P::accentConfirm.opacity(0.45);
        b->addWidget(new ui::ShareBar(
            {{QStringLiteral("used"), disk->full ? P::accentDanger : P::accentConfirm,
              static_cast<double>(disk->used), true},
             {QStringLiteral("freed"), freed, static_cast<double>(store_.freedBytes()), true}},
            8, static_cast<double>(disk->total)));
        auto* line = new QHBoxLayout;
        line->addWidget(new ui::AppLabel(volume_.name().value_or(t("smart.disk")),
                                         ui::AppFont::body(), P::textSecondary));
        line->addStretch(1);
        QFont semi = ui::AppFont::body();
        semi.setWeight(QFont::DemiBold);
        line->addWidget(new ui::AppLabel(
            L::format(QStringLiteral("smart.free"), ui::SizeText::format(disk->free)), semi,
            P::textPrimary));
        line->addWidget(new ui::AppLabel(
            L::format(QStringLiteral("clean.ofTotal"), ui::SizeText::format(disk->total)),
            ui::AppFont::body(), P::textSecondary));
        b->addLayout(line);
        if (disk->full)
            b->addWidget(new ui::NoticeBox(t("clean.stillFull"), ui::NoticeBox::Kind::warning));
        v->addWidget(block);
    }
    if (const auto& outcome = store_.cleanOutcome()) {
        PartialCleanNotice notice;
        notice.reason = *PartialCleanNotice::reasonFromRaw(CleanStore::rawValue(outcome->reason));
        for (const auto& id : outcome->finishedSections)
            notice.finished << CleanTree::sectionTitle(store_, id);
        for (const auto& id : outcome->unfinishedSections)
            notice.unfinished << CleanTree::sectionTitle(store_, id);
        v->addWidget(
            new ui::NoticeBox(notice.text(), notice.kind() == PartialCleanNotice::Kind::info
                                                 ? ui::NoticeBox::Kind::info
                                                 : ui::NoticeBox::Kind::warning));
    }
    if (!store_.skipped().empty()) {
        QList<SkippedEntry> entries;
        for (const auto& s : store_.skipped())
            entries.append(
                {QString::fromStdString(s.path), QString::fromStdString(s.reason),
                 s.detail ? std::optional(QString::fromStdString(*s.detail)) : std::nullopt});
        v->addWidget(new SkippedCard(
            L::format(QStringLiteral("clean.leftInPlace %lld"), qint64(store_.skipped().size())),
            entries, [](const QString& p) { return abbreviateHomePath(p); }, std::nullopt));
    }
    QList<QWidget*> actions;
    if (onHistory_)
        actions << new ui::SecondaryButton(t("history.view"), ui::ButtonSize::large, onHistory_);
    auto* done = new ui::SecondaryButton(t("smart.doneButton"), ui::ButtonSize::large,
                                         [this] { store_.dismissDone(); });
    done->setShortcut(QKeySequence(Qt::Key_Return));
    actions << done;
    return ui::DoneSummary::valueForm(ui::SizeText::format(store_.freedBytes()),
                                      t("clean.freedWord"), t("clean.removedPermanently"), content,
                                      actions);
}

void CleanView::setShowSkipped(bool on) {
    if (!on) {
        if (skippedPopup_)
            skippedPopup_->close();
        return;
    }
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
    list->setUniformItemSizes(true);
    list->setModel(new SkippedModel(store_.skipped(), list));
    list->setItemDelegate(new SkippedRowDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::AppScrollBarStyle::apply(list);
    list->viewport()->setAutoFillBackground(false);
    QPalette clear = list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(clear);
    list->setAccessibleName(name);
    v->addWidget(list);
    const int rows = static_cast<int>(store_.skipped().size());
    // A fixed size: the list scrolls inside it instead of growing it.
    popup->setFixedSize(460, std::min(320, 32 + rows * SkippedRowDelegate::rowHeight));
    popup->move(mapToGlobal(QPoint(32, height() - popup->height() - 80)));
    skippedPopup_ = popup;
    popup->popUp(nullptr);
    popup->setAnchor(skippedPill_);
}

void CleanView::rebuildFooter() {
    const CSM::Footer kind = CSM::footer(store_);
    if (kind == CSM::Footer::none) {
        footerKind_.reset();
        replaceIn(footerSlot_, nullptr);
        return;
    }
    if (footerKind_ == static_cast<int>(kind) &&
        (kind != CSM::Footer::results || footerSkipped_ == store_.skipped().size()) &&
        updateFooter(kind))
        return;
    footerKind_ = static_cast<int>(kind);
    footerSkipped_ = store_.skipped().size();
    QWidget* leading = nullptr;
    QList<QWidget*> trailing;
    switch (kind) {
        case CSM::Footer::none:
            return;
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
            footerLabel_ = leading;
            footerButton_ = scan;
            break;
        }
        case CSM::Footer::scanning: {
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
                if (skippedPopup_)
                    skippedPopup_->setAnchor(skipped);
                h->addWidget(skipped);
            }
            leading = line;
            auto* clean = new ui::DangerButton(
                L::format(QStringLiteral("clean.delete"),
                          ui::SizeText::format(store_.selectedBytes())),
                ui::ButtonSize::large, ui::AlreadyConfirmed{}, [this] { setConfirmClean(true); });
            clean->setEnabled(store_.selectedBytes() > 0 || store_.selectedCount() > 0);
            clean->setShortcut(QKeySequence(Qt::Key_Return));
            trailing << clean;
            footerButton_ = clean;
            break;
        }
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

bool CleanView::updateFooter(CSM::Footer kind) {
    switch (kind) {
        case CSM::Footer::none:
            return false;
        case CSM::Footer::idle: {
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
            clean->setAccessibleName(clean->text());
            clean->setEnabled(store_.selectedBytes() > 0 || store_.selectedCount() > 0);
            return true;
        }
    }
    return false;
}

}  // namespace tovra::kit
