#pragma once

#include <QList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace tovra::ui {

class AppLabel;

// Where the text column and the actions of a title row sit vertically, from their heights and
// first baselines (distances from their tops); neither starts above 0.
struct TitleRowOffsets {
    qreal textTop = 0;
    qreal actionsTop = 0;
    friend bool operator==(const TitleRowOffsets&, const TitleRowOffsets&) = default;
};
TitleRowOffsets baselineOffsets(qreal titleBaseline, qreal actionsBaseline);

// A title with an optional subtitle under it on the leading side and a row of actions, 8 apart,
// on the trailing side. The stage header centres the two sides on each other; the screen header
// lines up the title's baseline with the actions' first baseline.
class TitleRow : public QWidget {
    Q_OBJECT
  public:
    enum class Alignment { centre, firstBaseline };

    TitleRow(const QString& title, const QFont& titleFont, const std::optional<QString>& subtitle,
             const QList<QWidget*>& actions, Alignment alignment, QWidget* parent = nullptr);

    // A new subtitle text is a new line: it fades in when `animated`; the old one goes at once.
    void setSubtitle(const std::optional<QString>& subtitle, bool animated);
    AppLabel* titleLabel() const { return title_; }
    AppLabel* subtitleLabel() const { return subtitle_; }
    QWidget* actions() const { return actions_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void align();

    Alignment alignment_;
    QVBoxLayout* text_;
    AppLabel* title_;
    AppLabel* subtitle_ = nullptr;
    QWidget* textColumn_ = nullptr;
    QWidget* actions_ = nullptr;
};

}  // namespace tovra::ui
