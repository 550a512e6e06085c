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
class ConfirmButton;
}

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
    QWidget* updatesButton() const { return updates_; }
    ui::ConfirmButton* scanButton() const { return scan_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    MenuBarModel& model_;
    const Clock& clock_;
    std::function<void(const QUrl&)> openApp_;
    QVBoxLayout* column_;
    QPointer<QWidget> updates_;
    ui::ConfirmButton* scan_;
    Texts shown_;
};

}  // namespace tovra::kit
