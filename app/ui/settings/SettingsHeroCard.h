#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

namespace tovra::ui {

class ConfirmButton;

// A wide glass card at the head of a settings pane: a round icon, a heading, an optional
// message, a primary button that shows when its action is under way, an optional secondary
// button (only with both its title and its action) and further footer views.
class SettingsHeroCard : public QWidget {
    Q_OBJECT
  public:
    SettingsHeroCard(const QString& title, const std::optional<QString>& message,
                     const QString& systemImage, const QString& primaryTitle, bool isLoading,
                     std::function<void()> primary, const std::optional<QString>& secondaryTitle,
                     std::function<void()> secondary, const QList<QWidget*>& footer = {},
                     QWidget* parent = nullptr);

    // The caller sets it while its primary action runs and clears it when it ends.
    void setLoading(bool loading);
    ConfirmButton* primaryButton() const { return primary_; }
    QWidget* secondaryButton() const { return secondary_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ConfirmButton* primary_;
    QWidget* secondary_ = nullptr;
};

}  // namespace tovra::ui
