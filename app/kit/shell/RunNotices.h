#pragma once

// The small notices at the end of a run: the one-line done banner that hides itself, the
// warning for a run that stopped part-way, and the standard loading view.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "app/ui/feedback/LoadingView.h"

class QTimer;
class QWidget;

namespace tovra::ui {
class AnimatedValue;
}

namespace tovra::kit {

// A success banner laid over the bottom of `host` after a clean run. The screen reports its done
// state with setDone(); only a change to done, of a run that left nothing to report, raises
// the banner (a screen that opens already done shows none), and it hides itself 5 seconds later.
class DoneNotice : public QObject {
    Q_OBJECT
  public:
    static constexpr int kHideMs = 5000;
    static constexpr int kMaxWidth = 520;
    static constexpr int kBottomGap = 12;

    DoneNotice(QWidget* host, bool isDone);

    // The banner's look at `shown` (0 hidden … 1 in place): it fades in while rising from the
    // bottom edge by `travel` points; under Reduce Motion it only fades.
    struct Frame {
        qreal opacity = 1;
        qreal offsetY = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    static Frame frame(qreal shown, bool reduceMotion, qreal travel);
    // Where a banner of `size` lies in a host of `host` size at `shown`: centred, kBottomGap
    // above `floor` (the host's bottom edge, or the top of the bar laid along it). From the
    // edge it rises the whole way; over a bar only through its gap, so that no frame of its
    // way in or out is drawn across the bar.
    static QRect placement(QSize host, int floor, QSize size, qreal shown, bool reduceMotion);

    // `line` gives the banner's text and `dismiss` leaves the screen's done state; both are
    // called only when the banner is raised.
    void setDone(bool isDone, bool clean, const std::function<QString()>& line,
                 const std::function<void()>& dismiss);

    // A bar laid along the host's bottom edge (a screen's footer): the banner rises above it
    // instead of covering its buttons, and follows it as it grows or goes.
    void keepAbove(QWidget* bar);
    // A line of the screen's own laid just above the bar (a footnote): the banner rises above
    // it too rather than be drawn over its words, and follows it.
    void keepClearOf(QWidget* text);

    const std::optional<QString>& notice() const { return notice_; }
    QWidget* box() const { return box_; }
    QTimer* hideTimer() const { return hideTimer_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    void hideNotice();
    void applyFrame();

    QWidget* host_;
    QPointer<QWidget> bar_;
    QPointer<QWidget> text_;
    bool isDone_;
    std::optional<QString> notice_;
    QPointer<QWidget> box_;
    QTimer* hideTimer_;
    ui::AnimatedValue* shown_;
};

// A warning line: what was done, then why the run stopped ("expired" results, or the engine).
QString stoppedPartwayText(const QString& doneLine, const QString& reason);
QWidget* stoppedPartwayNotice(const QString& doneLine, const QString& reason,
                              QWidget* parent = nullptr);

// The standard loading view with the label shown as given.
QWidget* tovraLoader(const QString& label, ui::LoadingView::Size size, QWidget* parent = nullptr);

}  // namespace tovra::kit
