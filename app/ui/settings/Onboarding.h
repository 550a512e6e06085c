#pragma once

#include <QAbstractButton>
#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/data/ValueBinding.h"
#include "app/ui/tokens/AppPalette.h"

class QLabel;
class QVBoxLayout;

namespace tovra::ui {

class AnimatedValue;
class AppLabel;
class StaleFadeIn;

// How far the user has come through the first-run pages: one capsule per page, the current one
// wide, those taken in the confirm colour, those to come as hairlines. Decorative.
class StepDots : public QWidget {
    Q_OBJECT
  public:
    struct Dot {
        qreal width = 18;
        ColorPair color;
        friend bool operator==(const Dot&, const Dot&) = default;
    };
    static int dotCount(int count) { return count >= 2 ? count : 1; }
    static Dot dot(int index, int step);

    StepDots(int step, int count, QWidget* parent = nullptr);
    // Slides the highlight along on the standard curve.
    void setStep(int step);
    int step() const { return step_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int step_;
    int from_;
    int count_;
    AnimatedValue* progress_;
};

// The frame of a first-run page: the illustration on the left, title, message and content on
// the right, and a bar below with a leading slot, a trailing slot and the step dots centred.
class OnboardingStep : public QWidget {
    Q_OBJECT
  public:
    OnboardingStep(const QString& title, const QString& message, int step, int count, QWidget* art,
                   QWidget* content, QWidget* leading, QWidget* trailing,
                   QWidget* parent = nullptr);

    // Another page of the flow. A new step replaces the text column, which fades in from 8
    // points lower (fade only under Reduce Motion); the same step updates it in place.
    void setPage(const QString& title, const QString& message, int step, QWidget* content);
    StepDots* dots() const { return dots_; }
    StaleFadeIn* textColumn() const { return textColumn_; }
    int step() const { return step_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StaleFadeIn* makeTextColumn(const QString& title, const QString& message, QWidget* content);

    QVBoxLayout* textSlot_;
    StaleFadeIn* textColumn_ = nullptr;
    AppLabel* title_ = nullptr;
    AppLabel* message_ = nullptr;
    QVBoxLayout* contentSlot_ = nullptr;
    StepDots* dots_;
    int step_;
};

// One run of the agreement sentence: plain text, or a link to open.
struct AgreeRun {
    QString text;
    std::optional<QUrl> link;
    friend bool operator==(const AgreeRun&, const AgreeRun&) = default;
};
// The sentence as escaped rich text: only the links are markup, never the texts.
QString agreeRowHtml(const QList<AgreeRun>& runs, const QColor& linkColor);

// The square checkbox of the agreement row.
class AgreeBox : public QAbstractButton {
    Q_OBJECT
  public:
    AgreeBox(ValueBinding<bool> isOn, const QString& label, QWidget* parent = nullptr);
    void refresh(bool animated);
    bool isOn() const { return isOn_.get(); }
    qreal checkOpacity() const;
    QSize sizeHint() const override { return {18, 18}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ValueBinding<bool> isOn_;
    AnimatedValue* fill_;
};

// The row with which the user agrees to the terms: a square checkbox and a sentence with
// links. Clicking the sentence does not tick the box; a link opens its address.
class AgreeRow : public QWidget {
    Q_OBJECT
  public:
    AgreeRow(ValueBinding<bool> isOn, const QList<AgreeRun>& text, const QString& label,
             QWidget* parent = nullptr);
    AgreeBox* box() const { return box_; }
    QLabel* sentence() const { return sentence_; }
    // Re-reads the binding after the caller changed it (no animation).
    void refresh();
    // Where a clicked link goes; the desktop's handler unless replaced.
    void setLinkHandler(std::function<void(const QUrl&)> handler) {
        linkHandler_ = std::move(handler);
    }

  protected:
    bool event(QEvent* event) override;

  private:
    AgreeBox* box_;
    QLabel* sentence_;
    std::function<void(const QUrl&)> linkHandler_;
};

}  // namespace tovra::ui
