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
// selection.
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

    // Called by the tiles.
    void tileEntered(const QVariant& id);
    void tileLeft(const QVariant& id);
    void tileClicked(const QVariant& id);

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
    std::vector<QWidget*> tiles_;
    int columns_ = 0;
};

}  // namespace tovra::ui
