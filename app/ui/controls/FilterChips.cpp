/*
 * Paints a row of capsule chips inside one widget and gives each chip an accessible button of its
 * own. chipRects() is the single source of geometry: painting, pointer hits, the size hint and the
 * accessible rectangles all read it. The pointer, the arrow keys and assistive technologies all
 * end in press(), which changes the selection and then emits selectionWritten. setSelection()
 * keeps the former value in previous_ and restarts change_, whose progress paintEvent() uses to
 * blend the old and the new chip.
 */
#include "app/ui/controls/FilterChips.h"
#include "app/ui/material/AppFocusRing.h"

#include <QKeyEvent>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <QtMath>

#include "app/ui/data/AppStrings.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

constexpr qreal kFilterChipsSpacing = 4;
constexpr qreal kInnerGap = 3;
constexpr qreal kFilterChipsPadX = 8;
constexpr qreal kFilterChipsPadY = 3;

QFont titleFont(bool selected) {
    return AppFont::withWeight(AppFont::caption(),
                               selected ? FontWeight::semibold : FontWeight::medium);
}

// The chips are painted, not widgets: assistive technologies get one button per chip.
class ChipAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    ChipAccessible(FilterChips* chips, std::size_t index) : chips_(chips), index_(index) {}

    // chips_ becomes null when the widget is destroyed, so a client that still holds this
    // interface sees it as invalid instead of reaching a dangling pointer. Methods that index the
    // options check this first.
    bool isValid() const override { return chips_ && index_ < chips_->options().size(); }
    // With no QObject behind a chip, Qt cannot look the interface up by object;
    // ChipsAccessible::child() registers it by id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return chips_ ? chips_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(chips_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) {
            return {};
        }
        const FilterChips::Option& o = chips_->options()[index_];
        // Title and count are joined by a space and use the painted count text, so a chip "Open"
        // with the count text "12" is announced as "Open 12".
        return o.count ? o.title + QLatin1Char(' ') + FilterChips::countText(*o.count) : o.title;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // Rounded outward to whole pixels, then moved to screen coordinates, which is what
        // accessibility clients expect from rect().
        const QRect local = chips_->chipRects()[index_].toAlignedRect();
        return QRect(chips_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = chips_->options()[index_].id == chips_->selection();
        s.invisible = !chips_->isVisible();
        s.disabled = !chips_->isEnabled();
        return s;
    }
    // Qt reaches actionNames() and doAction() through this cast; with a null answer for
    // ActionInterface the chip could not be pressed by assistive technologies.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            chips_->press(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<FilterChips> chips_;
    std::size_t index_;
};

// Creates a chip's interface at the first request and remembers its id. Later requests return the
// same pointer, and indexOfChild() depends on that because it compares pointers.
class ChipsAccessible : public QAccessibleWidget {
  public:
    explicit ChipsAccessible(FilterChips* chips)
        : QAccessibleWidget(chips, QAccessible::Grouping) {}
    // The ids were registered by child(), so they are released with the row. An id of 0 marks a
    // chip that was never requested.
    ~ChipsAccessible() override {
        for (QAccessible::Id id : children_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    int childCount() const override { return int(chips()->options().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Sized on demand, which is why children_ is mutable. resize() keeps the ids already
        // stored and fills new slots with 0.
        children_.resize(chips()->options().size(), 0);
        QAccessible::Id& id = children_[std::size_t(index)];
        if (id == 0) {
            id = QAccessible::registerAccessibleInterface(
                new ChipAccessible(chips(), std::size_t(index)));
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }
    // Tests the plain rectangle, so the corners outside a capsule count as the chip here, though
    // not in mouseReleaseEvent().
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPointF local = chips()->mapFromGlobal(QPoint(x, y));
        const std::vector<QRectF> rects = chips()->chipRects();
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(local)) {
                return child(int(i));
            }
        }
        return nullptr;
    }

  private:
    FilterChips* chips() const { return static_cast<FilterChips*>(widget()); }
    mutable std::vector<QAccessible::Id> children_;
};

// Null for other classes tells Qt to go on to its other accessibility factories.
QAccessibleInterface* chipsFactory(const QString&, QObject* object) {
    auto* chips = qobject_cast<FilterChips*>(object);
    return chips != nullptr ? new ChipsAccessible(chips) : nullptr;
}

}  // namespace

// previous_ starts equal to selection_ and change_ starts at 1, so the first paint shows the
// selected chip in its final look without a blend.
FilterChips::FilterChips(std::vector<Option> options, const QVariant& selection, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      selection_(selection),
      previous_(selection),
      change_(new AnimatedValue(this, 1)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // One Tab stop for the row; the arrows pick the chip beside the selected one.
    setFocusPolicy(Qt::StrongFocus);
    AppFocusRing::setRadius(this, AppFocusRing::capsule);
    // A function-local static is initialised once, so the first row installs the factory and later
    // rows do not install it again.
    static const bool installed = [] {
        QAccessible::installFactory(&chipsFactory);
        return true;
    }();
    (void)installed;
}

// Left and Up step back, Right and Down step forward, with no wrap at the ends. Other keys, arrows
// with a modifier and an empty row go to QWidget, which leaves the event for the parent.
void FilterChips::keyPressEvent(QKeyEvent* event) {
    const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
    const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
    if ((!back && !forward) || event->modifiers() != Qt::NoModifier || options_.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    std::size_t at = 0;
    while (at < options_.size() && options_[at].id != selection_) {
        ++at;
    }
    // The selection matches no option, so an arrow in either direction picks the first chip.
    if (at == options_.size()) {
        press(0);
    } else if (back && at > 0) {
        press(at - 1);
    } else if (forward && at + 1 < options_.size()) {
        press(at + 1);
    }
    // Accepted even when the end of the row stops the move, so the arrow does not travel on to a
    // parent.
    event->accept();
}

void FilterChips::press(std::size_t index) {
    if (index >= options_.size()) {
        return;
    }
    // The selection changes before the signal goes out, so a slot that reads selection() already
    // sees the new value.
    const QVariant id = options_[index].id;
    setSelection(id);
    emit selectionWritten(id);
}

QString FilterChips::countText(qint64 count) {
    return AppStrings::count(count);
}

void FilterChips::setSelection(const QVariant& selection) {
    // An owner that answers selectionWritten by writing the same value back ends here, so the
    // running blend is not restarted.
    if (selection == selection_) {
        return;
    }
    previous_ = selection_;
    selection_ = selection;
    // Progress has to return to 0 first; from a finished blend at 1 there would be nothing left to
    // animate.
    change_->jumpTo(0);
    change_->animateTo(1, AppMotion::easeOut(0.18));
}

// Lays the chips out from left to right in widget coordinates. A title 30 wide gives 8 + 30 + 8 =
// 46, so the next chip starts at 50; a count 10 wide adds 3 + 10, making the chip 59 wide and
// moving the next one to 63.
std::vector<QRectF> FilterChips::chipRects() const {
    std::vector<QRectF> rects;
    const QFont count = AppFont::caption();
    const qreal height = QFontMetricsF(titleFont(true)).height() + 2 * kFilterChipsPadY;
    qreal x = 0;
    for (const Option& o : options_) {
        // Measured at the selected weight so chips do not change width when chosen.
        qreal w = 2 * kFilterChipsPadX + QFontMetricsF(titleFont(true)).horizontalAdvance(o.title);
        if (o.count) {
            w += kInnerGap + TabularText::width(count, countText(*o.count));
        }
        rects.emplace_back(x, 0, w, height);
        x += w + kFilterChipsSpacing;
    }
    return rects;
}

QSize FilterChips::sizeHint() const {
    const std::vector<QRectF> rects = chipRects();
    // An empty row has no width but keeps the height of a filled one.
    if (rects.empty()) {
        return {0, qCeil(QFontMetricsF(titleFont(true)).height() + 2 * kFilterChipsPadY)};
    }
    return {qCeil(rects.back().right()), qCeil(rects.back().height())};
}

// Qt sends the release to the widget that accepted the press, so without this mouseReleaseEvent()
// could miss it.
void FilterChips::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

// The chip under the release point is pressed, wherever the button went down. Gaps and the corners
// outside a capsule hit nothing.
void FilterChips::mouseReleaseEvent(QMouseEvent* event) {
    const std::vector<QRectF> rects = chipRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        if (AppShape::capsule(rects[i]).contains(event->position())) {
            press(i);
            return;
        }
    }
}

void FilterChips::paintEvent(QPaintEvent*) {
    const bool dark = AppAppearance::isDark(this);
    const qreal t = change_->value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<QRectF> rects = chipRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        const Option& o = options_[i];
        const bool selected = o.id == selection_;
        // With t at 0.25 the newly selected chip is at 0.25, the former one at 0.75 and the others
        // at 0. A chip that matches both values has nothing to blend from and stays at 1.
        const bool wasSelected = o.id == previous_;
        // 1 = fully selected look.
        const qreal s = selected ? (wasSelected ? 1 : t) : (wasSelected ? 1 - t : 0);
        const QRectF r = rects[i];
        painter.fillPath(AppShape::capsule(r),
                         mixColors(AppPalette::bgSubtle.resolve(dark),
                                   AppPalette::fillPrimaryButton.resolve(dark), s));
        const QFont title = titleFont(selected);
        painter.setFont(title);
        painter.setPen(mixColors(AppPalette::textSecondary.resolve(dark),
                                 AppPalette::textOnPrimaryButton.resolve(dark), s));
        // Measured in the weight really drawn, unlike chipRects(), so the count follows its title
        // at a constant gap and spare width is left at the right.
        const qreal titleWidth = QFontMetricsF(title).horizontalAdvance(o.title);
        QRectF content = r.adjusted(kFilterChipsPadX, 0, -kFilterChipsPadX, 0);
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, o.title);
        if (o.count) {
            painter.setFont(AppFont::caption());
            painter.setPen(mixColors(AppPalette::textTertiary.resolve(dark),
                                     AppPalette::textOnPrimaryButton.opacity(0.7).resolve(dark),
                                     s));
            TabularText::draw(painter, content.adjusted(titleWidth + kInnerGap, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, countText(*o.count));
        }
    }
}

}  // namespace tovra::ui
