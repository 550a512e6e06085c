#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/tokens/AppPalette.h"

class QAbstractButton;

namespace tovra::ui {

// A small tinted card in the sidebar about a condition of the whole app, with an optional
// action link (shown only when both its title and its action are given).
class SidebarNotice : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { warning, info };
    struct Look {
        QString symbol;
        ColorPair symbolColor;
        ColorPair background;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(Kind kind);

    SidebarNotice(const QString& title, const std::optional<QString>& message, Kind kind,
                  const std::optional<QString>& actionTitle, std::function<void()> action,
                  QWidget* parent = nullptr);

    QAbstractButton* actionLink() const { return link_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    QAbstractButton* link_ = nullptr;
};

}  // namespace tovra::ui
