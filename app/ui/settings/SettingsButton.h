#pragma once

#include <QAbstractButton>
#include <functional>

namespace tovra::ui {

// The small capsule push button of settings rows: optional symbol, destructive colouring,
// hover highlight, 28 high, never stretched.
class SettingsButton : public QAbstractButton {
    Q_OBJECT
  public:
    SettingsButton(const QString& title, const QString& systemImage, bool destructive,
                   std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QString systemImage_;
    bool destructive_;
    bool hovering_ = false;
};

}  // namespace tovra::ui
