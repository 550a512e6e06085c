#pragma once

#include <QList>
#include <cstddef>

#include "app/ui/data/ValueBinding.h"

namespace tovra::ui {

// Where the window has been and can go again, like a browser's history. A plain value: copies
// are independent. The back stack is bounded by `limit` so long sessions keep constant memory.
template <typename Screen>
class ScreenHistory {
  public:
    explicit ScreenHistory(Screen start) : current_(std::move(start)) {}

    const Screen& current() const { return current_; }
    const QList<Screen>& backStack() const { return backStack_; }
    const QList<Screen>& forwardStack() const { return forwardStack_; }
    qsizetype limit() const { return limit_; }
    // Takes effect at the next go().
    void setLimit(qsizetype limit) { limit_ = limit < 0 ? 0 : limit; }
    bool canGoBack() const { return !backStack_.isEmpty(); }
    bool canGoForward() const { return !forwardStack_.isEmpty(); }

    void go(const Screen& screen) {
        if (screen == current_) {
            return;
        }
        backStack_.append(current_);
        if (backStack_.size() > limit_) {
            backStack_.remove(0, backStack_.size() - limit_);
        }
        forwardStack_.clear();
        current_ = screen;
    }

    void back() {
        if (backStack_.isEmpty()) {
            return;
        }
        forwardStack_.append(current_);
        current_ = backStack_.takeLast();
    }

    void forward() {
        if (forwardStack_.isEmpty()) {
            return;
        }
        backStack_.append(current_);
        current_ = forwardStack_.takeLast();
    }

    // The selection a sidebar writes: reading gives the current screen, writing navigates.
    static ValueBinding<Screen> selection(ValueBinding<ScreenHistory> history) {
        return {[history] { return history.get().current(); },
                [history](const Screen& screen) {
                    ScreenHistory copy = history.get();
                    copy.go(screen);
                    history.set(copy);
                }};
    }

    friend bool operator==(const ScreenHistory&, const ScreenHistory&) = default;

  private:
    Screen current_;
    QList<Screen> backStack_;
    QList<Screen> forwardStack_;
    qsizetype limit_ = 50;
};

}  // namespace tovra::ui
