#pragma once

// The question a screen asks while its engine run waits on an open app: quit the app, or skip
// what it holds. However the alert closes, the answer is given once, and "quit" only by its own
// button (Escape and the window's close button count as skip).

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tovra::kit {

class CloseAppAlert : public QObject {
    Q_OBJECT
  public:
    struct Texts {
        QString title;
        QString message;
        friend bool operator==(const Texts&, const Texts&) = default;
    };

    // `answer` is called on the host's turn of the event loop after the alert closed.
    CloseAppAlert(QWidget* host, std::function<void(bool quit)> answer);

    // Shows the alert while a prompt is pending, closes it (without an answer) when none is.
    void sync(const std::optional<Texts>& prompt);
    QMessageBox* box() const { return box_; }

  private:
    QWidget* host_;
    std::function<void(bool)> answer_;
    QPointer<QMessageBox> box_;
};

}  // namespace tovra::kit
