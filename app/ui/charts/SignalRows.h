#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/charts/MeterLevel.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/lists/CheckNode.h"

class QHBoxLayout;

namespace tovra::ui {

class AlertRowLine;
class AppLabel;
class MeterBar;

// A list row for how much of something a thing uses: title with status chips, a meter bar under
// it, and fixed-width detail and value columns so stacked rows line up.
class UsageRow : public QWidget {
    Q_OBJECT
  public:
    // The status chip of a list row: each is drawn as a tinted StatusChip, in order.
    // The same chip a check row shows.
    using Chip = CheckNode::Chip;

    UsageRow(const QString& title, std::vector<Chip> chips, std::optional<QString> detail,
             const QString& value, double fraction, MeterLevel level, double valueWidth,
             double detailWidth, QWidget* parent = nullptr);

    // New content in place: each part is redrawn only when it differs.
    void setContent(const QString& title, const std::vector<Chip>& chips,
                    const std::optional<QString>& detail, const QString& value, double fraction,
                    MeterLevel level);
    double fraction() const { return fraction_; }

  private:
    void setChips(const std::vector<Chip>& chips);

    double fraction_;
    std::vector<Chip> chips_;
    MeterLevel level_;
    AppLabel* title_;
    QHBoxLayout* line_;
    std::vector<QWidget*> chipViews_;
    MeterBar* bar_;
    AppLabel* detail_;
    AppLabel* value_;
};

// A finding graded by level: a round badge, a title with an optional detail line and an
// optional action chip.
class AlertRow : public QWidget {
    Q_OBJECT
  public:
    AlertRow(const QString& title, std::optional<QString> detail, MeterLevel level,
             std::optional<QString> actionTitle, std::function<void()> action,
             QWidget* parent = nullptr);

    struct Badge {
        QString symbol;
        ColorPair symbolColor;
        ColorPair circleColor;  // drawn at 18 %
        friend bool operator==(const Badge&, const Badge&) = default;
    };
    static Badge badge(MeterLevel level);
    bool showsDetail() const { return showsDetail_; }
    bool showsAction() const { return showsAction_; }
    // New wording for the same row (a figure in its sentence or detail moved): the texts change
    // in place. False, changing nothing, when the row would gain or lose its detail.
    bool setTexts(const QString& title, const std::optional<QString>& detail);

  private:
    bool showsDetail_ = false;
    bool showsAction_ = false;
    AlertRowLine* title_ = nullptr;
    AlertRowLine* detail_ = nullptr;
    QString actionTitle_;
};

class SignalRowsGallery : public QWidget {
    Q_OBJECT
  public:
    explicit SignalRowsGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
