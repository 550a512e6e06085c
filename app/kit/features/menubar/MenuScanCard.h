#pragma once

// The agent popover's scan card: what the last Smart Scan found and when, what the last clean
// freed, how many app updates wait, and a button that starts a Smart Scan in the main app. It
// follows the menu-bar model and acts only by opening the main app on a link.

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/menubar/MenuSummary.h"

class QVBoxLayout;

namespace tovra::ui {
class AppLabel;
class ConfirmButton;
}  // namespace tovra::ui

namespace tovra::kit {

class Clock;
class MenuBarModel;

class MenuScanCard : public QWidget {
    Q_OBJECT

  public:
    // The card's lines; absent ones are left out.
    struct Texts {
        QString headline;
        std::optional<QString> scanAt;
        std::optional<QString> clean;
        std::optional<QString> updates;  // the button's label, arrow included
        friend bool operator==(const Texts&, const Texts&) = default;
    };
    static Texts texts(const std::optional<MenuSummary::Entry>& lastScan,
                       const std::optional<MenuSummary::Entry>& lastClean,
                       std::optional<int> updatesCount, const QDateTime& now);
    // A moment in words, relative to `now`, with the named forms ("yesterday", "last week").
    static QString relativeDate(const QDateTime& at, const QDateTime& now);

    static const QUrl& smartScanLink();
    static const QUrl& updaterLink();

    MenuScanCard(MenuBarModel& model, const Clock& clock, std::function<void(const QUrl&)> openApp,
                 QWidget* parent = nullptr);

    const Texts& shown() const { return shown_; }
    // None when the card shows no updates line.
    QWidget* updatesButton() const { return shown_.updates ? updates_ : nullptr; }
    // Asked before lines come or go; false holds them back until the next refresh.
    void setLayoutGate(std::function<bool()> mayMove);
    void refresh();
    ui::ConfirmButton* scanButton() const { return scan_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MenuBarModel& model_;
    const Clock& clock_;
    std::function<void(const QUrl&)> openApp_;
    QVBoxLayout* column_;
    ui::AppLabel* headline_ = nullptr;
    ui::AppLabel* scanAt_ = nullptr;
    ui::AppLabel* clean_ = nullptr;
    ui::AppLabel* updatesText_ = nullptr;
    QWidget* updates_ = nullptr;
    ui::ConfirmButton* scan_;
    std::function<bool()> mayMove_;
    bool initialised_ = false;
    Texts shown_;
};

}  // namespace tovra::kit
