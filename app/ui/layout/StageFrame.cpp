#include "app/ui/layout/StageFrame.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"

namespace tovra::ui {

QWidget* newStageSlot(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void replaceInSlot(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a click may still be running inside it), gone later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
}

QWidget* stageCentred(QWidget* content, int maxWidth) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, int(StageLayout::centerLift));
    if (maxWidth > 0) {
        content->setFixedWidth(maxWidth);
        if (content->hasHeightForWidth())
            content->setFixedHeight(content->heightForWidth(maxWidth));
    }
    v->addStretch(1);
    v->addWidget(content, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return box;
}

StageFrame::StageFrame(const QString& objectName, const QString& name, Setup setup, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    setAccessibleName(name);
    backdrop_ = new AuroraBackdrop(std::move(setup.tints), 0, this);
    backdrop_->lower();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(int(StageLayout::sidePadding), int(StageLayout::topPadding),
                                int(StageLayout::sidePadding), 0);
    column_->setSpacing(setup.spacing);
    contentArea_ = new AppPhaseSwitch(AppMotion::Moment::scanResults, this);
    // Content with effects of its own (a shelf's entering cards, shadows) cannot fade by an
    // effect: Qt does not draw a child's effect inside a fading parent.
    contentArea_->setFadeCover(backdrop_->behind());
    barArea_ = new AppPhaseSwitch(setup.barMoment, this);
    barArea_->setFadeCover(backdrop_->behind());  // the bar's buttons cast shadows
    column_->addWidget(contentArea_, 1);
    column_->addWidget(barArea_);
}

StageFrame::~StageFrame() = default;

void StageFrame::setHeader(QWidget* header) {
    column_->insertWidget(0, header);
    // First among the areas for assistive technologies too, as it stands first on screen.
    header->stackUnder(contentArea_);
}

QWidget* StageFrame::addHeaderSlot() {
    QWidget* slot = newStageSlot(this);
    setHeader(slot);
    return slot;
}

void StageFrame::setBusy(bool busy) {
    backdrop_->setEnergy(busy ? 1 : 0);
}

QWidget* StageFrame::startPhase(AppPhaseSwitch* area, const QVariant& key) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* slot = newStageSlot(holder);
    column->addWidget(slot);
    if (!area->setPhase(key, holder)) {
        delete holder;
        return nullptr;
    }
    return slot;
}

void StageFrame::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Only what is being repainted: a small change over the screen does not refill it all.
    p.fillRect(event->rect(), AppPalette::bgWindow.resolve(this));
}

void StageFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

}  // namespace tovra::ui
