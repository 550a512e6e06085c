#pragma once

#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/controls/KitButton.h"

namespace tovra::ui {

class AppConfirmDialog;

// Marks an action the caller has already confirmed elsewhere; a button built with it never asks.
struct AlreadyConfirmed {};

// The filled destructive button. Built with dialog content it asks through the confirm dialog
// and acts only on confirm; built with AlreadyConfirmed it acts at once. There is no way to
// build one that asks without saying what.
class DangerButton : public KitButton {
    Q_OBJECT
  public:
    DangerButton(const QString& title, ButtonSize size, ConfirmDialogContent confirmation,
                 std::function<void()> action, QWidget* parent = nullptr);
    DangerButton(const QString& title, ButtonSize size, AlreadyConfirmed,
                 std::function<void()> action, QWidget* parent = nullptr);

    bool isAsking() const;
    AppConfirmDialog* dialog() const { return dialog_; }

  private:
    void activate();

    std::function<void()> action_;
    AppConfirmDialog* dialog_ = nullptr;
};

}  // namespace tovra::ui
