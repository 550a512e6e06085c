#pragma once

// The wide panel at the top of the health overview: the score ring on the left, and on the right
// a headline that counts what needs attention, the uptime and process count, and one alert row
// per verdict with its fix. Each reading updates it in place: only what differs is redrawn, and a
// row is made anew only when its verdict changes.

#include <QFont>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/kit/features/health/HealthStore.h"
#include "app/ui/charts/MeterLevel.h"

class QVBoxLayout;

namespace tovra::ui {
class AppLabel;
class UsageRing;
}  // namespace tovra::ui

namespace tovra::kit {

// The uptime and process count under the headline. It changes nearly every reading, and a
// wrapping label asks the panel for a new layout with each new text; this line asks only when
// the text's wrapped height or its longest word's width changes.
class VerdictFactsLine : public QWidget {
    Q_OBJECT
  public:
    explicit VerdictFactsLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int widestWord() const;
    QString text_;
    // The last text's measures: a layout asks for them several times per reading.
    struct Measures {
        QString text;
        QFont font;
        int width = -1;
        int height = 0;
        int widest = -1;
        int oneLine = -1;  // the height of one line in this font
    };
    mutable Measures measured_;
};

class VerdictPanel : public QWidget {
    Q_OBJECT
  public:
    // What a fix button can do; the defaults talk to the desktop.
    struct Actions {
        std::function<void()> onClean;  // none: the panel offers no clean
        std::function<void()> openActivityMonitor;
        std::function<void(const QUrl&)> openUrl;
    };
    struct Row {
        QString title;
        std::optional<QString> detail;
        ui::MeterLevel level = ui::MeterLevel::fine;
        std::optional<QString> actionTitle;
        std::function<void()> action;  // empty: no button
    };
    struct Model {
        long long score = 0;
        HealthLevel level = HealthLevel::poor;
        ui::ColorPair ringColor;
        QString caption;
        QString ringLabel;  // for assistive technology
        QString headline;
        std::optional<QString> facts;
        std::vector<Row> rows;
    };

    static Model model(const StatusSnapshot& snapshot, const Actions& actions);
    static QString headline(std::size_t count);
    static std::optional<QString> facts(const StatusSnapshot& snapshot);
    static ui::ColorPair levelColor(HealthLevel level);

    VerdictPanel(const StatusSnapshot& snapshot, std::function<void()> onClean,
                 QWidget* parent = nullptr);
    // A new reading: the ring shows the new score at once; texts and rows change where they differ.
    void setSnapshot(const StatusSnapshot& snapshot);

  private:
    // What a row's widget shows; its action is looked up when pressed.
    struct RowLook {
        QString title;
        std::optional<QString> detail;
        ui::MeterLevel level = ui::MeterLevel::fine;
        std::optional<QString> actionTitle;
        friend bool operator==(const RowLook&, const RowLook&) = default;
    };

    Actions actions_;
    ui::UsageRing* ring_ = nullptr;
    ui::AppLabel* headline_ = nullptr;
    VerdictFactsLine* facts_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<QWidget*> rowViews_;
    std::vector<RowLook> rowLooks_;
    std::vector<std::function<void()>> rowActions_;
    long long shownScore_ = -1;
};

}  // namespace tovra::kit
