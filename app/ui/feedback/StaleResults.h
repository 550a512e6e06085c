#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/layout/SymbolDisc.h"
#include "app/ui/motion/AppMotion.h"

class QGridLayout;
class QVariantAnimation;

namespace tovra::ui {

class AppLabel;

// A view that fades in each time it is shown, starting `rise` points off its place (negative:
// above): eased over 0.3 s, the reduced fade without the offset under Reduce Motion, at once
// under static rendering. The content is its one child.
class StaleFadeIn : public QWidget {
    Q_OBJECT
  public:
    struct Frame {
        qreal opacity = 1;
        qreal offset = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    static Frame frame(bool shown, bool staticRendering, bool reduceMotion, qreal rise);

    // `animation` replaces the 0.3 s ease-out (the reduced fade still wins under Reduce Motion).
    explicit StaleFadeIn(qreal rise, QWidget* parent = nullptr,
                         std::optional<AppAnimation> animation = std::nullopt);
    QWidget* content() const { return content_; }
    bool isShown() const { return shown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place(qreal offset);

    qreal rise_;
    std::optional<AppAnimation> animation_;
    QWidget* content_;
    bool shown_ = false;
    QVariantAnimation* fade_;
};

// Whether the banner's wide arrangement (mark, text, a 12-point minimum gap, button in one row)
// fits the width inside its padding; otherwise the button goes under the text.
bool staleBannerIsWide(qreal textWidth, qreal buttonWidth, qreal available);

// A glass banner above out-of-date results: clock mark, title, optional message and one
// confirming button (typically a new scan).
class StaleResultsBanner : public StaleFadeIn {
    Q_OBJECT
  public:
    StaleResultsBanner(const QString& title, const std::optional<QString>& message,
                       const QString& actionTitle, const QString& systemImage,
                       std::function<void()> action, QWidget* parent = nullptr);
    bool isWide() const { return wide_; }
    QWidget* button() const { return button_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange(bool wide);
    bool wideAt(int width) const;

    QGridLayout* grid_;
    QWidget* mark_;
    QWidget* copy_;
    QWidget* button_;
    bool wide_ = true;
};

// The still clock in a tinted ring that the stale state shows by default. Decorative.
class StaleClockMark : public SymbolDisc {
    Q_OBJECT
  public:
    explicit StaleClockMark(QWidget* parent = nullptr);
};

// A full-stage state in place of out-of-date results: mark, title, message, large button.
class StaleState : public StaleFadeIn {
    Q_OBJECT
  public:
    StaleState(const QString& title, const std::optional<QString>& message,
               const QString& actionTitle, std::function<void()> action, QWidget* mark = nullptr,
               QWidget* parent = nullptr);
};

// appStale: dims a view to 42 % and switches its controls off while `stale`; eased over 0.25 s
// (the reduced fade under Reduce Motion). The dim is the view's graphics effect.
void setStale(QWidget* widget, bool stale);
bool isStale(const QWidget* widget);

}  // namespace tovra::ui
