#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/ui/tokens/AppPalette.h"

class QAbstractButton;

namespace tovra::ui {

// The value line of a result card: a ready-made text wins; else the size when it is known and
// present, else the unknown text (tertiary only when the size is not known).
struct ResultCardValue {
    QString text;
    ColorPair color;
    friend bool operator==(const ResultCardValue&, const ResultCardValue&) = default;
};
ResultCardValue resultCardValue(const std::optional<QString>& valueText,
                                std::optional<std::int64_t> bytes, bool sizeKnown,
                                const QString& unknownText);

// A glass card summing up one result. With an action the whole card is clickable and the link
// (when it has a title) runs the same action.
class ResultCard : public QWidget {
    Q_OBJECT
  public:
    ResultCard(const QString& title, const QString& systemImage, std::optional<std::int64_t> bytes,
               bool sizeKnown, const std::optional<QString>& valueText, const QString& detail,
               const QString& unknownText, const std::optional<QString>& actionTitle,
               std::function<void()> action, QWidget* parent = nullptr);

    QAbstractButton* link() const { return link_; }
    const ResultCardValue& value() const { return value_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    ResultCardValue value_;
    std::function<void()> action_;
    QAbstractButton* link_ = nullptr;
    bool pressed_ = false;
};

}  // namespace tovra::ui
