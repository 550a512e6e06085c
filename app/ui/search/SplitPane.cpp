/*
 * Divides a width between two panes and lets the divider change the share. The mouse, the keyboard
 * and assistive technologies all end in drag() or adjust(), which write a clamped fraction to the
 * caller's binding and call place() to lay the panes out again. A resize just calls place(): the
 * limits are applied on reading, through shownFraction(), and the stored value stays as it was. An
 * accessibility factory, installed with the first pane, presents the divider as a splitter with a
 * value.
 */
#include "app/ui/search/SplitPane.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/ui/data/AppStrings.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// The 9-point strip over the 1-point line: the pointer's target, the keyboard's focus and one
// element for assistive technologies.
class SplitDivider : public QWidget {
  public:
    SplitDivider(SplitPane* pane, const QString& label) : QWidget(pane), pane_(pane) {
        setCursor(Qt::SplitHCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(label);
    }
    SplitPane* pane() const { return pane_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // At the divider's width of 9 this is the column from x = 4 to 5, which lies over the one
        // pixel SplitPane::place() leaves free between the panes.
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()),
                         AppPalette::strokeHairline.resolve(this));
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressX_ = event->globalPosition().x();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Measured in global coordinates: the divider's own movement does not change it.
        const qreal dx = event->globalPosition().x() - pressX_;
        // A move of less than one point does not begin a drag, so a plain click leaves the
        // fraction alone. Once begun, the drag goes on even when the pointer returns to where it
        // was pressed; otherwise the divider would stop just short of its start.
        if (dragging_ || std::abs(dx) >= 1) {
            dragging_ = true;
            pane_->drag(dx);
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        dragging_ = false;
        pane_->endDrag();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) {
            pane_->adjust(true);
        } else if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) {
            pane_->adjust(false);
        } else {
            QWidget::keyPressEvent(event);
        }
    }

  private:
    SplitPane* pane_;
    qreal pressX_ = 0;
    bool dragging_ = false;
};

namespace {

class DividerAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit DividerAccessible(SplitDivider* divider)
        : QAccessibleWidget(divider, QAccessible::Splitter) {}
    SplitPane* pane() const { return static_cast<SplitDivider*>(widget())->pane(); }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast to the value interface must be explicit: the two bases lie at different
        // addresses, and a void pointer to the wrong one could not be used.
        return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? SplitPane::percentText(pane()->shownFraction())
                                       : QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override { pane()->adjust(name == increaseAction()); }
    QVariant currentValue() const override { return pane()->shownFraction(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    // The same step that SplitPane::adjust() takes.
    QVariant minimumStepSize() const override { return 0.05; }
};

QAccessibleInterface* dividerFactory(const QString&, QObject* object) {
    // SplitDivider has no Q_OBJECT, so qobject_cast cannot tell it from another QWidget. Null for
    // other objects lets Qt ask its remaining factories.
    if (auto* divider = dynamic_cast<SplitDivider*>(object)) {
        return new DividerAccessible(divider);
    }
    return nullptr;
}

}  // namespace

// Both panes must be given, not null; they become children of this widget, which then owns them.
SplitPane::SplitPane(Binding<double> fraction, qreal minLeading, qreal minTrailing,
                     const QString& dividerLabel, QWidget* leading, QWidget* trailing,
                     QWidget* parent)
    : QWidget(parent),
      fraction_(std::move(fraction)),
      minLeading_(minLeading),
      minTrailing_(minTrailing),
      leading_(leading),
      trailing_(trailing) {
    // A function's static is initialised once, so further panes do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&dividerFactory);
        return true;
    }();
    (void)installed;
    // Tab goes as the eye does: the leading pane, the divider, the trailing pane.
    leading_->setParent(this);
    divider_ = new SplitDivider(this, dividerLabel);
    trailing_->setParent(this);
    // Its grab area reaches over both panes' edges on purpose, wider than the hairline it draws.
    divider_->setProperty("tovraFloatsOver", true);
    place();
}

double SplitPane::clamp(double v, double w, double a, double b) {
    // Written as a negation so that a width that is not a number is turned away as well.
    if (!(w > 0)) {
        return v;
    }
    const double lower = a / w;
    const double upper = 1 - b / w;
    // The minimums do not fit, so they set the ratio. With 200 and 300 in a width of 400 the
    // limits would be 0.5 and 0.25; the result is 200 / 500 = 0.4, or 160 and 240 points. In a
    // width of 1000 the same minimums allow 0.2 to 0.7.
    if (!(upper >= lower)) {
        return a / (a + b);
    }
    // Must come before the comparisons: they are both false for a NaN, which would pass through
    // unchanged.
    if (!std::isfinite(v)) {
        v = 0.5;
    }
    if (v <= lower) {
        v = lower;
    }
    if (v > upper) {
        v = upper;
    }
    return v;
}

QString SplitPane::percentText(double fraction) {
    return AppStrings::text(QStringLiteral("%lld %%")).arg(qint64(std::round(fraction * 100)));
}

double SplitPane::shownFraction() const {
    // Leaves the binding untouched, so a share squeezed by a narrow window comes back when there
    // is room. With a leading minimum of 200, a stored 0.2 shows as 0.25 at a width of 800 and as
    // 0.2 again at 1000.
    return clamp(fraction_.get(), width(), minLeading_, minTrailing_);
}

void SplitPane::adjust(bool increment) {
    // Steps from what is on screen, not from the stored value: a stored 0.9 shown as 0.7 goes down
    // to 0.65, so the first key press already moves the divider.
    const double f = shownFraction();
    fraction_.set(clamp(increment ? f + 0.05 : f - 0.05, width(), minLeading_, minTrailing_));
    place();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(divider_, fraction_.get());
        QAccessible::updateAccessibility(&event);
    }
}

void SplitPane::drag(qreal dx) {
    if (width() <= 0) {
        return;  // no width to share: a division by it would store no number
    }
    // `dx` counts from the press, not from the last move, so the starting fraction is kept for the
    // whole drag. From 0.4 at a width of 1000, a `dx` of 150 gives 0.55 and a following 100 gives
    // 0.5. Overshoot past a minimum does not add up either.
    const double start = dragStart_.value_or(shownFraction());
    dragStart_ = start;
    fraction_.set(clamp(start + dx / width(), width(), minLeading_, minTrailing_));
    place();
}

void SplitPane::endDrag() {
    // Without this the next drag would start from the fraction of the previous one.
    dragStart_.reset();
}

void SplitPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SplitPane::place() {
    const double w = width();
    const double f = shownFraction();
    const int lead = int(std::round(w * f));
    leading_->setGeometry(0, 0, lead, height());
    trailing_->setGeometry(lead + 1, 0, qMax(0, int(w) - lead - 1), height());
    divider_->setGeometry(lead - 4, 0, 9, height());
    // The trailing pane became a child after the divider and so lies above it; unraised, the
    // divider would lose the right part of its grab area.
    divider_->raise();
}

}  // namespace tovra::ui
