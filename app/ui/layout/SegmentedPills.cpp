/*
 * Draws a row of pill buttons over one shared capsule and keeps it in step with a selection the
 * caller owns. A click goes through press(), which writes the option's id to the binding, reads it
 * back and hands the resulting index to apply(). apply() marks the pills and either jumps the
 * capsule or starts a slide, whose ticks move progress_ from 0 to 1 while highlight() works out
 * the rectangle to paint. Pills and options share their indices. An accessibility factory reports
 * each pill as a selectable button.
 */
#include "app/ui/layout/SegmentedPills.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>

#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

// One pill: its title on nothing (the row draws the capsule behind the selected one).
class Pill : public QAbstractButton {
  public:
    Pill(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        // Before anything that announces the pill, which makes its accessible interface.
        setProperty("segmentedPill", true);
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // Written by SegmentedPills::apply(), which also asks for the repaint; the button's own
    // checked state is not used.
    bool selected = false;
    // Measured in semibold even while the pill is drawn regular, so selecting it changes neither
    // its width nor the row's layout.
    QSize sizeHint() const override {
        return SegmentedPills::pillSize(
            QFontMetricsF(AppFont::withWeight(AppFont::body(), FontWeight::semibold))
                .horizontalAdvance(text()));
    }
    QSize minimumSizeHint() const override { return {64, 30}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont font = AppFont::withWeight(
            AppFont::body(), selected ? FontWeight::semibold : FontWeight::regular);
        painter.setFont(font);
        painter.setPen(
            (selected ? AppPalette::textPrimary : AppPalette::textSecondary).resolve(this));
        // The same 14 on each side that pillSize() adds, so at the hinted width the title fits; in
        // a narrower pill it is elided.
        const QRectF inner = QRectF(rect()).adjusted(14, 0, -14, 0);
        painter.drawText(inner, Qt::AlignCenter,
                         QFontMetricsF(font).elidedText(text(), Qt::ElideRight, inner.width()));
    }
    // Clicks in the corners outside the rounded shape do not count as hits.
    bool hitButton(const QPoint& pos) const override {
        return AppShape::capsule(QRectF(rect())).contains(pos);
    }
};

// Adds the selected state, which the plain button role would not report. The casts to Pill rely on
// pillAccessible() making this only for widgets that carry the segmentedPill property.
class PillAccessible : public QAccessibleWidget {
  public:
    explicit PillAccessible(QWidget* pill) : QAccessibleWidget(pill, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<Pill*>(widget())->selected;
        return s;
    }
    // A screen reader picks a segment the way a click does.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<Pill*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks installed factories about objects of every kind, so null here leaves the others to Qt.
// The property is the test because Pill has no Q_OBJECT and its meta-object names it as a
// QAbstractButton.
QAccessibleInterface* pillAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->property("segmentedPill").toBool()) {
        return new PillAccessible(widget);
    }
    return nullptr;
}

}  // namespace

// The first match wins if ids repeat. An id that matches no option gives no index, and then no
// pill is marked and no capsule drawn.
std::optional<int> SegmentedPills::selectedIndex(const QList<Option>& options,
                                                 const QVariant& selection) {
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].id == selection) {
            return i;
        }
    }
    return std::nullopt;
}

// The width is rounded up so the title is not cut: 50.3 gives 78.3 and so 79, while 20 gives 48
// and is raised to 64.
QSize SegmentedPills::pillSize(qreal titleWidth) {
    return {qMax(64, qCeil(titleWidth + 28)), 30};
}

SegmentedPills::SegmentedPills(QList<Option> options, ValueBinding<QVariant> selection,
                               QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      selection_(std::move(selection)),
      slide_(new QVariantAnimation(this)) {
    // A static initialiser runs once per process, so further rows do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(&pillAccessible);
        return true;
    }();
    (void)installed;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (int i = 0; i < options_.size(); ++i) {
        auto* pill = new Pill(options_[i].title, this);
        pill->setObjectName(QStringLiteral("pill-%1").arg(i));
        pill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(pill, &QAbstractButton::clicked, this, [this, i] { press(i); });
        pills_.append(pill);
        // Each pill gets an equal share of a wider row, its capsule centred in it.
        row->addWidget(pill, 1, Qt::AlignCenter);
    }
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    apply(selectedIndex(options_, selection_.get()), false);
}

void SegmentedPills::refresh() {
    // Screens refresh on every change of their store, many a second while a scan streams in:
    // an unchanged selection repaints nothing and lets a running slide finish.
    const std::optional<int> index = selectedIndex(options_, selection_.get());
    if (index == selected_)
        return;
    apply(index, false);
}

void SegmentedPills::press(int index) {
    // Written also when already selected.
    selection_.set(options_[index].id);
    // Read back rather than taken from the pressed index: if the binding keeps another value, the
    // capsule follows that value.
    apply(selectedIndex(options_, selection_.get()), true);
}

void SegmentedPills::apply(std::optional<int> index, bool animated) {
    // Must come before selected_ and progress_ change, since highlight() reads both. A press in
    // mid-slide therefore starts the new slide from where the capsule is now, not from its old
    // target.
    from_ = animated ? highlight() : std::nullopt;
    selected_ = index;
    for (int i = 0; i < pills_.size(); ++i) {
        // An empty index equals no i, so every pill is cleared.
        static_cast<Pill*>(pills_[i])->selected = index == i;
        pills_[i]->update();
    }
    slide_->stop();
    // The resting state: without a slide to start, highlight() returns the target at once. This
    // also covers a press when nothing was selected, which leaves no rectangle to slide from.
    progress_ = 1;
    if (animated && from_) {
        (AppAppearance::reduceMotion() ? AppMotion::reducedFade() : AppMotion::easeOut(0.18))
            .applyTo(slide_);
        progress_ = 0;
        slide_->start();
    }
    update();
}

std::optional<QRectF> SegmentedPills::highlight() const {
    if (!selected_) {
        return std::nullopt;
    }
    const QRectF target(pills_[*selected_]->geometry());
    if (!from_ || progress_ >= 1) {
        return target;
    }
    // Linear between the two rectangles: from x 4 to x 104 at progress 0.25 gives 29. Width and
    // height are mixed too, as pills can differ in size.
    const auto mix = [this](qreal a, qreal b) { return a + (b - a) * progress_; };
    return QRectF(mix(from_->x(), target.x()), mix(from_->y(), target.y()),
                  mix(from_->width(), target.width()), mix(from_->height(), target.height()));
}

void SegmentedPills::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The starting rectangle is in the old layout's coordinates. Without it highlight() returns
    // the selected pill's current geometry, so a running slide ends in a jump.
    from_.reset();
}

// A parent paints before its children, which puts the capsule behind the pills' text.
void SegmentedPills::paintEvent(QPaintEvent*) {
    if (std::optional<QRectF> capsule = highlight()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppShape::capsule(*capsule), AppPalette::bgSelected.resolve(this));
    }
}

}  // namespace tovra::ui
