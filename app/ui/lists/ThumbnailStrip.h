#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/ui/lists/Binding.h"
#include "app/ui/lists/PaintedListView.h"

namespace tovra::ui {

class ThumbnailTiles;

// One tile of a thumbnail strip, as the screen describes it.
struct ThumbnailItem {
    QString id;
    QImage image;  // null: a placeholder is drawn
    QString name;
    QString title;
    std::optional<QString> detail;
    bool kept = false;
    bool checked = false;
    bool selectable = true;
    // A third caption under the detail (where the item lives, say); none: two lines.
    std::optional<QString> place;
    friend bool operator==(const ThumbnailItem&, const ThumbnailItem&) = default;
};

// One group of look-alike items as a row of square tiles the user checks, keeps, highlights
// and acts on with the keyboard. The screen owns the items, the checks and the highlight.
class ThumbnailStrip : public PaintedListView {
    Q_OBJECT
  public:
    using Menu = std::function<std::vector<CheckNodeMenuAction>(const ThumbnailItem&)>;

    ThumbnailStrip(std::vector<ThumbnailItem> items, qreal size, QString keepLabel,
                   std::optional<Binding<std::optional<QString>>> highlight, Menu menu,
                   std::function<void(const QString&)> onToggle,
                   std::function<void(const QString&)> onSpace, QWidget* parent = nullptr);
    ~ThumbnailStrip() override;

    void setItems(std::vector<ThumbnailItem> items);
    const std::vector<ThumbnailItem>& items() const { return items_; }
    void refresh();

    // The strip's rules.
    static bool canToggle(const ThumbnailItem& item) { return item.selectable && !item.kept; }
    // Arrow keys: the ends hold; from no highlight, or one that is no tile, either arrow goes to
    // the first tile.
    static std::optional<QString> moved(const std::optional<QString>& from, int by,
                                        std::span<const QString> ids);
    static QString accessibilityText(const ThumbnailItem& item, const QString& keepLabel);
    static std::optional<ColorPair> tileFill(bool highlighted, bool hovered);
    // The width of the tiles' captions: the widest caption line, at least the thumbnail's side
    // and at most two and a half of it, and no more than `count` tiles share of `rowWidth`
    // (none: no limit) unless that is less than the side.
    static qreal captionWidth(qreal size, qreal widest, std::optional<qreal> rowWidth,
                              std::size_t count);

    void move(int step);
    bool space();

    // Geometry of one tile inside its cell (for painting, hits and tests).
    QRectF tileRect(int index) const;  // in viewport coordinates
    QRectF markRect(const QRectF& tile) const;
    qreal tileHeight() const;
    qreal captionWidth() const;
    // The caption lines of a tile as drawn in `width`; a line cut short ends in an ellipsis.
    QStringList captionLines(const ThumbnailItem& item, qreal width) const;
    QSize sizeHint() const override;

    void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) override;
    QSize rowSize(const QModelIndex& index) const override;
    bool rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) override;

  protected:
    QString rowId(const QModelIndex& index) const override;
    std::vector<CheckNodeMenuAction> rowMenu(const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class ThumbnailTiles;
    qreal widestCaption() const;
    qreal tileWidth() const;
    std::vector<ThumbnailItem> items_;
    std::vector<QString> ids_;
    qreal size_;
    QString keepLabel_;
    std::optional<Binding<std::optional<QString>>> highlight_;
    Menu menu_;
    std::function<void(const QString&)> onToggle_;
    std::function<void(const QString&)> onSpace_;
    ThumbnailTiles* model_;
    qreal widest_ = 0;
    qreal laidOutWidth_ = -1;
};

}  // namespace tovra::ui
