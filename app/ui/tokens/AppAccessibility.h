#pragma once

#include <QAccessible>
#include <QString>
#include <optional>

class QWidget;

namespace tovra::ui::AppAccessibility {

// Gives a custom-drawn control a role and a value text for assistive technologies
// (e.g. a switch reads as a checkable control with value "1" or "0").
void describe(QWidget* widget, QAccessible::Role role, const QString& value,
              std::optional<bool> checked = std::nullopt);
// Marks a described control as one that opens and closes content (a disclosure), and whether
// it is open now.
void setExpanded(QWidget* widget, std::optional<bool> expanded);
// Marks a described element as one of a selection (a result row or tile), and whether it is
// selected now.
void setSelected(QWidget* widget, std::optional<bool> selected);
// A described element that stands for everything drawn inside it (a result row reads its icon,
// name, path and figures as one): assistive technologies meet it alone, none of its children.
void setCombined(QWidget* widget);
// A picture that only decorates (an icon beside a name that says it all): assistive
// technologies skip it.
void hideDecorative(QWidget* widget);
// Marks a described element as the one the keyboard stands on in a container that holds the
// focus itself (the cursor's row of a list): read as focused, and each new one is announced.
void setCurrent(QWidget* widget, bool current);

}  // namespace tovra::ui::AppAccessibility
