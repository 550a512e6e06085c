#pragma once

// The sidebar's word on a settings file that could not be read: it was kept beside itself under
// another name before the app wrote it anew, and the user hears of that once, until they close
// the notice.

#include <QWidget>

namespace tovra::kit {

class SettingsRescueNotice : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsRescueNotice(QWidget* parent = nullptr);
    // The notice card while a copy is untold, else none.
    QWidget* card() const { return card_; }

  private:
    QWidget* card_ = nullptr;
};

}  // namespace tovra::kit
