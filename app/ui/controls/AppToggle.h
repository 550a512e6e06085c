#pragma once

#include <QWidget>
#include <optional>

namespace tovra::ui {

class AppSwitch;

// A settings row: title, optional explanatory line, and a switch tinted with the confirm accent
// on the trailing side.
class AppToggle : public QWidget {
    Q_OBJECT
  public:
    AppToggle(const QString& title, const std::optional<QString>& subtitle, bool isOn,
              QWidget* parent = nullptr);

    AppSwitch* switchControl() const { return switch_; }
    bool isOn() const;
    void setOn(bool on);

  signals:
    void toggled(bool on);

  private:
    AppSwitch* switch_;
};

}  // namespace tovra::ui
