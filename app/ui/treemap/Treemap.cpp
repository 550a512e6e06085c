/*
 * Draws a node tree as a treemap with hover tooltips, a selection and a zoom between roots.
 * Painting and hit testing both take their tiles from the same model call, so they agree on one
 * layout. The tiles are kept as a picture that is redrawn when its key changes or a zoom runs,
 * while the tooltip is drawn over it at paint time. Clicks do not change the selection here: they
 * are reported through callbacks, and the owner answers with setSelection or setRoot. A gallery at
 * the end shows sample maps.
 */
#include "app/ui/treemap/Treemap.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/data/AppStrings.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/treemap/TreemapSamples.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

using TreemapLayout::Tile;

constexpr double kTooltipPadX = 8;
constexpr double kTooltipPadY = 4;

QFont tooltipFont() {
    return AppFont::system(11, FontWeight::medium);
}

// Has to measure with the same font and padding that paintTooltip draws with, or the text would no
// longer fit its bubble.
QSizeF tooltipSize(const QString& text) {
    const QFontMetricsF metrics(tooltipFont());
    return {metrics.horizontalAdvance(text) + 2 * kTooltipPadX,
            metrics.height() + 2 * kTooltipPadY};
}

// Blends position and size separately. t is not clamped, so an easing value above 1 would run past
// b.
QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
            mix(a.height(), b.height())};
}

}  // namespace

Treemap::Treemap(TreemapNode root, std::optional<QString> selection, int maxDepth,
                 TreemapStyle style, const QString& accessibilityLabel, Callback onSelect,
                 Callback onOpen, QWidget* parent)
    : Treemap(std::make_shared<const TreemapNode>(std::move(root)), std::move(selection), maxDepth,
              style, accessibilityLabel, std::move(onSelect), std::move(onOpen), parent) {}

Treemap::Treemap(std::shared_ptr<const TreemapNode> root, std::optional<QString> selection,
                 int maxDepth, TreemapStyle style, const QString& accessibilityLabel,
                 Callback onSelect, Callback onOpen, QWidget* parent)
    : QWidget(parent),
      root_(root ? std::move(root) : std::make_shared<const TreemapNode>()),
      rootHash_(root_->treeHash()),
      selection_(std::move(selection)),
      maxDepth_(style == TreemapStyle::cards ? 1 : maxDepth),
      style_(style),
      onSelect_(std::move(onSelect)),
      onOpen_(std::move(onOpen)) {
    model_.setMinTile(TreemapRenderer::smallestTile(style_));
    // Without tracking, Qt reports moves only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    updateAccessibility();  // before anything asks for an accessible interface
    setAccessibleName(accessibilityLabel);
    singleClick_.setSingleShot(true);
    // Waits for the platform's double-click time, so the timeout means that no second click came.
    singleClick_.setInterval(QApplication::doubleClickInterval());
    connect(&singleClick_, &QTimer::timeout, this, [this] {
        // The tile is looked up when the timer fires, not at the click. If the tree or size
        // changed in between, the tile now under the point is selected.
        if (const auto tile = tileAt(clickPoint_); tile && onSelect_) {
            onSelect_(tile->id());
        }
    });
}

Treemap::~Treemap() {
    // The clock was given this pointer by subscribe, so it is withdrawn even when the widget is
    // destroyed in the middle of a zoom.
    AppFrameClock::shared().unsubscribe(this);
}

void Treemap::setRoot(TreemapNode root) {
    setRoot(std::make_shared<const TreemapNode>(std::move(root)));
}

void Treemap::setRoot(std::shared_ptr<const TreemapNode> root) {
    if (!root)
        root = std::make_shared<const TreemapNode>();
    const QString oldId = root_->id;
    // Only a different root id counts as navigation. New content under the same id is swapped in
    // without a zoom, and a zoom already running goes on.
    const bool changed = root->id != oldId;
    root_ = std::move(root);
    // Kept beside the pointer in the picture key, so a changed tree is noticed even if it is
    // allocated at the old address.
    rootHash_ = root_->treeHash();
    if (changed) {
        // Runs before the new root is laid out: the model still holds the old picture.
        const QRectF bounds(0, 0, width(), height());
        const bool still = AppAppearance::reduceMotion() || AppEnvironment::staticRendering(this);
        if (auto start = zoomStart(oldId, *root_, model_.lastTiles(), bounds, maxDepth_, still)) {
            // The fixed start of the blend, whereas zoom_ is overwritten on each frame of the
            // zoom.
            zoomFrom_ = *start;
            zoom_ = start;
            zoomClock_.start();
            AppFrameClock::shared().subscribe(this);
        } else {
            // A change that cannot be animated also stops a zoom still running from an earlier
            // change.
            endZoom();
        }
    }
    // The hovered tile points into the tree it was laid out from, which the layout cache lets
    // go once it lays out the new one: it is looked up again in the new tree.
    if (hover_) {
        hover_ = tileAt(pointer_);
    }
    updateAccessibility();
    update();
}

void Treemap::setDetailText(TreemapRenderer::DetailText detailText) {
    detailText_ = std::move(detailText);
    // The detail function is not part of the picture key, so the key is cleared by hand. Otherwise
    // the old detail texts would stay on screen.
    pictureKey_.reset();
    updateAccessibility();
    update();
}

void Treemap::setOpacity(qreal opacity) {
    // Clamped before the comparison, so going from 1 to 1.2 causes no repaint. The picture itself
    // is kept, since opacity is applied when it is drawn.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void Treemap::setSelection(std::optional<QString> selection) {
    if (selection_ != selection) {
        selection_ = std::move(selection);
        update();
    }
}

const std::vector<Tile>& Treemap::tiles() {
    // Laid out for the final, unzoomed view. A zoom only transforms the painting, so hit tests
    // during one already use the end positions.
    return model_.tiles(root_, rootHash_, QRectF(0, 0, width(), height()), maxDepth_);
}

std::optional<Tile> Treemap::tileAt(QPointF point) {
    return TreemapLayout::hit(point, tiles());
}

// Opens one level at a time: a tile deep in the tree leads to the root's child that contains it. A
// path of root, /dev, /dev/src gives /dev. The root itself, an unknown id and a child that is no
// container give nothing.
std::optional<QString> Treemap::openTarget(const QString& tileId, const TreemapNode& root) {
    const auto found = root.find(tileId);
    if (!found || found->path.size() < 2) {
        return std::nullopt;
    }
    const QString& top = found->path[1];
    for (const TreemapNode& child : root.children) {
        if (child.id == top) {
            return child.isContainer ? std::optional(top) : std::nullopt;
        }
    }
    return std::nullopt;
}

QString Treemap::accessibilityValue(const TreemapNode& root,
                                    const TreemapRenderer::DetailText* detailText) {
    QStringList parts;
    // Names at most the first five children, in tree order. A child's own detail goes before the
    // callback's, and without either the label stands alone: "Movies 12 GB, Dev".
    for (std::size_t i = 0; i < root.children.size() && i < 5; ++i) {
        const TreemapNode& child = root.children[i];
        std::optional<QString> detail = child.detail;
        if (!detail && detailText && *detailText)
            detail = (*detailText)(child.id);
        parts << (detail ? child.label + QLatin1Char(' ') + *detail : child.label);
    }
    return parts.join(QStringLiteral(", "));
}

QString Treemap::tooltipText(const Tile& tile, const TreemapRenderer::DetailText* detailText) {
    const std::optional<QString> detail = TreemapRenderer::detailOf(tile, detailText);
    return detail ? tile.label() + QStringLiteral(" \u00B7 ") + *detail : tile.label();
}

// Maps the whole view onto the zoom rect. With a view 200 wide and a rect at x 50, width 100, the
// scale is 0.5 and the offset 50, so x 200 lands at 150. An empty view keeps scale 1 to avoid
// dividing by zero.
QTransform Treemap::zoomTransform(const std::optional<QRectF>& zoom, QSizeF size) {
    if (!zoom) {
        return {};
    }
    double sx = 1;
    double sy = 1;
    if (size.width() > 0 && size.height() > 0) {
        sx = zoom->width() / size.width();
        sy = zoom->height() / size.height();
    }
    return QTransform(sx, 0, 0, sy, zoom->x(), zoom->y());
}

QPointF Treemap::tooltipOrigin(QPointF pointer, QSizeF bubble, QSizeF view) {
    // Stays 12 to the right of the pointer until the bubble would cross the right edge, then is
    // held back. The inner max gives 0 for a bubble wider than the view.
    const double x =
        std::min(std::max(pointer.x() + 12, 0.0), std::max(view.width() - bubble.width(), 0.0));
    const double below = pointer.y() + 18;
    // Flips above the pointer when there is no room below. Pointer at 90, bubble 20 high, view 100
    // high: 108 + 20 is too much, so y becomes 90 - 20 - 8 = 62.
    const double y =
        below + bubble.height() > view.height() ? pointer.y() - bubble.height() - 8 : below;
    return {x, y};
}

std::optional<QRectF> Treemap::zoomStart(const QString& oldId, const TreemapNode& newRoot,
                                         const std::vector<Tile>& oldTiles, const QRectF& bounds,
                                         int maxDepth, bool reduceMotion) {
    // Without a width there is no picture to zoom from, so the new root appears at once.
    if (reduceMotion || !(bounds.width() > 0)) {
        return std::nullopt;
    }
    for (const Tile& tile : oldTiles) {
        if (tile.id() == newRoot.id) {
            return tile.rect;  // zoom in from where the new root was drawn
        }
    }
    // Zoom out: where does the old root sit in the new picture?
    for (const Tile& tile :
         TreemapLayout::tiles(newRoot, bounds, maxDepth, TreemapModel::minSide)) {
        if (tile.id() == oldId && tile.rect.width() > 0 && tile.rect.height() > 0) {
            const double sx = bounds.width() / tile.rect.width();
            const double sy = bounds.height() / tile.rect.height();
            // The enlarged view in which the old root's tile fills the bounds, so the zoom starts
            // from what was on screen. Bounds 200 wide and a tile at x 50, width 100, give scale
            // 2, x -100 and width 400: the tile then spans 0 to 200.
            return QRectF(-tile.rect.x() * sx, -tile.rect.y() * sy, bounds.width() * sx,
                          bounds.height() * sy);
        }
    }
    // Neither root appears in the other's picture, so there is nothing to connect them and no
    // zoom.
    return std::nullopt;
}

std::optional<QRectF> Treemap::tooltipRect() const {
    // No tooltip during a zoom: the tiles are drawn away from the positions that hover_ was found
    // with.
    if (!hover_ || hover_->label().isEmpty() || zoom_) {
        return std::nullopt;
    }
    const QSizeF bubble = tooltipSize(tooltipText(*hover_, &detailText_));
    return QRectF(tooltipOrigin(pointer_, bubble, size()), bubble);
}

void Treemap::endZoom() {
    zoom_.reset();
    AppFrameClock::shared().unsubscribe(this);
}

std::optional<QRectF> Treemap::zoomAtThisFrame() {
    if (!zoom_) {
        return std::nullopt;
    }
    const AppAnimation& curve = AppMotion::Curve::standard();
    // Progress follows elapsed time, not a frame count, so slow frames skip ahead instead of
    // stretching the zoom. A duration of 0.25 with 100 ms elapsed gives 0.4.
    const double t = static_cast<double>(zoomClock_.elapsed()) / (curve.duration * 1000);
    // Ending before the frame is painted means this frame is drawn without a transform and can be
    // kept as the cached picture.
    if (t >= 1) {
        endZoom();
        return std::nullopt;
    }
    // The end is read from the current size, so a resize during the zoom still finishes on the
    // full view.
    zoom_ = lerp(zoomFrom_, QRectF(0, 0, width(), height()), curve.easing.valueForProgress(t));
    return zoom_;
}

void Treemap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = AppAppearance::isDark(this);
    // Runs before the tooltip is considered, because it may end the zoom and tooltipRect depends
    // on zoom_.
    const auto zoom = zoomAtThisFrame();
    // The device's scale, a snapshot's included: the picture holds one pixel per device pixel.
    const qreal ratio = AppSymbols::deviceScale(painter);
    const std::optional<QString> hovered = hover_ ? std::optional(hover_->id()) : std::nullopt;
    // Anything else that changes the tiles' look has to reset pictureKey_ itself, as setDetailText
    // does.
    const PictureKey key{root_.get(), rootHash_, size(), ratio, selection_, hovered, dark};
    // Frames of a zoom differ each from the last: nothing to keep.
    if (zoom || pictureKey_ != key) {
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // The buffer is reused while its size holds, which spares an allocation for each frame of
        // a zoom.
        if (picture_.size() != pixels)
            picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so the tiles are painted in widget coordinates at full
        // device resolution.
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter tiles(&picture_);
        // Set before the transform, so the clip stays on the view's edges instead of moving with
        // the zoom.
        tiles.setClipRect(rect());
        tiles.setTransform(zoomTransform(zoom, size()), true);
        const TreemapRenderer::Input input{this->tiles(), selection_, hovered, dark, &detailText_};
        if (style_ == TreemapStyle::cards) {
            TreemapRenderer::paintCards(tiles, input);
        } else {
            TreemapRenderer::paintNested(tiles, input);
        }
        tiles.end();
        ++renders_;
        // A zoom frame leaves no key behind, so the paint after it redraws the tiles.
        pictureKey_ = zoom ? std::nullopt : std::optional(key);
    }
    if (opacity_ >= 1) {
        painter.drawImage(QPointF(0, 0), picture_);
        paintTooltip(painter, dark);
        return;
    }
    // Faded as one layer, tooltip included: the bubble's shadow rings and fill must not show
    // the tiles or each other through them.
    painter.setOpacity(opacity_);
    if (!tooltipRect()) {
        painter.drawImage(QPointF(0, 0), picture_);
        return;
    }
    // A copy, because the cached picture must stay free of the tooltip for later frames.
    QImage layer = picture_.copy();
    QPainter above(&layer);
    paintTooltip(above, dark);
    above.end();
    painter.drawImage(QPointF(0, 0), layer);
}

void Treemap::paintTooltip(QPainter& painter, bool dark) {
    const auto bubble = tooltipRect();
    if (!bubble) {
        return;
    }
    // Clip, pen and font stay changed on return, so the tooltip has to be the last thing drawn
    // with this painter.
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = AppShape::capsule(*bubble);
    // A soft shadow: black at 12 % spread over a few widening rings, 2 points down.
    painter.setPen(Qt::NoPen);
    // Widest ring first, with spreads of 6, 4 and 2. Each has alpha 10 (255 * 0.12 / 3 = 10.2, cut
    // to an integer), and where all three overlap they add up to about 11 %.
    for (int ring = 3; ring >= 1; --ring) {
        const double spread = ring * 2.0;
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.12 / 3)));
        painter.drawPath(
            AppShape::capsule(bubble->translated(0, 2).adjusted(-spread, -spread, spread, spread)));
    }
    painter.fillPath(capsule, AppPalette::bgCard.resolve(dark));
    painter.strokePath(capsule, QPen(AppPalette::strokeHairline.resolve(dark), 1));
    painter.setFont(tooltipFont());
    painter.setPen(AppPalette::textPrimary.resolve(dark));
    painter.drawText(bubble->adjusted(kTooltipPadX, kTooltipPadY, -kTooltipPadX, -kTooltipPadY),
                     Qt::AlignCenter | Qt::TextSingleLine, tooltipText(*hover_, &detailText_));
}

void Treemap::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = event->position();
    const auto tile = tileAt(pointer_);
    const std::optional<QString> newId = tile ? std::optional(tile->id()) : std::nullopt;
    const std::optional<QString> oldId = hover_ ? std::optional(hover_->id()) : std::nullopt;
    if (newId != oldId) {
        hover_ = tile;
    }
    // Within one tile the picture key stays equal, so this repaint reuses the picture and only
    // moves the bubble.
    update();  // the tooltip follows the pointer
}

void Treemap::leaveEvent(QEvent*) {
    if (hover_) {
        hover_.reset();
        update();
    }
}

void Treemap::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (std::exchange(afterDoubleClick_, false)) {
        return;  // the release that ends a double click is no new click
    }
    // A single click acts only once no second click followed.
    clickPoint_ = event->position();
    // Two quick clicks too far apart for a double click share one timer: the later position
    // replaces the earlier one, and one selection is reported.
    if (!singleClick_.isActive()) {
        singleClick_.start();
    }
}

void Treemap::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Drops the selection waiting from the first click, so a double click opens without also
    // selecting.
    singleClick_.stop();
    // Set before the tile test, since the closing release arrives whether or not a tile was hit.
    afterDoubleClick_ = true;
    const auto tile = tileAt(event->position());
    if (!tile) {
        return;
    }
    if (const auto target = openTarget(tile->id(), *root_); target && onOpen_) {
        onOpen_(*target);
    }
}

void Treemap::hideEvent(QHideEvent*) {
    // Ends the frame clock subscription too; shown again, the map starts in its final layout.
    if (zoom_) {
        endZoom();
    }
    // A hidden map holds no window-sized picture.
    pictureKey_.reset();
    // Goes together with the key: if the key still matched, the next paint would draw this null
    // image.
    picture_ = QImage();
}

void Treemap::updateAccessibility() {
    AppAccessibility::describe(this, QAccessible::Chart, accessibilityValue(*root_, &detailText_));
}

QSize Treemap::sizeHint() const {
    return {320, 240};
}

namespace {

// A card-coloured rounded backdrop for one gallery treemap.
class CardBackdrop : public QWidget {
  public:
    // Adding the content to the layout makes it a child of the backdrop, which from then on owns
    // and deletes it.
    CardBackdrop(QWidget* content, double radius) : radius_(radius) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(AppShape::roundedRect(rect(), radius_), AppPalette::bgCard.resolve(this));
    }

  private:
    double radius_;
};

}  // namespace

TreemapGallery::TreemapGallery(QWidget* parent) : QWidget(parent) {
    // The labels and maps are created without a parent; adding them to this column hands them to
    // the gallery.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new AppLabel(AppStrings::text(QStringLiteral("Treemap")),
                                   AppFont::cardTitle(), AppPalette::textPrimary));
    auto* nested =
        new Treemap(TreemapSamples::small(), QStringLiteral("/dev"), 3, TreemapStyle::nested,
                    AppStrings::text(QStringLiteral("Disk usage")));
    auto* card = new CardBackdrop(nested, 16);
    card->setFixedHeight(260);
    column->addWidget(card);
    column->addWidget(new AppLabel(AppStrings::text(QStringLiteral("Cards")), AppFont::caption(),
                                   AppPalette::textSecondary));
    auto* cards = new Treemap(TreemapSamples::small(), QStringLiteral("/movies"), 3,
                              TreemapStyle::cards, AppStrings::text(QStringLiteral("Disk usage")));
    cards->setFixedHeight(260);
    column->addWidget(cards);
    column->addWidget(new AppLabel(AppStrings::text(QStringLiteral("5,000 nodes")),
                                   AppFont::caption(), AppPalette::textSecondary));
    auto* large = new Treemap(TreemapSamples::tree(5000, 7), std::nullopt, 3, TreemapStyle::nested,
                              AppStrings::text(QStringLiteral("Disk usage")));
    large->setFixedHeight(320);
    column->addWidget(large);
    // With margins of 24 on both sides, each map gets 592 of this width.
    setFixedWidth(640);
}

void TreemapGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
