#include "app/ui/search/ResultTile.h"

#include <QHBoxLayout>
#include <QPainter>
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
    ThumbnailFrame(QWidget* inner, QWidget* parent) : QWidget(parent) {
        setFixedSize(116, 96);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (inner != nullptr) {
            inner->setParent(this);
            inner->setMaximumSize(116, 96);
            layout->addWidget(inner, 0, Qt::AlignCenter);
        }
        setMask(
            QRegion(AppShape::roundedRect(QRectF(0, 0, 116, 96), 8).toFillPolygon().toPolygon()));
    }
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
    QWidget* thumb = thumbnail ? thumbnail() : nullptr;
    column->addWidget(new ThumbnailFrame(thumb, this), 0, Qt::AlignHCenter);
    name_ = new HighlightedText(name, nameRanges,
                                AppFont::withWeight(AppFont::caption(), FontWeight::medium),
                                AppPalette::textPrimary, 22, Qt::ElideMiddle, this);
    name_->setMaximumWidth(116);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    QStringList spoken;
    if (thumb != nullptr && !thumb->accessibleName().isEmpty()) {
        spoken << thumb->accessibleName();
    }
    spoken << name_->text();
    if (detail) {
        auto* line = new AppLabel(*detail, AppFont::caption(), AppPalette::textTertiary, this);
        line->setElide(Qt::ElideRight);
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
        spoken << *detail;
    }
    column->addStretch(1);
    AppAccessibility::describe(this, QAccessible::ListItem, QString());
    AppAccessibility::setSelected(this, isSelected);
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
