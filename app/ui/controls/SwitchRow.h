#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AppLabel;
class AppSwitch;
class SymbolView;

// A full-width row around an AppSwitch: icon circle, title and note, optional action button,
// value text, the switch and an optional disclosure chevron. The caller owns `expanded`.
class SwitchRow : public QWidget {
    Q_OBJECT
  public:
    struct Action {
        QString title;
        QString systemImage;
        QString help;
        std::function<void()> perform;
    };

    SwitchRow(const QString& title, const std::optional<QString>& note, const QString& value,
              const QString& systemImage, ColorPair tint, bool isOn, const QString& switchLabel,
              bool enabled, std::optional<Action> action, const std::optional<QString>& detailLabel,
              bool expanded, std::function<void()> onDetail, QWidget* parent = nullptr);

    AppSwitch* switchControl() const { return switch_; }
    void setValue(const QString& value);
    // A row built without a note keeps none.
    void setNote(const QString& note);
    QString note() const;
    void setExpanded(bool expanded);
    void setOn(bool on);

  signals:
    void toggled(bool on);

  private:
    void refreshValueColor();

    AppLabel* note_ = nullptr;
    AppLabel* value_;
    AppSwitch* switch_;
    QWidget* chevronButton_ = nullptr;
    bool expanded_;
};

}  // namespace tovra::ui
