/*
 * Turns button clicks and Ctrl+bracket shortcuts into calls on the four functions the caller
 * supplies, through which the history is read and moved. Both inputs meet in step(), which checks
 * the direction, moves, re-reads the enabled states and then emits stepped(). The constructor
 * already calls refresh(), so canGoBack and canGoForward must work by then.
 */
#include "app/ui/layout/ScreenHistoryToolbar.h"

#include <QHBoxLayout>
#include <QShortcut>

#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {

ScreenHistoryToolbar::ScreenHistoryToolbar(Steps steps, const QString& backText,
                                           const QString& forwardText, QWidget* parent)
    : QWidget(parent), steps_(std::move(steps)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    back_ = new GlassIconButton(
        "chevron.left"_sym, backText, [this] { step(false); }, this);
    forward_ = new GlassIconButton(
        "chevron.right"_sym, forwardText, [this] { step(true); }, this);
    row->addWidget(back_);
    row->addWidget(forward_);

    const auto bind = [this](QKeyCombination keys, bool forward) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        // Window context lets the keys work wherever the focus is in the active window, not just
        // on the toolbar.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, forward] { step(forward); });
    };
    bind(Qt::CTRL | Qt::Key_BracketLeft, false);
    bind(Qt::CTRL | Qt::Key_BracketRight, true);
    refresh();
}

void ScreenHistoryToolbar::refresh() {
    back_->setEnabled(steps_.canGoBack());
    forward_->setEnabled(steps_.canGoForward());
}

void ScreenHistoryToolbar::step(bool forward) {
    // The shortcut bypasses the button, so the same check guards both.
    if (forward ? !steps_.canGoForward() : !steps_.canGoBack()) {
        return;
    }
    (forward ? steps_.forward : steps_.back)();
    // Before the signal, so listeners find the buttons already matching the new position.
    refresh();
    emit stepped();
}

}  // namespace tovra::ui
