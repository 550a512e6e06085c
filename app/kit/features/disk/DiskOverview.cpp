// The disk screen's overview of the whole machine: the ring card with the volumes, and a card for
// each place the analyzer measured, in as many columns as fit.

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/features/disk/DiskView.h"
#include "app/kit/features/disk/DiskViewParts.h"
#include "app/kit/features/disk/FirstThatFits.h"
#include "app/kit/platform/FullDiskAccessGuide.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/UsageRing.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

using namespace disk_view;

namespace {

// The size a symbol beside text of this font is drawn at (the fonts are set in pixels or points).
qreal symbolSize(const QFont& font) {
    return font.pointSizeF() > 0 ? font.pointSizeF() : qreal(font.pixelSize());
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
    // Shares of what the user can fill, as df's Use% counts them: root's reserve is neither
    // used nor free, so it is no part of the ring.
    const double total = vol ? double(vol->space().usable()) : 1;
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
}  // namespace tovra::kit
