#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <limits>

class QMenu;

namespace tovra::ui {

class SurfaceBox;

// The capsule's width: its content's width without a limit, else the offered width less the
// 24-point side margins, capped at `maxWidth`.
qreal actionBarWidth(qreal contentWidth, qreal maxWidth, qreal offeredWidth);

// The floating capsule at the foot of a stage: a one-line summary (or a loader) on the leading
// side and the buttons, at the bar size, on the trailing side. It spans the width offered and
// centres the capsule, 16 above the bottom edge.
class BottomActionBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr qreal unlimited = std::numeric_limits<qreal>::infinity();

    // `hugsContent` is accepted for callers and changes nothing: `maxWidth` alone governs.
    BottomActionBar(qreal maxWidth, bool hugsContent, QWidget* leading,
                    const QList<QWidget*>& trailing, QWidget* parent = nullptr);

    QWidget* capsule() const;
    // Rises and fades in (the reduced fade under Reduce Motion, nothing under static
    // rendering); removing the bar needs no animation.
    void appear();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void placeCapsule(qreal rise = 0, qreal scale = 1);

    qreal maxWidth_;
    SurfaceBox* capsule_;
    qreal rise_ = 0;
    qreal scale_ = 1;
    QImage shadow_;
    // The shadow faded over the bottom margin, for the capsule's place and the bar's height.
    QImage faded_;
    QRect fadedFor_;
    int fadedHeight_ = -1;
};

// The detail text of a summary: every non-empty part preceded by " · ".
QString actionBarDetailText(const QStringList& details);

// The standard leading content: the count in bold, then the dot-separated details, one line.
class ActionBarSummary : public QWidget {
    Q_OBJECT
  public:
    ActionBarSummary(const QString& count, const QStringList& details, QWidget* parent = nullptr);

    // New details in place; redrawn only when they differ.
    void setDetails(const QStringList& details);
    // Details that move every second (a score) keep the room of the widest shown so far, so the
    // bar does not resize and relayout each time they narrow and widen again.
    void setHoldsWidest(bool on);
    const QString& count() const { return count_; }
    const QStringList& details() const { return details_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal naturalWidth() const;

    QString count_;
    QStringList details_;
    bool holdsWidest_ = false;
    int widest_ = 0;
};

// A round ellipsis button that opens a menu of further actions; the label is only a tooltip
// and the accessible name.
class ActionBarMenu : public QAbstractButton {
    Q_OBJECT
  public:
    ActionBarMenu(const QString& label, const std::function<void(QMenu*)>& items,
                  QWidget* parent = nullptr);
    QMenu* menu() const { return menu_; }
    QSize sizeHint() const override { return {44, 44}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QMenu* menu_;
};

}  // namespace tovra::ui
