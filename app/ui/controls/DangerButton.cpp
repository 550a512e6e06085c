/*
 * Joins a filled button to an action that either waits for a dialog or runs at the click. Both
 * constructors route clicked to activate(), where dialog_ picks the path: present the dialog,
 * whose callback runs action_, or call action_ directly.
 */
#include "app/ui/controls/DangerButton.h"

#include "app/ui/controls/ConfirmDialog.h"

namespace tovra::ui {

DangerButton::DangerButton(const QString& title, ButtonSize size, ConfirmDialogContent confirmation,
                           std::function<void()> action, QWidget* parent)
    : KitButton(title, size, FilledStyle{AppPalette::accentDestructive, AppPalette::white}, false,
                nullptr, parent),
      action_(std::move(action)) {
    dialog_ = new AppConfirmDialog(this, std::move(confirmation), [this] {
        // Calling an empty std::function throws, so a missing action has to be skipped here and in
        // activate().
        if (action_) {
            action_();
        }
    });
    connect(this, &QAbstractButton::clicked, this, &DangerButton::activate);
}

DangerButton::DangerButton(const QString& title, ButtonSize size, AlreadyConfirmed,
                           std::function<void()> action, QWidget* parent)
    : KitButton(title, size, FilledStyle{AppPalette::accentDestructive, AppPalette::white}, false,
                nullptr, parent),
      action_(std::move(action)) {
    connect(this, &QAbstractButton::clicked, this, &DangerButton::activate);
}

// Stays false for a button built with AlreadyConfirmed, whose dialog_ is null.
bool DangerButton::isAsking() const {
    return dialog_ != nullptr && dialog_->isPresented();
}

void DangerButton::activate() {
    if (dialog_ != nullptr) {
        dialog_->setPresented(true);
    } else if (action_) {
        action_();
    }
}

}  // namespace tovra::ui
