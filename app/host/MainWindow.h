#pragma once

// The app's one main window: its size and place are kept across starts (saved when it closes,
// also on SIGTERM), and it comes forward when a second start hands over a link.

#include <QMainWindow>
#include <QSize>

#include "app/ui/layout/AppShell.h"

namespace tovra::host {

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr QSize defaultSize{1080, 720};
    static constexpr QSize minimumSize{ui::AppShell::kMinimumWidth, ui::AppShell::kMinimumHeight};

    explicit MainWindow(QWidget* parent = nullptr);

    // The saved size and place, or the default size centred on the primary screen.
    void restoreWindowState();
    void saveWindowState() const;
    // Shows, raises and asks the window manager for focus.
    void bringForward();

  signals:
    // Once, right after the window's first paint.
    void firstFramePainted();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool painted_ = false;
};

}  // namespace tovra::host
