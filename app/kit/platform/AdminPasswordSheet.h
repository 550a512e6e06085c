#pragma once

// Shows the administrator prompt's current request as the password sheet over a window: up while
// a request is current, fresh texts for each new request, closed when it is answered or dropped.
// The sheet never closes by itself; the prompt decides.

#include <QObject>
#include <QPointer>

#include "app/kit/platform/AdminPrompt.h"

namespace tovra::ui {
class AppPasswordPrompt;
}

namespace tovra::kit {

class AdminPasswordSheet : public QObject {
    Q_OBJECT
  public:
    AdminPasswordSheet(AdminPrompt& prompt, QWidget* host);
    ~AdminPasswordSheet() override;

    bool isPresented() const;
    ui::AppPasswordPrompt* sheet() const { return sheet_; }

  private:
    void sync();

    QPointer<AdminPrompt> prompt_;
    QPointer<ui::AppPasswordPrompt> sheet_;
};

}  // namespace tovra::kit
