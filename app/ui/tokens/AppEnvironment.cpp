/*
 * Keeps settings as dynamic properties on widgets and lets descendants inherit them. A setter
 * stores through set(), which notifies the whole subtree if the value changed; a getter walks up
 * from the asking widget through lookup() and takes the first value it meets. Nothing is cached,
 * so a reparented widget follows its new ancestors.
 */
#include "app/ui/tokens/AppEnvironment.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace tovra::ui::AppEnvironment {
namespace {

constexpr const char* kReduceGlass = "appReduceGlass";
constexpr const char* kStaticRendering = "appStaticRendering";
constexpr const char* kButtonSizeOverride = "appButtonSizeOverride";

QVariant lookup(const QWidget* widget, const char* name) {
    // The values are dynamic properties, so only those are searched: property() first walks
    // every declared property of each class by name, and glass asks on every repaint.
    const QByteArray key = QByteArray::fromRawData(name, qstrlen(name));
    // A value of false ends the walk just as true does, so a child can undo its ancestor's
    // setting; a cleared value has no property and is passed over.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->dynamicPropertyNames().contains(key)) {
            return w->property(name);
        }
    }
    return {};
}

void set(QWidget* widget, const char* name, const QVariant& value) {
    // Compares with the widget's own value, not the inherited one.
    if (widget->property(name) == value) {
        return;
    }
    widget->setProperty(name, value);
    notifyChanged(widget);
}

}  // namespace

QEvent::Type environmentChangeEvent() {
    // Registered once: a second registration would give another number, and listeners would miss
    // the event.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void notifyChanged(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        QEvent event(environmentChangeEvent());
        QCoreApplication::sendEvent(w, &event);
        w->updateGeometry();
        w->update();
    }
}

void setReduceGlass(QWidget* widget, std::optional<bool> value) {
    set(widget, kReduceGlass, value ? QVariant(*value) : QVariant());
}

bool reduceGlass(const QWidget* widget) {
    return lookup(widget, kReduceGlass).toBool();
}

void setStaticRendering(QWidget* widget, std::optional<bool> value) {
    set(widget, kStaticRendering, value ? QVariant(*value) : QVariant());
}

bool staticRendering(const QWidget* widget) {
    return lookup(widget, kStaticRendering).toBool();
}

void setButtonSizeOverride(QWidget* widget, std::optional<ButtonSize> value) {
    set(widget, kButtonSizeOverride, value ? QVariant(static_cast<int>(*value)) : QVariant());
}

std::optional<ButtonSize> buttonSizeOverride(const QWidget* widget) {
    QVariant value = lookup(widget, kButtonSizeOverride);
    // Tells "no override" from the enum value 0, to which an invalid variant would also convert.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return static_cast<ButtonSize>(value.toInt());
}

}  // namespace tovra::ui::AppEnvironment
