#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// What stands in the way of a screen's results: a failed run, a missing permission, a note, or
// an item that cannot be changed.
class StateCard : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { error, permission, info, locked };

    struct Look {
        QString symbol;
        ColorPair symbolColor;
        ColorPair borderColor;
        qreal borderWidth = 1;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(Kind kind);

    struct Action {
        QUuid id = QUuid::createUuid();  // two actions with one title are still two buttons
        QString title;
        bool isPrimary = false;
        std::function<void()> perform;
        Action(QString title, bool isPrimary, std::function<void()> perform)
            : title(std::move(title)), isPrimary(isPrimary), perform(std::move(perform)) {}
    };
    // Only a locked card's primary action is a confirm button; every other action is secondary.
    static bool confirms(Kind kind, bool isPrimary) { return kind == Kind::locked && isPrimary; }

    StateCard(Kind kind, const QString& title, const std::optional<QString>& message,
              QList<Action> actions, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    const QList<QWidget*>& buttons() const { return buttons_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    QList<QWidget*> buttons_;
};

// A card in the middle of a pane (a little above it, `lift` points), at most `maxWidth` wide and
// as tall as its wrapped message needs at the width it takes.
QWidget* centredCard(QWidget* card, int maxWidth = 460, int lift = 80);

}  // namespace tovra::ui
