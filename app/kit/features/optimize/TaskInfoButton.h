#pragma once

// The small round "i" at the end of a checked task's row: a click opens a popover that explains
// the task (title, detail, notes) with a button that protects the task from running or allows
// it again. A plain view: it holds no store; the screen hands it finished texts, two flags and
// the protect action.

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace tovra::ui {
class AppPopover;
}

namespace tovra::kit {

class TaskInfoButton : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int side = 28;
    static constexpr int popoverWidth = 320;

    TaskInfoButton(QString title, QString detail, QStringList notes, bool isProtected,
                   bool canProtect, std::function<void()> onProtect, QWidget* parent = nullptr);
    ~TaskInfoButton() override;

    bool shown() const { return popover_ != nullptr; }
    QWidget* popover() const { return popover_; }
    // The protect button's title for a protected or an unprotected task.
    static QString protectTitle(bool isProtected);

    QSize sizeHint() const override { return {side, side}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setShown(bool on);
    ui::AppPopover* buildPopover();

    QString title_;
    QString detail_;
    QStringList notes_;
    bool protected_;
    bool canProtect_;
    std::function<void()> onProtect_;
    QPointer<QWidget> popover_;
};

}  // namespace tovra::kit
