#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/treemap/TreemapModel.h"
#include "app/ui/treemap/TreemapRenderer.h"

namespace tovra::ui {

// The interactive treemap: lays the caller's tree out in the whole widget, follows the pointer
// with a highlight and a tooltip, reports a click as a selection and a double click as a request
// to open the top-level container under it, and zooms when the caller swaps in another root.
// It owns no data: the caller answers by setting a new root or selection.
class Treemap : public QWidget {
    Q_OBJECT
  public:
    using Callback = std::function<void(const QString&)>;

    // The tree is shared, not copied: a caller that keeps it as well holds it once.
    Treemap(std::shared_ptr<const TreemapNode> root, std::optional<QString> selection, int maxDepth,
            TreemapStyle style, const QString& accessibilityLabel, Callback onSelect = {},
            Callback onOpen = {}, QWidget* parent = nullptr);
    Treemap(TreemapNode root, std::optional<QString> selection, int maxDepth, TreemapStyle style,
            const QString& accessibilityLabel, Callback onSelect = {}, Callback onOpen = {},
            QWidget* parent = nullptr);
    ~Treemap() override;

    // A new root whose id differs from the old one zooms from the old picture into the new one.
    void setRoot(std::shared_ptr<const TreemapNode> root);
    void setRoot(TreemapNode root);
    void setSelection(std::optional<QString> selection);
    // Detail texts made when they are shown (a card's second line, the tooltip, the accessible
    // value) for nodes that carry none: a caller with a tile for each of many thousand entries
    // keeps no text for each.
    void setDetailText(TreemapRenderer::DetailText detailText);
    const TreemapRenderer::DetailText& detailText() const { return detailText_; }
    // The whole picture drawn at this opacity as one layer, as a fading parent would draw it;
    // overlapping marks of a card do not show through each other.
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    // How often the tiles were painted anew rather than copied from the kept picture.
    int renders() const { return renders_; }

    const TreemapNode& root() const { return *root_; }
    const std::shared_ptr<const TreemapNode>& sharedRoot() const { return root_; }
    int maxDepth() const { return maxDepth_; }
    const std::vector<TreemapLayout::Tile>& tiles();
    const std::optional<TreemapLayout::Tile>& hover() const { return hover_; }
    QPointF pointer() const { return pointer_; }
    const std::optional<QRectF>& zoom() const { return zoom_; }
    const TreemapModel& model() const { return model_; }
    // The tooltip bubble in view coordinates, when one shows.
    std::optional<QRectF> tooltipRect() const;

    // Pure decisions, exposed for tests.
    static std::optional<QString> openTarget(const QString& tileId, const TreemapNode& root);
    static QString accessibilityValue(const TreemapNode& root,
                                      const TreemapRenderer::DetailText* detailText = nullptr);
    static QString tooltipText(const TreemapLayout::Tile& tile,
                               const TreemapRenderer::DetailText* detailText = nullptr);
    // Scale (sx, sy) and offset of the drawing for a zoom rectangle in a view of size.
    static QTransform zoomTransform(const std::optional<QRectF>& zoom, QSizeF size);
    static QPointF tooltipOrigin(QPointF pointer, QSizeF bubble, QSizeF view);
    // The rectangle the drawing starts squeezed into when the root changes from oldId to the
    // new root; none switches without animation.
    static std::optional<QRectF> zoomStart(const QString& oldId, const TreemapNode& newRoot,
                                           const std::vector<TreemapLayout::Tile>& oldTiles,
                                           const QRectF& bounds, int maxDepth, bool reduceMotion);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::optional<TreemapLayout::Tile> tileAt(QPointF point);
    void updateAccessibility();
    void endZoom();
    std::optional<QRectF> zoomAtThisFrame();
    void paintTooltip(QPainter& painter, bool dark);

    // What the kept picture of the tiles was painted from: another frame over the same tiles
    // (a glow easing behind them, a loader beside them, the tooltip moving within a tile)
    // copies it instead of painting every card again.
    struct PictureKey {
        const TreemapNode* root = nullptr;
        std::size_t rootHash = 0;
        QSize size;
        qreal ratio = 1;
        std::optional<QString> selection;
        std::optional<QString> hovered;
        bool dark = false;
        bool operator==(const PictureKey&) const = default;
    };

    std::shared_ptr<const TreemapNode> root_;
    std::size_t rootHash_;
    std::optional<QString> selection_;
    int maxDepth_;
    TreemapStyle style_;
    Callback onSelect_;
    Callback onOpen_;
    TreemapRenderer::DetailText detailText_;

    TreemapModel model_;
    std::optional<TreemapLayout::Tile> hover_;
    QPointF pointer_;
    std::optional<QRectF> zoom_;
    QRectF zoomFrom_;
    QElapsedTimer zoomClock_;
    QTimer singleClick_;
    QPointF clickPoint_;
    bool afterDoubleClick_ = false;
    qreal opacity_ = 1;
    std::optional<PictureKey> pictureKey_;
    QImage picture_;
    int renders_ = 0;
};

// The treemap on the sample trees in both styles; nothing in the app shows it.
class TreemapGallery : public QWidget {
    Q_OBJECT
  public:
    explicit TreemapGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
