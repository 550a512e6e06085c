/*
 * Turns dynamic properties on a widget into what assistive technologies read about it. The public
 * functions write those properties, and some also announce the change while accessibility is
 * active. The factory, installed by describe() or hideDecorative(), looks at them when Qt asks for
 * an interface and picks Described or Decorative. Described reads value and states anew on each
 * query. Expanded, selected, combined and current show only on a widget that describe() has given
 * a role.
 */
#include "app/ui/tokens/AppAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace tovra::ui::AppAccessibility {
namespace {

constexpr const char* kRole = "appAccessibleRole";
constexpr const char* kValue = "appAccessibleValue";
constexpr const char* kChecked = "appAccessibleChecked";
constexpr const char* kExpanded = "appAccessibleExpanded";
constexpr const char* kSelected = "appAccessibleSelected";
constexpr const char* kCurrent = "appAccessibleCurrent";
constexpr const char* kCombined = "appAccessibleCombined";
constexpr const char* kDecorative = "appAccessibleDecorative";

class Described : public QAccessibleWidget {
  public:
    // The role is taken once, when the interface is built, unlike the value and the states, which
    // are looked up on every query.
    explicit Described(QWidget* widget)
        : QAccessibleWidget(widget,
                            static_cast<QAccessible::Role>(widget->property(kRole).toInt())) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return widget()->property(kValue).toString();
        }
        return QAccessibleWidget::text(t);
    }

    // A described button keeps the press (or toggle) action its standard interface has, so a
    // screen reader can still work it.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Press or toggle goes ahead of the standard actions. A button with a checked property,
        // even one set to false, offers toggle; without it, press. A disabled button offers
        // neither.
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled())
            names.prepend(widget()->property(kChecked).isValid() ? toggleAction() : pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        // Both names are accepted, whichever one actionNames() offered, and both end in click(),
        // so the button's own signals follow as with the mouse. A disabled button swallows the
        // request here instead of passing it to the base class.
        if (button && (name == pressAction() || name == toggleAction())) {
            if (button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    // A combined element has no children of its own to offer.
    int childCount() const override { return combined() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return combined() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return combined() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return combined() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QVariant checked = widget()->property(kChecked);
        // Validity tells "not checkable" from "unchecked": a property of false yields checkable
        // with checked off, while a missing one leaves the base state as it was.
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        QVariant selected = widget()->property(kSelected);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        // The container holds the real focus, so the base state may lack these bits and they are
        // set by hand.
        if (widget()->property(kCurrent).toBool()) {
            s.focusable = true;
            s.focused = true;
        }
        QVariant expanded = widget()->property(kExpanded);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }

  private:
    bool combined() const { return widget()->property(kCombined).toBool(); }
};

// Nothing to read: no name, no children, and never showing, which is how assistive
// technologies are told to pass an object by.
class Decorative : public QAccessibleWidget {
  public:
    explicit Decorative(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override {
        // Starts from an empty state, not the widget's, so bits such as focusable don't come
        // through.
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
    QStringList actionNames() const override { return {}; }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Tested first, so decorative wins over a role on the same widget. A null result at the end
    // leaves the object to Qt's other factories and its standard interface.
    if (widget != nullptr && widget->property(kDecorative).toBool()) {
        return new Decorative(widget);
    }
    if (widget != nullptr && widget->property(kRole).isValid()) {
        return new Described(widget);
    }
    return nullptr;
}

void installFactory() {
    // The static's initialiser runs once per process, however many widgets are described.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void describe(QWidget* widget, QAccessible::Role role, const QString& value,
              std::optional<bool> checked) {
    installFactory();
    widget->setProperty(kRole, static_cast<int>(role));
    widget->setProperty(kValue, value);
    // An empty optional writes an invalid QVariant, which removes the dynamic property: describing
    // a switch again without `checked` stops it reading as checkable.
    widget->setProperty(kChecked, checked ? QVariant(*checked) : QVariant());
}

void setExpanded(QWidget* widget, std::optional<bool> expanded) {
    const QVariant before = widget->property(kExpanded);
    widget->setProperty(kExpanded, expanded ? QVariant(*expanded) : QVariant());
    // Announced after the write, since a client may answer the event by reading state() again. In
    // the event a set bit means "this changed", not "this is on", so both are set whether the
    // content opened or closed.
    if (before != widget->property(kExpanded) && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setCombined(QWidget* widget) {
    widget->setProperty(kCombined, true);
}

void hideDecorative(QWidget* widget) {
    installFactory();
    widget->setProperty(kDecorative, true);
    widget->setAccessibleName(QString());
}

void setSelected(QWidget* widget, std::optional<bool> selected) {
    const QVariant after = selected ? QVariant(*selected) : QVariant();
    // Two empty variants compare equal, so clearing a selection that was never set also ends here.
    if (widget->property(kSelected) == after) {
        return;  // a rebound cell mostly keeps its state: no property write, no event
    }
    widget->setProperty(kSelected, after);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setCurrent(QWidget* widget, bool current) {
    // An unset property reads as false, so clearing a widget that was never current does nothing.
    if (widget->property(kCurrent).toBool() == current) {
        return;
    }
    widget->setProperty(kCurrent, current);
    if (!QAccessible::isActive()) {
        return;
    }
    if (current) {
        // Read as the focus moving to it, as a screen reader follows the keyboard.
        QAccessibleEvent event(widget, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessible::State changed;
        changed.focused = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace tovra::ui::AppAccessibility
