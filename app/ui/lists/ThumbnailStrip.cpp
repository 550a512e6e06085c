/*
 * Lays out and paints one sideways row of picture tiles with captions, and turns clicks, keys and
 * accessibility calls into callbacks. Items enter through setItems, which refreshes the ids and
 * the widest caption before the model resets. The caption width follows from that widest line and
 * the viewport's width, and cell size, painting and hit tests derive from it, so they agree on
 * where a tile is. Checks and the highlight go out through callbacks and the binding, and new
 * items bring the checks back.
 */
#include "app/ui/lists/ThumbnailStrip.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include "app/ui/data/AppStrings.h"
#include "app/ui/lists/HighlightKeys.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

// Set as the viewport's margins and added again in sizeHint, so both must use the same value.
constexpr qreal kRowPad = 2;
constexpr qreal kThumbnailStripGap = 8;
constexpr qreal kTilePad = 4;
constexpr qreal kMarkPad = 4;
// Captions wider than this many thumbnail sides are cut: the tiles stay a strip of pictures.
constexpr qreal kMaxCaptionScale = 2.5;

qreal captionHeight() {
    return RowText::lineHeight(AppFont::caption());
}

}  // namespace

// The tiles as an item model, so assistive technologies can read, check and act on each one.
class ThumbnailTiles : public QAbstractListModel {
  public:
    explicit ThumbnailTiles(ThumbnailStrip* strip) : QAbstractListModel(strip), strip_(strip) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(strip_->items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) {
            return {};
        }
        const ThumbnailItem& item = strip_->items_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return ThumbnailStrip::accessibilityText(item, strip_->keepLabel_);
            case Qt::ToolTipRole: {
                // A caption cut short is shown whole on hover.
                const QStringList drawn = strip_->captionLines(item, strip_->captionWidth());
                const QStringList whole = strip_->captionLines(item, QWIDGETSIZE_MAX);
                return drawn == whole ? QVariant() : QVariant(whole.join(u'\n'));
            }
            case Qt::AccessibleDescriptionRole:
                return item.kept ? QString()
                                 : AppStrings::text(item.checked ? QStringLiteral("on")
                                                                 : QStringLiteral("off"));
            case Qt::CheckStateRole:
                if (item.kept) {
                    return {};
                }
                return item.checked ? Qt::Checked : Qt::Unchecked;
            default:
                return {};
        }
    }
    // Selectable is left out: the highlight lives in the binding and is not the view's own
    // selection.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled;
        if (index.isValid() &&
            ThumbnailStrip::canToggle(strip_->items_[std::size_t(index.row())])) {
            f |= Qt::ItemIsUserCheckable;
        }
        return f;
    }
    // The value is not read: a write to the check state of a checkable tile is a request to toggle
    // it. The tile's checked flag stays as it is until the screen sends new items.
    bool setData(const QModelIndex& index, const QVariant&, int role) override {
        if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable) ||
            !strip_->onToggle_) {
            return false;
        }
        strip_->onToggle_(strip_->items_[std::size_t(index.row())].id);
        return true;
    }
    // The rows are the strip's own items_, already replaced by now, so an empty reset is enough to
    // make the view ask for them again.
    void reload() {
        beginResetModel();
        endResetModel();
    }

  private:
    ThumbnailStrip* strip_;
};

ThumbnailStrip::ThumbnailStrip(std::vector<ThumbnailItem> items, qreal size, QString keepLabel,
                               std::optional<Binding<std::optional<QString>>> highlight, Menu menu,
                               std::function<void(const QString&)> onToggle,
                               std::function<void(const QString&)> onSpace, QWidget* parent)
    : PaintedListView(parent),
      size_(size),
      keepLabel_(std::move(keepLabel)),
      highlight_(std::move(highlight)),
      menu_(std::move(menu)),
      onToggle_(std::move(onToggle)),
      onSpace_(std::move(onSpace)),
      model_(new ThumbnailTiles(this)) {
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setUniformItemSizes(false);  // the tiles' width follows the room, so it is asked afresh
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(int(kRowPad), int(kRowPad), int(kRowPad), int(kRowPad));
    setFocusPolicy(highlight_ ? Qt::TabFocus : Qt::NoFocus);  // clicks take focus themselves
    // Must follow the creation of model_, which setItems resets; done before setModel, so the
    // view's first look at the model finds the tiles.
    setItems(std::move(items));
    setModel(model_);
}

ThumbnailStrip::~ThumbnailStrip() = default;

void ThumbnailStrip::setItems(std::vector<ThumbnailItem> items) {
    items_ = std::move(items);
    ids_.clear();
    for (const ThumbnailItem& item : items_) {
        ids_.push_back(item.id);
    }
    // Measured once per set of items, since captionWidth needs it for each cell size and each
    // paint. It must be ready before the reset below, which makes the view ask for sizes.
    widest_ = widestCaption();
    // No real width is negative, so the next resize event schedules a layout whatever the width
    // is.
    laidOutWidth_ = -1;
    model_->reload();
}

void ThumbnailStrip::refresh() {
    viewport()->update();
}

std::optional<QString> ThumbnailStrip::moved(const std::optional<QString>& from, int by,
                                             std::span<const QString> ids) {
    if (ids.empty()) {
        return std::nullopt;
    }
    if (!from) {
        return ids.front();
    }
    const auto found = std::find(ids.begin(), ids.end(), *from);
    if (found == ids.end()) {
        return ids.front();
    }
    // Signed, so that a step before the first tile can be clamped: with three ids, index 0 and
    // step -1 give -1, held at 0, and index 2 and step 1 give 3, held at 2. The empty list has
    // returned above, so last is at least 0.
    const auto last = static_cast<std::ptrdiff_t>(ids.size()) - 1;
    return ids[std::size_t(std::clamp<std::ptrdiff_t>((found - ids.begin()) + by, 0, last))];
}

// Joins the parts that are present, each said once. The keep label is added after duplicates are
// dropped, so it stays even if it equals a caption. A kept item with name and title "a.jpg",
// detail "2 MB" and label "Keep" gives "a.jpg, 2 MB, Keep".
QString ThumbnailStrip::accessibilityText(const ThumbnailItem& item, const QString& keepLabel) {
    QStringList parts = {item.name, item.title, item.detail.value_or(QString()),
                         item.place.value_or(QString())};
    parts.removeDuplicates();
    if (item.kept) {
        parts << keepLabel;
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

std::optional<ColorPair> ThumbnailStrip::tileFill(bool highlighted, bool hovered) {
    if (highlighted) {
        return AppPalette::bgSubtle;
    }
    if (hovered) {
        return AppPalette::bgHover;
    }
    return std::nullopt;
}

qreal ThumbnailStrip::captionWidth(qreal size, qreal widest, std::optional<qreal> rowWidth,
                                   std::size_t count) {
    qreal width = std::clamp(std::ceil(widest), size, kMaxCaptionScale * size);
    // A count of zero is kept out, as it would divide by zero and wrap count - 1.
    if (rowWidth && count > 0) {
        const qreal share =
            (*rowWidth - qreal(count - 1) * kThumbnailStripGap) / qreal(count) - 2 * kTilePad;
        width = std::min(width, std::floor(share));
    }
    return std::max(width, size);
}

qreal ThumbnailStrip::widestCaption() const {
    const QFont font = AppFont::caption();
    qreal widest = 0;
    for (const ThumbnailItem& item : items_) {
        // Uncut lines are measured, so the result depends on the items alone and not on a width
        // that is itself derived from it.
        for (const QString& line : captionLines(item, QWIDGETSIZE_MAX)) {
            widest =
                std::max({widest, RowText::width(font, line, true), RowText::width(font, line)});
        }
    }
    return widest;
}

qreal ThumbnailStrip::captionWidth() const {
    const qreal room = viewport()->width();
    return captionWidth(size_, widest_, room > 0 ? std::optional(room) : std::nullopt,
                        items_.size());
}

qreal ThumbnailStrip::tileWidth() const {
    return captionWidth() + 2 * kTilePad;
}

QStringList ThumbnailStrip::captionLines(const ThumbnailItem& item, qreal width) const {
    const QFont font = AppFont::caption();
    QStringList lines{RowText::line(font, item.title, width, Qt::ElideRight)};
    if (item.detail) {
        lines << RowText::line(font, *item.detail, width, Qt::ElideRight);
    }
    if (item.place) {
        // A folder keeps its last part in view: that is the part that tells two apart.
        lines << RowText::line(font, *item.place, width, Qt::ElideLeft);
    }
    return lines;
}

void ThumbnailStrip::resizeEvent(QResizeEvent* event) {
    PaintedListView::resizeEvent(event);
    // The view keeps its cell sizes until a new layout, so one is asked for when the caption width
    // changed. A strip with room to spare stays at the same width and skips the work.
    const qreal width = captionWidth();
    if (width != laidOutWidth_) {
        laidOutWidth_ = width;
        scheduleDelayedItemsLayout();
    }
}

void ThumbnailStrip::move(int step) {
    if (!highlight_) {
        return;
    }
    highlight_->set(moved(highlight_->get(), step, ids_));
    viewport()->update();
}

bool ThumbnailStrip::space() {
    if (!onSpace_ || !highlight_) {
        return false;
    }
    // An id that is no tile here counts as no highlight, and false tells the caller that the key
    // did nothing.
    const std::optional<QString> id = highlight_->get();
    if (!id || std::find(ids_.begin(), ids_.end(), *id) == ids_.end()) {
        return false;
    }
    onSpace_(*id);
    return true;
}

void ThumbnailStrip::keyPressEvent(QKeyEvent* event) {
    handleHighlightKeys(
        event, highlight_.has_value(), Qt::Key_Left, Qt::Key_Right,
        [this](int step) { move(step); }, [this] { return space(); });
}

// One height for the whole strip: a single tile with a detail or a place makes room for that line
// in all. Presence counts, not the text. With side 96, caption lines of 14 and details but no
// places, it is 8 + 96 + 2 + 14 + 14 = 134.
qreal ThumbnailStrip::tileHeight() const {
    const bool details =
        std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i.detail; });
    const bool places =
        std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i.place; });
    return 2 * kTilePad + size_ + 2 + captionHeight() + (details ? captionHeight() : 0) +
           (places ? captionHeight() : 0);
}

QSize ThumbnailStrip::rowSize(const QModelIndex&) const {
    return {qCeil(tileWidth() + kThumbnailStripGap), qCeil(tileHeight())};
}

QSize ThumbnailStrip::sizeHint() const {
    // No row width is passed: a hint that followed the present width would keep a narrow strip
    // narrow.
    const qreal tile = captionWidth(size_, widest_, std::nullopt, items_.size()) + 2 * kTilePad;
    // Three tiles of 108 give 3 * 116 - 8 = 340, the last gap being taken off. An empty strip
    // gives -8, which the next line raises to 0.
    const qreal w = items_.size() * (tile + kThumbnailStripGap) - kThumbnailStripGap;
    return {qCeil(qMax<qreal>(0, w) + 2 * kRowPad), qCeil(tileHeight() + 2 * kRowPad)};
}

QRectF ThumbnailStrip::tileRect(int index) const {
    const QRectF cell(visualRect(model_->index(index, 0)));
    return QRectF(cell.left(), cell.top(), tileWidth(), tileHeight());
}

QRectF ThumbnailStrip::markRect(const QRectF& tile) const {
    // A 16-point box padded 2 points, 4 points in from the thumbnail's corner.
    return QRectF(tile.left() + kTilePad + kMarkPad, tile.top() + kTilePad + kMarkPad, 20, 20);
}

QString ThumbnailStrip::rowId(const QModelIndex& index) const {
    return items_[std::size_t(index.row())].id;
}

std::vector<CheckNodeMenuAction> ThumbnailStrip::rowMenu(const QModelIndex& index) const {
    return menu_ ? menu_(items_[std::size_t(index.row())]) : std::vector<CheckNodeMenuAction>{};
}

// Presses and double clicks on a tile are claimed but change nothing; the work is done on release.
// A double click has two releases, so it acts twice.
bool ThumbnailStrip::rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    // A copy: the callbacks below may hand the strip new items, which would leave a reference
    // dangling.
    const ThumbnailItem item = items_[std::size_t(index.row())];
    const QRectF tile(rect.left(), rect.top(), tileWidth(), tileHeight());
    if (!AppShape::roundedRect(tile, 16).contains(mouse->position())) {
        return true;  // the gap between tiles
    }
    if (event->type() != QEvent::MouseButtonRelease) {
        return true;
    }
    // Tested before the tile as a whole, since the box lies inside it. A kept tile shows a chip
    // there instead, so a click on it counts as one on the tile.
    if (!item.kept && markRect(tile).contains(mouse->position())) {
        // The box alone: it toggles, and neither moves the highlight nor takes focus.
        if (item.selectable && onToggle_) {
            onToggle_(item.id);
        }
        return true;
    }
    if (highlight_) {
        highlight_->set(item.id);
        setFocus(Qt::MouseFocusReason);
        viewport()->update();
    }
    if (canToggle(item) && onToggle_) {
        onToggle_(item.id);
    }
    return true;
}

void ThumbnailStrip::paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) {
    const ThumbnailItem& item = items_[std::size_t(index.row())];
    const bool dk = dark();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(rect.left(), rect.top(), tileWidth(), tileHeight());
    const bool highlighted = highlight_ && highlight_->get() == item.id;
    if (std::optional<ColorPair> fill = tileFill(highlighted, hoveredId() == item.id)) {
        painter.fillPath(AppShape::roundedRect(tile, 16), fill->resolve(dk));
    }
    const QRectF thumb(tile.left() + kTilePad, tile.top() + kTilePad, size_, size_);
    const QPainterPath clip = AppShape::roundedRect(thumb, 12);
    painter.save();
    painter.setClipPath(clip);
    if (!item.image.isNull() && item.image.width() > 0 && item.image.height() > 0) {
        // Aspect fill: the shorter side fits, the rest is cut by the rounded square.
        const QSizeF filled =
            QSizeF(item.image.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
        // A 400 by 200 picture in a side of 100 becomes 200 by 100 and is centred, so 50 are cut
        // off at left and at right.
        painter.drawImage(
            QRectF(thumb.center().x() - filled.width() / 2,
                   thumb.center().y() - filled.height() / 2, filled.width(), filled.height()),
            item.image);
    } else {
        painter.fillRect(thumb, AppPalette::bgSubtle.resolve(dk));
        const qreal glyph = AppSymbols::sideForPointSize(0.28 * size_);
        AppSymbols::paint(
            painter,
            QRectF(thumb.center().x() - glyph / 2, thumb.center().y() - glyph / 2, glyph, glyph),
            "photo"_sym, AppPalette::textTertiary.resolve(dk));
    }
    painter.restore();
    // A pen straddles its path, so the path is moved in by half the border and its radius cut by
    // as much. A checked tile with border 2 gets inset 1 and radius 11, which puts the outer edge
    // on the picture's own corner of 12.
    const qreal border = item.checked ? 2 : 1;
    const QColor borderColor = item.checked ? AppPalette::fillPrimaryButton.resolve(dk)
                                            : AppPalette::textTertiary.opacity(0.25).resolve(dk);
    painter.setPen(QPen(borderColor, border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(AppShape::roundedRect(
        thumb.adjusted(border / 2, border / 2, -border / 2, -border / 2), 12 - border / 2));

    const QRectF mark = markRect(tile);
    if (item.kept) {
        const QSizeF chip = StatusChip::size(keepLabel_, {});
        StatusChip::paint(painter, QRectF(mark.topLeft(), chip), keepLabel_,
                          StatusChip::Kind::success, {}, StatusChip::Style::solid, dk,
                          AppEnvironment::reduceGlass(this));
    } else {
        painter.fillPath(AppShape::roundedRect(mark, 8),
                         AppPalette::bgWindow.opacity(0.85).resolve(dk));
        TriStateCheckbox::paint(painter, mark.topLeft() + QPointF(2, 2),
                                item.checked ? CheckState::on : CheckState::off, item.selectable,
                                dk);
    }

    // The lines come cut to the caption's width already: drawn in full width, none is cut again.
    const qreal width = captionWidth();
    const QStringList lines = captionLines(item, width);
    painter.setFont(AppFont::caption());
    qreal y = thumb.bottom() + 2;
    for (int i = 0; i < lines.size(); ++i) {
        painter.setPen((i == 0 ? AppPalette::textPrimary : AppPalette::textSecondary).resolve(dk));
        RowText::draw(painter, QRectF(thumb.left(), y, width, captionHeight()), lines[i],
                      Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, true);
        y += captionHeight();
    }
}

}  // namespace tovra::ui
