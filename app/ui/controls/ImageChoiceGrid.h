#pragma once

#include <QImage>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

class QGridLayout;

namespace tovra::ui {

struct ImageChoice {
    QVariant id;
    QImage image;
    QString title;
};

// A wrapping grid of picture tiles with captions; a ring marks the current choice. A click
// emits selected(id), also for the current tile; the ring moves when the caller sets a new
// selection. For the keyboard the grid is one Tab stop (the tile last on, at first the chosen
// one); the arrows move in two dimensions, Home and End to the ends, Space chooses.
class ImageChoiceGrid : public QWidget {
    Q_OBJECT
  public:
    ImageChoiceGrid(std::vector<ImageChoice> choices, const QVariant& selection, qreal size,
                    QWidget* parent = nullptr);

    void setSelection(const QVariant& selection);
    QVariant selection() const { return selection_; }
    std::optional<QVariant> hovered() const { return hovered_; }

    // Columns that fit a width: each at least size + 28 wide, 12 apart.
    static int columnCount(qreal width, qreal size);
    // The pointer left a tile: hovered clears only if it still names that tile.
    static std::optional<QVariant> afterLeave(const std::optional<QVariant>& hovered,
                                              const QVariant& left);
    // The tile a key moves the keyboard to from `index` in `columns` columns of `count` tiles;
    // `index` itself when the key moves nowhere (an edge, another key).
    static int keyTarget(int index, int key, int columns, int count);
    // The index of the grid's one Tab stop.
    int tabStop() const { return tabStop_; }

    // Called by the tiles.
    void tileEntered(const QVariant& id);
    void tileLeft(const QVariant& id);
    void tileClicked(const QVariant& id);
    bool tileKey(QWidget* tile, int key);
    void tileFocused(QWidget* tile);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    void selected(const QVariant& id);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout(int width);

    std::vector<ImageChoice> choices_;
    QVariant selection_;
    qreal size_;
    std::optional<QVariant> hovered_;
    void setTabStop(int index);

    std::vector<QWidget*> tiles_;
    int columns_ = 0;
    int tabStop_ = 0;
};

}  // namespace tovra::ui
