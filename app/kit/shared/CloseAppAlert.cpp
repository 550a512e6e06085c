/*
 * Keeps at most one message box in step with a pending prompt: sync() opens it, and the button
 * pressed reaches the answer callback through the event loop. An answered box is kept until sync()
 * is called without a prompt, so the same question is not asked twice.
 */
#include "app/kit/shared/CloseAppAlert.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/kit/shared/L.h"

namespace tovra::kit {

CloseAppAlert::CloseAppAlert(QWidget* host, std::function<void(bool quit)> answer)
    : QObject(host), host_(host), answer_(std::move(answer)) {}

void CloseAppAlert::sync(const std::optional<Texts>& prompt) {
    if (!prompt) {
        if (box_) {
            // Disconnected first, because close() emits finished, which would otherwise queue an
            // answer that nobody gave.
            box_->disconnect(this);
            box_->close();
            box_->deleteLater();
        }
        return;
    }
    if (box_)
        return;
    box_ = new QMessageBox(host_);
    box_->setTextFormat(Qt::PlainText);  // the app's name comes from outside
    box_->setIcon(QMessageBox::Question);
    box_->setWindowTitle(prompt->title);
    box_->setText(prompt->title);
    box_->setInformativeText(prompt->message);
    const QString quitTitle = L::text(QStringLiteral("uninstall.quit"));
    const QString skipTitle = L::text(QStringLiteral("uninstall.skip"));
    QPushButton* quit = box_->addButton(quitTitle, QMessageBox::AcceptRole);
    quit->setAccessibleName(quitTitle);
    QPushButton* skip = box_->addButton(skipTitle, QMessageBox::RejectRole);
    skip->setAccessibleName(skipTitle);
    box_->setDefaultButton(quit);
    box_->setEscapeButton(skip);
    connect(box_, &QMessageBox::finished, this, [this, quit] {
        const bool chosen = box_ && box_->clickedButton() == quit;
        // Queued so that the callback runs after the box has finished emitting; the call is
        // dropped if this object goes first.
        QMetaObject::invokeMethod(
            this, [this, chosen] { answer_(chosen); }, Qt::QueuedConnection);
    });
    box_->open();
}

}  // namespace tovra::kit
