/*
 * Builds and paints one cell of a result grid. The constructor stacks a clipped thumbnail, the
 * name and an optional detail line. rebind() later swaps their contents without rebuilding the
 * tile, but cannot add or remove the detail line. Both finish with describe(), which reads the
 * child widgets back to compose the spoken name, so the children must be up to date before it
 * runs. Painting depends on two flags, selected and hovered, and whatever changes them after
 * construction has to ask for a repaint.
 */
#include "app/ui/search/ResultTile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/material/AppShape.h"
#include "app/ui/search/ResultRow.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// Holds the thumbnail in its frame and clips it to the frame's rounded corners.
class ThumbnailFrame : public QWidget {
  public:
    explicit ThumbnailFrame(QWidget* parent)
        : QWidget(parent),
          rounded_(AppShape::roundedRect(QRectF(0, 0, 116, 96), 8).toFillPolygon().toPolygon()) {
        setFixedSize(116, 96);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Replaces the picture (none: an empty frame) and returns the new one.
    QWidget* hold(QWidget* inner, QWidget* old) {
        // Also covers a tile that had no picture and still gets none. Going on with the same
        // widget would schedule the picture on show for deletion.
        if (inner == old) {
            return inner;  // the same picture, changed in place
        }
        if (old != nullptr) {
            old->removeEventFilter(this);
            // deleteLater() waits for the event loop; until then a visible old picture would still
            // take room in the layout beside the new one.
            old->hide();
            old->deleteLater();
        }
        held_ = inner;
        if (inner != nullptr) {
            inner->setParent(this);
            inner->setMaximumSize(116, 96);
            static_cast<QHBoxLayout*>(layout())->addWidget(inner, 0, Qt::AlignCenter);
            // The layout places the picture after this call, so the check below may see a geometry
            // that is not final. The filter repeats it when the picture moves or is resized.
            inner->installEventFilter(this);
            inner->show();
        }
        clipToCorners();
        return inner;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == held_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            clipToCorners();
        }
        return QWidget::eventFilter(watched, event);
    }

  private:
    // A mask is a region of many rectangles that every paint and flush of the grid intersects
    // and unites; a picture clear of the corners (a file's icon) is drawn the same without it.
    void clipToCorners() {
        // A picture needs the mask if part of its rectangle lies outside the rounded region. One
        // filling 116 × 96 covers the corners and gets it; a 48 × 48 icon centred at (34, 24)
        // stays clear and does not.
        const bool needed =
            held_ != nullptr && !QRegion(held_->geometry()).subtracted(rounded_).isEmpty();
        // Compared first so that a run of move and resize events does not set the same mask again.
        if (needed && mask() != rounded_) {
            setMask(rounded_);
        } else if (!needed && !mask().isEmpty()) {
            clearMask();
        }
    }

    QRegion rounded_;
    // Becomes null if the picture is destroyed elsewhere, so a later check finds no picture and
    // not a dangling pointer.
    QPointer<QWidget> held_;
};

}  // namespace

ResultTile::ResultTile(const QString& name, const HighlightRanges& nameRanges,
                       const std::optional<QString>& detail, bool isSelected,
                       const std::function<QWidget*()>& thumbnail, QWidget* parent)
    : QWidget(parent), selected_(isSelected) {
    setAttribute(Qt::WA_Hover);
    setFixedSize(tileSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto* frame = new ThumbnailFrame(this);
    frame_ = frame;
    thumb_ = frame->hold(thumbnail ? thumbnail() : nullptr, nullptr);
    column->addWidget(frame, 0, Qt::AlignHCenter);
    name_ = new HighlightedText(name, nameRanges,
                                AppFont::withWeight(AppFont::caption(), FontWeight::medium),
                                AppPalette::textPrimary, 22, Qt::ElideMiddle, this);
    // The tile's width of 132 less the two margins of 8, the same as the frame's width.
    name_->setMaximumWidth(116);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    if (detail) {
        auto* line = new AppLabel(*detail, AppFont::caption(), AppPalette::textTertiary, this);
        line->setElide(Qt::ElideRight);
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
        detail_ = line;
    }
    // Takes the height left over, so the contents stay at the top with or without a detail line.
    column->addStretch(1);
    // One element, as a result row is.
    AppAccessibility::describe(this, QAccessible::ListItem, QString());
    AppAccessibility::setCombined(this);
    describe();
}

bool ResultTile::rebind(const QString& name, const HighlightRanges& nameRanges,
                        const std::optional<QString>& detail, bool isSelected,
                        const std::function<QWidget*()>& thumbnail) {
    // Tested before anything is touched and before `thumbnail` is called, so after a refusal the
    // tile still shows its old item in full.
    if (detail.has_value() != (detail_ != nullptr)) {
        return false;
    }
    // frame_ is declared as a plain QWidget because ThumbnailFrame is local to this file; the
    // constructor stores no other type in it.
    thumb_ = static_cast<ThumbnailFrame*>(frame_)->hold(thumbnail ? thumbnail() : nullptr, thumb_);
    name_->setText(name, nameRanges);
    if (detail_ != nullptr) {
        detail_->setText(*detail);
    }
    selected_ = isSelected;
    // The hover belonged to the item shown before; the next enter event sets it again.
    hovered_ = false;
    describe();
    update();
    return true;
}

// Joins what the children show into one name: a picture named "Photo" over "beach.jpg" and "2 MB"
// reads "Photo, beach.jpg, 2 MB". A picture without a name is left out, so the text does not begin
// with a comma.
void ResultTile::describe() {
    QStringList spoken;
    if (thumb_ != nullptr && !thumb_->accessibleName().isEmpty()) {
        spoken << thumb_->accessibleName();
    }
    spoken << name_->text();
    if (detail_ != nullptr) {
        spoken << detail_->text();
    }
    AppAccessibility::setSelected(this, selected_);
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

void ResultTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (const auto color = ResultRow::fill(selected_, hovered_)) {
        painter.fillPath(AppShape::roundedRect(box, 12), color->resolve(this));
    }
    if (selected_) {
        // Two points wide, wholly inside the edge.
        painter.setPen(QPen(AppPalette::fillPrimaryButton.resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen reaches 1 to either side of its path, so the inset of 1 makes the ring cover 0
        // to 2 from the edge. The radius is the fill's 12 less that inset, which keeps both curves
        // concentric.
        painter.drawPath(AppShape::roundedRect(box.adjusted(1, 1, -1, -1), 11));
    }
}

void ResultTile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ResultTile::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace tovra::ui
