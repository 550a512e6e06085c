#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>
#include <optional>
#include <vector>

namespace tovra::ui {

// Lays children side by side and starts a new row when the next one would not fit, like words
// in a paragraph. Rows are left-aligned; children are centred vertically in their row and are
// always given their own ideal size (a wide child overflows rather than being squeezed).
class WrapLayout : public QLayout {
    Q_OBJECT
  public:
    struct Row {
        std::vector<int> indices;
        qreal width = 0;
        qreal height = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit WrapLayout(qreal spacing, QWidget* parent = nullptr);
    ~WrapLayout() override;

    // Breaks children of these ideal sizes into rows no wider than `width` (a row that fills it
    // exactly stays; a child wider than it stands alone).
    static std::vector<Row> arrange(const std::vector<QSizeF>& sizes, qreal width, qreal spacing);
    // The size wanted for a proposed width; none means unlimited (one row).
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<qreal> width,
                               qreal spacing);
    // Top-left corners of the children inside `bounds`.
    static std::vector<QPointF> placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                           qreal spacing);

    qreal wrapSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QSizeF> idealSizes() const;

    QList<QLayoutItem*> items_;
    qreal spacing_;
};

}  // namespace tovra::ui
