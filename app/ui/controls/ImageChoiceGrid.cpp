/*
 * Shows picture tiles in equal columns that wrap with the width, and keeps selection, hover and
 * keyboard position for all of them in one place. Each tile is a button with its own copy of a
 * choice; it reports clicks, keys, focus and pointer moves to the grid, and reads selection and
 * hover back when it paints. A resize sets the column count, which also decides where Up and Down
 * lead. A click just emits the signal: the ring moves once the owner calls setSelection.
 */
#include "app/ui/controls/ImageChoiceGrid.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>
#include <algorithm>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kImageChoiceGridGap = 12;
constexpr qreal kImageChoiceGridPad = 4;
constexpr qreal kCaptionGap = 4;

class Tile : public QAbstractButton {
  public:
    Tile(ImageChoiceGrid* grid, const ImageChoice& choice, qreal size)
        : QAbstractButton(grid), grid_(grid), choice_(choice), size_(size) {
        setAccessibleName(choice.title);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { grid_->tileClicked(choice_.id); });
    }

    // Has to add up the same parts that paintEvent stacks: the picture box (size plus padding on
    // both sides), the gap and one caption line. At size 100 that is 100 + 8 + 4 = 112 plus the
    // font's height. heightForWidth and relayout both use it, so they agree on the row height.
    static qreal tileHeight(qreal size) {
        return size + 2 * kImageChoiceGridPad + kCaptionGap +
               QFontMetricsF(AppFont::caption()).height();
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Keys with a modifier, and keys the grid does not claim, go on to QAbstractButton, which
        // is how Space still clicks the tile.
        if (e->modifiers() == Qt::NoModifier && grid_->tileKey(this, e->key())) {
            e->accept();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        grid_->tileFocused(this);
        QAbstractButton::focusInEvent(e);
    }
    void enterEvent(QEnterEvent* e) override {
        grid_->tileEntered(choice_.id);
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        grid_->tileLeft(choice_.id);
        QAbstractButton::leaveEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        const bool dark = AppAppearance::isDark(this);
        // An empty hovered() compares unequal to every id, so no tile looks hovered until the
        // pointer enters one.
        const bool selected = grid_->selection() == choice_.id;
        const bool hovered = grid_->hovered() == choice_.id;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal box = size_ + 2 * kImageChoiceGridPad;
        const QRectF frame((width() - box) / 2, 0, box, box);
        const QPainterPath shape = AppShape::roundedRect(frame, 16);
        if (hovered && !selected) {
            painter.fillPath(shape, AppPalette::bgHover.resolve(dark));
        }
        if (!choice_.image.isNull()) {
            // Fits the longer side to size_ and keeps the proportions, so a 200 x 50 picture at
            // size 100 becomes 100 x 25, centred in the box. Pictures smaller than size_ are
            // scaled up the same way.
            QSizeF fitted = QSizeF(choice_.image.size()).scaled(size_, size_, Qt::KeepAspectRatio);
            QRectF target(frame.center().x() - fitted.width() / 2,
                          frame.center().y() - fitted.height() / 2, fitted.width(),
                          fitted.height());
            painter.drawImage(target, choice_.image);
        }
        if (selected) {
            // Stroked inside the edge.
            painter.setPen(QPen(AppPalette::accentConfirmDeep.resolve(dark), 2.5));
            painter.setBrush(Qt::NoBrush);
            // The inset is half of the 2.5 pen, which keeps the whole stroke within the box; the
            // radius shrinks by the same amount so that the ring stays concentric with the 16
            // corner.
            painter.drawPath(
                AppShape::roundedRect(frame.adjusted(1.25, 1.25, -1.25, -1.25), 16 - 1.25));
        }
        const QFont font = AppFont::caption();
        painter.setFont(font);
        painter.setPen(
            (selected ? AppPalette::textPrimary : AppPalette::textSecondary).resolve(dark));
        const QRectF caption(0, box + kCaptionGap, width(), height() - box - kCaptionGap);
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetricsF(font).elidedText(choice_.title, Qt::ElideRight, width()));
    }

  private:
    // Not owned. The grid is also the tile's Qt parent, so the tile is deleted along with it.
    ImageChoiceGrid* grid_;
    ImageChoice choice_;
    qreal size_;
};

}  // namespace

ImageChoiceGrid::ImageChoiceGrid(std::vector<ImageChoice> choices, const QVariant& selection,
                                 qreal size, QWidget* parent)
    : QWidget(parent), choices_(std::move(choices)), selection_(selection), size_(size) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Tiles are made in the order of the choices, so one index serves both vectors. The Tab stop
    // starts on the chosen tile, on the last match if ids repeat, and on tile 0 if nothing
    // matches.
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* tile = new Tile(this, choices_[i], size);
        tiles_.push_back(tile);
        if (choices_[i].id == selection_)
            tabStop_ = int(i);
    }
    setTabStop(tabStop_);
    setMouseTracking(true);
}

int ImageChoiceGrid::keyTarget(int index, int key, int columns, int count) {
    int to = index;
    switch (key) {
        case Qt::Key_Left:
            to = index - 1;
            break;
        case Qt::Key_Right:
            to = index + 1;
            break;
        case Qt::Key_Up:
            to = index - columns;
            break;
        case Qt::Key_Down:
            to = index + columns;
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = count - 1;
            break;
        default:
            break;
    }
    // One range check covers the edges of the grid. With 7 tiles in 3 columns, Down from 5 gives 8
    // and stays at 5, while Left from 3 gives 2, the end of the row above. With no tiles End gives
    // -1 and is refused too.
    return to >= 0 && to < count ? to : index;
}

void ImageChoiceGrid::setTabStop(int index) {
    tabStop_ = index;
    // One Tab stop for the whole grid; the others take the focus from a click or the arrows.
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setFocusPolicy(int(i) == tabStop_ ? Qt::StrongFocus : Qt::ClickFocus);
}

bool ImageChoiceGrid::tileKey(QWidget* tile, int key) {
    const auto at = std::find(tiles_.begin(), tiles_.end(), tile);
    if (at == tiles_.end())
        return false;
    const int from = int(at - tiles_.begin());
    // columns_ is 0 until the first relayout; the lower bound of 1 lets Up and Down still move by
    // one tile.
    const int to = keyTarget(from, key, std::max(1, columns_), int(tiles_.size()));
    const bool arrowKey = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                          key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End;
    if (to != from) {
        // The stop moves before the focus does, so when the focus event calls tileFocused the tile
        // is already the stop and nothing is done twice.
        setTabStop(to);
        tiles_[to]->setFocus(Qt::TabFocusReason);
    }
    return arrowKey;  // an arrow at an edge stays in the grid
}

// Covers focus that did not come through tileKey, such as a click: the clicked tile becomes the
// Tab stop, and Tab later returns to it.
void ImageChoiceGrid::tileFocused(QWidget* tile) {
    const auto at = std::find(tiles_.begin(), tiles_.end(), tile);
    if (at != tiles_.end() && int(at - tiles_.begin()) != tabStop_)
        setTabStop(int(at - tiles_.begin()));
}

int ImageChoiceGrid::columnCount(qreal width, qreal size) {
    const qreal column = size + 28;
    // n columns need n * column + (n - 1) * gap, so one gap is added to the width before dividing.
    // At size 100 a width of 408 gives 420 / 140 = 3 columns, and 400 gives 2.94, cut to 2. A
    // width too small for one column still gives 1, which callers rely on when they divide.
    return qMax(1, int(std::floor((width + kImageChoiceGridGap) / (column + kImageChoiceGridGap))));
}

std::optional<QVariant> ImageChoiceGrid::afterLeave(const std::optional<QVariant>& hovered,
                                                    const QVariant& left) {
    // Keeps the result right when the next tile's enter is handled before this one's leave: with B
    // hovered, leaving A changes nothing.
    if (hovered && *hovered == left) {
        return std::nullopt;
    }
    return hovered;
}

void ImageChoiceGrid::tileEntered(const QVariant& id) {
    hovered_ = id;
    update();
    for (QWidget* t : tiles_)
        t->update();
}

void ImageChoiceGrid::tileLeft(const QVariant& id) {
    hovered_ = afterLeave(hovered_, id);
    for (QWidget* t : tiles_)
        t->update();
}

void ImageChoiceGrid::tileClicked(const QVariant& id) {
    emit selected(id);
}

void ImageChoiceGrid::setSelection(const QVariant& selection) {
    selection_ = selection;
    for (QWidget* t : tiles_)
        t->update();
}

int ImageChoiceGrid::heightForWidth(int width) const {
    // Without this, zero rows would give a height of minus one gap.
    if (choices_.empty()) {
        return 0;
    }
    const int columns = columnCount(width, size_);
    // Rounds up so that a part-filled last row counts: 7 choices in 3 columns give 9 / 3 = 3 rows.
    const int rows = int((choices_.size() + columns - 1) / columns);
    return qCeil(rows * Tile::tileHeight(size_) + (rows - 1) * kImageChoiceGridGap);
}

QSize ImageChoiceGrid::sizeHint() const {
    // Asks for up to four columns, and for one if there are no choices. The width is the exact
    // need of that many columns, so columnCount returns the same number: 4 at size 100 give 4 *
    // 128 + 3 * 12 = 548, and 560 / 140 is 4.
    const int columns = qMin<int>(4, qMax<int>(1, int(choices_.size())));
    const int width = qCeil(columns * (size_ + 28) + (columns - 1) * kImageChoiceGridGap);
    return {width, heightForWidth(width)};
}

void ImageChoiceGrid::resizeEvent(QResizeEvent* event) {
    relayout(event->size().width());
    QWidget::resizeEvent(event);
}

void ImageChoiceGrid::relayout(int width) {
    columns_ = columnCount(width, size_);
    // Shares out the width left after the gaps, so columns grow beyond their minimum: 400 wide
    // with 2 columns gives (400 - 12) / 2 = 194 each, the second starting at 206. Each position is
    // computed from its index before rounding, so rounding errors do not add up along a row.
    const qreal columnWidth = (width - (columns_ - 1) * kImageChoiceGridGap) / columns_;
    const qreal tileHeight = Tile::tileHeight(size_);
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const int row = int(i) / columns_;
        const int column = int(i) % columns_;
        // Leading aligned: each tile fills its column.
        tiles_[i]->setGeometry(qRound(column * (columnWidth + kImageChoiceGridGap)),
                               qRound(row * (tileHeight + kImageChoiceGridGap)),
                               qRound(columnWidth), qCeil(tileHeight));
    }
}

}  // namespace tovra::ui
