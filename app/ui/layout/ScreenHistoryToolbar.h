#pragma once

#include <QWidget>
#include <functional>

#include "app/ui/layout/ScreenHistory.h"

class QAbstractButton;

namespace tovra::ui {

// The back and forward buttons of a window with a screen history, bound to Ctrl+[ and Ctrl+]
// (the Command keys of the original layout). The buttons show only their symbols; the texts
// are tooltips and accessible names. A shortcut acts only while its button is enabled.
class ScreenHistoryToolbar : public QWidget {
    Q_OBJECT
  public:
    struct Steps {
        std::function<bool()> canGoBack;
        std::function<bool()> canGoForward;
        std::function<void()> back;
        std::function<void()> forward;
    };

    ScreenHistoryToolbar(Steps steps, const QString& backText, const QString& forwardText,
                         QWidget* parent = nullptr);

    // Re-reads whether each direction is possible; call after the history changed elsewhere.
    void refresh();
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* forwardButton() const { return forward_; }

  signals:
    // After a button or shortcut stepped through the history.
    void stepped();

  private:
    void step(bool forward);

    Steps steps_;
    QAbstractButton* back_;
    QAbstractButton* forward_;
};

// screenHistoryToolbar: the toolbar over a binding to a history value.
template <typename Screen>
ScreenHistoryToolbar* screenHistoryToolbar(ValueBinding<ScreenHistory<Screen>> history,
                                           const QString& backText, const QString& forwardText,
                                           QWidget* parent = nullptr) {
    ScreenHistoryToolbar::Steps steps{[history] { return history.get().canGoBack(); },
                                      [history] { return history.get().canGoForward(); },
                                      [history] {
                                          ScreenHistory<Screen> copy = history.get();
                                          copy.back();
                                          history.set(copy);
                                      },
                                      [history] {
                                          ScreenHistory<Screen> copy = history.get();
                                          copy.forward();
                                          history.set(copy);
                                      }};
    return new ScreenHistoryToolbar(std::move(steps), backText, forwardText, parent);
}

}  // namespace tovra::ui
