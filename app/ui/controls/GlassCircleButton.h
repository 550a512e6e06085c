#pragma once

#include <QAbstractButton>
#include <functional>

class QMenu;

namespace tovra::ui {

class AnimatedValue;

// KitGlassCircleStyle: 0.92 while pressed, else 1.06 while hovered and enabled, else 1;
// 0.45 opacity when disabled. The widget keeps a margin so the grown circle is not cut.
double glassCircleScale(bool pressed, bool hovering, bool enabled, bool pressShrinks = true);

// A 32-point glass circle with one symbol; the label is tooltip and accessible name.
class GlassIconButton : public QAbstractButton {
    Q_OBJECT
  public:
    GlassIconButton(const QString& systemImage, const QString& label, std::function<void()> action,
                    QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isHovering() const { return hovering_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    // The icon menu does not shrink when pressed.
    virtual bool pressShrinks() const { return true; }

  private:
    void retarget();

    QString systemImage_;
    bool hovering_ = false;
    AnimatedValue* scale_;
};

// The same circle opening a pull-down menu; always live, also under static rendering.
class GlassMenu : public GlassIconButton {
    Q_OBJECT
  public:
    GlassMenu(const QString& systemImage, const QString& label,
              const std::function<void(QMenu*)>& items, QWidget* parent = nullptr);
    QMenu* menu() const { return menu_; }

  protected:
    bool pressShrinks() const override { return false; }

  private:
    QMenu* menu_;
};

}  // namespace tovra::ui
