/*
 * Sets its widgets side by side when they fit the width and stacks them when they do not. A resize
 * or a forced choice goes through choose, which rebuilds the layout only when the arrangement
 * changes.
 */
#include "app/kit/features/disk/FirstThatFits.h"

#include <QBoxLayout>

namespace tovra::kit {

FirstThatFits::FirstThatFits(int rowSpacing, int columnSpacing, QWidget* parent)
    : QWidget(parent),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      rowSpacing_(rowSpacing),
      columnSpacing_(columnSpacing) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(rowSpacing);
}

void FirstThatFits::addWidget(QWidget* widget) {
    widgets_.push_back(widget);
    spaces_.push_back(pendingSpace_);
    // The pending space belongs to this widget alone; -1 means an ordinary gap, while 0 is still a
    // flexible one.
    pendingSpace_ = -1;
    rebuild();
}

void FirstThatFits::addFlexibleSpace(int minimum) {
    pendingSpace_ = minimum;
}

int FirstThatFits::gapBefore(std::size_t i) const {
    // With a row spacing of 8, a minimum of 20 gives 16 + 4 = 20, and a minimum of 10 gives 16.
    if (spaces_[i] < 0)
        return rowSpacing_;
    // The layout's spacing stands on both sides of the flexible space.
    return 2 * rowSpacing_ + std::max(0, spaces_[i] - 2 * rowSpacing_);
}

// Measures the row even while stacked, so the choice does not depend on the current arrangement.
int FirstThatFits::rowWidth() const {
    int width = 0;
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        width += widgets_[i]->sizeHint().expandedTo(widgets_[i]->minimumSize()).width();
        if (i > 0)
            width += gapBefore(i);
    }
    return width;
}

QSize FirstThatFits::minimumSizeHint() const {
    // As narrow as the stacked arrangement, so that a narrow parent can choose it.
    int width = 0;
    for (QWidget* w : widgets_)
        width = std::max(width, w->minimumSizeHint().width());
    return {width, QWidget::minimumSizeHint().height()};
}

void FirstThatFits::setForced(std::optional<bool> sideBySide) {
    forced_ = sideBySide;
    choose(forced_.value_or(rowWidth() <= width()));
}

void FirstThatFits::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose(forced_.value_or(rowWidth() <= width()));
}

void FirstThatFits::choose(bool sideBySide) {
    if (sideBySide == sideBySide_)
        return;
    sideBySide_ = sideBySide;
    rebuild();
    // Called after the rebuild, so the listener finds the new arrangement in place.
    if (arranged)
        arranged(sideBySide);
}

void FirstThatFits::rebuild() {
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;  // the widgets stay children of this one
    layout_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout_->setSpacing(sideBySide_ ? rowSpacing_ : columnSpacing_);
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        // The spacer takes only what the two spacings leave, 4 of the 20 above, and grows from
        // there.
        if (sideBySide_ && spaces_[i] >= 0)
            layout_->addSpacerItem(new QSpacerItem(gapBefore(i) - 2 * rowSpacing_, 0,
                                                   QSizePolicy::Expanding, QSizePolicy::Minimum));
        layout_->addWidget(widgets_[i], 0,
                           sideBySide_ ? Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignTop);
    }
}

}  // namespace tovra::kit
