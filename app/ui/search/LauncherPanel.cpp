/*
 * Stacks a field, an optional results area and a footer of key hints into a fixed-width card, and
 * computes where its window goes. The constructor takes the given widgets into its own widget tree
 * and fixes the height of the results area from the row count. Painting and the window mask use
 * the same rounded shape, so they must change together.
 */
#include "app/ui/search/LauncherPanel.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/controls/SymbolButton.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"

namespace tovra::ui {
namespace {

QWidget* divider(QWidget* parent) {
    return new HairlineRule(Qt::Horizontal, parent);
}

}  // namespace

LauncherPanel::LauncherPanel(std::vector<KeyHint> hints, int rowCount, int maxRows, QWidget* field,
                             QWidget* results, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(int(panelWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(12, 12, 12, 12);
    if (field != nullptr) {
        field->setParent(this);
        top->addWidget(field);
    }
    column->addLayout(top);
    if (rowCount > 0) {
        column->addWidget(divider(this));
        resultsFrame_ = new QWidget(this);
        auto* inner = new QVBoxLayout(resultsFrame_);
        inner->setContentsMargins(4, 4, 4, 4);
        // Each row takes 44, and 8 covers the inner margins of 4 above and below: 3 rows with a
        // maximum of 8 give 140, and 20 rows give 360.
        resultsFrame_->setFixedHeight(std::min(rowCount, maxRows) * 44 + 8);
        if (results != nullptr) {
            results->setParent(resultsFrame_);
            inner->addWidget(results);
        }
        column->addWidget(resultsFrame_);
    } else if (results != nullptr) {
        // With no rows the results widget still becomes a child of the panel, which then owns it,
        // but it stays hidden and outside the layout.
        results->setParent(this);
        results->hide();
    }
    column->addWidget(divider(this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    hints_ = new KeyHintBar(hints, this);
    footer->addWidget(hints_);
    footer->addStretch(1);
    column->addLayout(footer);
}

QRectF LauncherPanel::frame(QSizeF size, const QRectF& rect) {
    const double x = rect.x() + (rect.width() - size.width()) * 0.5;
    // The origin is the bottom edge, as y points up. For a 640 × 300 panel in a 1440 × 900
    // rectangle at 0, 0, y is -300 + 900 - 300 = 300, which puts the top at 600, a third below
    // 900.
    const double y = rect.height() / -3.0 + (rect.y() + rect.height()) - size.height();
    return {std::round(x), std::round(y), size.width(), size.height()};
}

QRect LauncherPanel::frameOnScreen(QSize size, const QRect& available) {
    // Qt's y grows downwards: the top edge a third of the height below the top.
    const double x = available.x() + (available.width() - size.width()) * 0.5;
    // The same panel and rectangle give y = 300 here, now measured to the top edge; the panel's
    // height plays no part.
    const double y = available.y() + available.height() / 3.0;
    return {int(std::round(x)), int(std::round(y)), size.width(), size.height()};
}

void LauncherPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask depends on the size, so it is rebuilt on each resize. Its radius of 24 matches the
    // glass shape in paintEvent().
    setMask(QRegion(AppShape::roundedRect(QRectF(rect()), 24).toFillPolygon().toPolygon()));
}

void LauncherPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    AppGlass::paint(painter, AppShape::roundedRect(QRectF(rect()), 24), GlassStyle{}, this);
}

}  // namespace tovra::ui
