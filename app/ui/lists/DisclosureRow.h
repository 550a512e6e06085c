#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

namespace tovra::ui {

class DisclosureHeader;

// A clickable header row (leading view, title, optional subtitle, trailing view, chevron) that
// shows a detail view under it while expanded. The caller owns the expanded flag: a click runs
// the action, and the caller passes the new flag back.
class DisclosureRow : public QWidget {
    Q_OBJECT
  public:
    DisclosureRow(const QString& title, std::optional<QString> subtitle, bool expanded,
                  std::function<void()> action, QWidget* leading, QWidget* trailing,
                  QWidget* detail, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }
    QAbstractButton* header() const;
    QWidget* detail() const { return detail_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool expanded_;
    DisclosureHeader* header_;
    QWidget* detailBox_;
    QWidget* detail_;
};

}  // namespace tovra::ui
