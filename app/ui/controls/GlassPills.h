#pragma once

#include <QAbstractButton>
#include <functional>

class QMenu;

namespace tovra::ui {

class AppSwitch;

// The face shared by the pill button and the pill menu: icon, title, optional chevron,
// 34 high on a capsule of glass.
class GlassPillButton : public QAbstractButton {
    Q_OBJECT
  public:
    GlassPillButton(const QString& title, const QString& systemImage, bool showsChevron,
                    std::function<void()> action, QWidget* parent = nullptr);

    bool showsChevron() const { return showsChevron_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QString systemImage_;
    bool showsChevron_;
};

// A pill that opens a pull-down menu, always with its chevron. Under static rendering it is the
// bare face and opens nothing.
class GlassPillMenu : public GlassPillButton {
    Q_OBJECT
  public:
    GlassPillMenu(const QString& title, const QString& systemImage, const QString& label,
                  const std::function<void(QMenu*)>& items, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    bool opensMenu() const;

  private:
    void open();

    QMenu* menu_;
};

// A glass capsule holding icon, title and the kit's switch; only the switch flips the value.
class GlassSwitchPill : public QWidget {
    Q_OBJECT
  public:
    GlassSwitchPill(const QString& title, const QString& systemImage, bool isOn,
                    QWidget* parent = nullptr);

    AppSwitch* switchControl() const { return switch_; }

  signals:
    void toggled(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppSwitch* switch_;
};

}  // namespace tovra::ui
