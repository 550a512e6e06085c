/*
 * Shows a name either as an editable line edit or as a plain label, and turns what happens in the
 * line edit into a commit or a cancel. The constructor builds both widgets, applyStill() picks the
 * visible one, and a zero timer later hands over focus, either at once or through event() when the
 * widget is first shown. eventFilter() watches the line edit for Return, Escape and lost focus.
 * These paths share done_: once it is set, commit() does nothing more.
 */
#include "app/ui/search/InlineRename.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

std::pair<qsizetype, qsizetype> InlineRename::stemRange(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1 and a leading dot gives 0, so both select everything: ".profile" returns {0,
    // 8}. With several dots the last one counts: "archive.tar.gz" returns {0, 11}. The second
    // value is a length, which equals the dot's index because the start is 0.
    if (dot <= 0) {
        return {0, name.size()};
    }
    return {0, dot};
}

InlineRename::InlineRename(const QString& name, const QString& label,
                           std::function<void(const QString&)> onCommit,
                           std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), name_(name), onCommit_(std::move(onCommit)), onCancel_(std::move(onCancel)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    editor_ = new QLineEdit(name, this);
    editor_->setFrame(false);
    editor_->setFont(AppFont::system(AppMetrics::TypeScale::body.size));
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    editor_->setAccessibleName(label);
    editor_->installEventFilter(this);
    row->addWidget(editor_);
    auto* still = new AppLabel(name, AppFont::body(), AppPalette::textPrimary, this);
    still->setElide(Qt::ElideMiddle);
    still_ = still;
    row->addWidget(still_);
    setFixedHeight(22);
    applyStill();
    // Focus and the stem's selection wait for a later turn, when the field is in its window; one
    // in a shown window that a layout has yet to show takes them when it shows.
    QPointer<InlineRename> self(this);
    QTimer::singleShot(0, this, [self] {
        // Focus is left alone when the editor is itself a window, when its window is not visible,
        // or under static rendering.
        if (!self || self->isWindow() || !self->window()->isVisible() ||
            AppEnvironment::staticRendering(self)) {
            return;
        }
        if (self->editor_->isVisible()) {
            self->takeFocus();
        } else {
            self->focusOnShow_ = true;
        }
    });
}

void InlineRename::takeFocus() {
    editor_->setFocus(Qt::OtherFocusReason);
    const auto [start, length] = stemRange(name_);
    // The selection is set after the focus and is computed from the original name_, not from the
    // current text.
    editor_->setSelection(int(start), int(length));
}

// Keeps exactly one of the two widgets visible. It runs again on environment and parent changes,
// since both the rendering mode and the resolved text colour are looked up through this widget.
void InlineRename::applyStill() {
    const bool still = AppEnvironment::staticRendering(this);
    editor_->setVisible(!still);
    still_->setVisible(still);
    QPalette pal = editor_->palette();
    pal.setColor(QPalette::Text, AppPalette::textPrimary.resolve(this));
    editor_->setPalette(pal);
}

void InlineRename::commit() {
    if (done_) {
        return;
    }
    // Set before the callback runs: if the callback hides the editor or moves focus, the resulting
    // FocusOut calls commit() again and must find the edit finished.
    done_ = true;
    if (onCommit_) {
        onCommit_(editor_->text());
    }
}

bool InlineRename::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && !AppEnvironment::staticRendering(this)) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                // Marks the edit finished first, so that focus lost while cancelling does not
                // commit the text.
                done_ = true;
                if (onCancel_) {
                    onCancel_();
                }
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                commit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The field's own menu, or another window in front, leaves the edit going on.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                commit();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool InlineRename::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent() ||
        event->type() == QEvent::ParentChange) {
        applyStill();
    }
    // The base class handles the event first; the pending focus is then taken once, because the
    // flag is cleared before takeFocus().
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::Show && focusOnShow_ && editor_->isVisible()) {
        focusOnShow_ = false;
        takeFocus();
    }
    return result;
}

void InlineRename::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(AppShape::roundedRect(box, 4), AppPalette::bgCard.resolve(this));
    painter.setPen(QPen(AppPalette::textSecondary.resolve(this), 1));
    // Moving the outline in by half a unit keeps the 1-wide pen inside the widget; the radius
    // shrinks by the same half, from 4 to 3.5.
    painter.drawPath(AppShape::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5));
}

}  // namespace tovra::ui
