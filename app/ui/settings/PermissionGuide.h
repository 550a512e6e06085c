#pragma once

#include <QIcon>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

namespace tovra::ui {

// A warning-tinted capsule with a turning loader and a short one-line text.
class WaitingChip : public QWidget {
    Q_OBJECT
  public:
    explicit WaitingChip(const QString& text, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The tile of the permission guide: the app's icon, its name and a hint to drag it. It only
// draws; the caller makes it a drag source. The whole rounded tile is one target.
class GuideDragTile : public QWidget {
    Q_OBJECT
  public:
    GuideDragTile(const QIcon& icon, const QString& title, const QString& hint,
                  QWidget* parent = nullptr);
    // The icon's drawn size for an image of `size` in the 44-point frame (aspect kept).
    static QSizeF iconFit(QSizeF size);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QIcon icon_;
};

// The content of the small guide window shown beside the system settings while the user
// grants a permission: illustration, title, explanation, the tile, and a status row with the
// waiting chip and a button back to the app.
class PermissionGuidePanel : public QWidget {
    Q_OBJECT
  public:
    PermissionGuidePanel(const QString& title, const QString& message,
                         const std::optional<QString>& status, const QString& backTitle,
                         std::function<void()> onBack, QWidget* art, QWidget* tile,
                         QWidget* parent = nullptr);

    QAbstractButton* backButton() const { return back_; }
    WaitingChip* chip() const { return chip_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QAbstractButton* back_;
    WaitingChip* chip_ = nullptr;
};

}  // namespace tovra::ui
