#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class QWidget;

namespace tovra::kit {

// The small floating guide shown beside the system settings while the user grants full disk
// access: an illustration, the steps, a tile of the app to drag into the list, and a button back
// to the app. It never takes the keyboard focus from the settings window.
class PermissionGuideWindow : public QObject {
    Q_OBJECT
  public:
    explicit PermissionGuideWindow(std::function<void()> onBack, QObject* parent = nullptr);
    ~PermissionGuideWindow() override;

    // Builds the panel on first use (or reuses it), places it and shows it without activating.
    void show();
    // Takes the panel down; a later show() builds a new one.
    void hide();
    // False when there is no panel or the settings app no longer runs; else places the panel
    // beside the settings window again.
    bool follow();

    QWidget* panel() const { return panel_; }

    // Whether the settings app runs, and its window's frame. Linux has no settings app for this
    // permission: under the simulated permission it counts as running while the guide is up.
    void setSettingsRunning(std::function<bool()> running) { running_ = std::move(running); }
    void setSettingsFrame(std::function<std::optional<QRect>()> frame) {
        frame_ = std::move(frame);
    }

    // Where a panel of `panel` size goes in the screen's `visible` area: right of the settings
    // window, else left of it, else over its top-right corner; without it near the screen's
    // top-right corner. Top-left origin.
    static QPoint placement(const QRect& visible, const std::optional<QRect>& settings,
                            const QSize& panel);

  private:
    QWidget* makePanel();
    void place();

    std::function<void()> onBack_;
    std::function<bool()> running_;
    std::function<std::optional<QRect>()> frame_;
    QPointer<QWidget> panel_;
};

}  // namespace tovra::kit
