#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

#include "app/ui/lists/CheckNode.h"

namespace tovra::ui {

// The side pane that shows one item: icon, name, a few lines of facts, a free content area and
// a row of buttons for the same actions its rows offer in their menus.
class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    PreviewPane(const QString& name, const QStringList& meta,
                std::vector<CheckNodeMenuAction> actions, QWidget* icon, QWidget* content,
                QWidget* parent = nullptr);

    const std::vector<QWidget*>& buttons() const { return buttons_; }
    QWidget* iconFrame() const { return iconFrame_; }
    QWidget* nameLabel() const { return name_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<CheckNodeMenuAction> actions_;
    std::vector<QWidget*> buttons_;
    QWidget* iconFrame_;
    QWidget* name_;
};

}  // namespace tovra::ui
