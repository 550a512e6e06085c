#pragma once

// How old results are, in words, and the banner over results that have grown old.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QDateTime;
class QTimer;

namespace tovra::kit {

class Clock;

namespace StaleCopy {

// "5 minutes ago": whole minutes in the largest unit that fits (minutes, hours, days, weeks,
// months of 30 days, years of 365 days), counted down, never rounded up; "1 minute ago" under
// a minute.
QString ago(double seconds);
// `text` unchanged without an age, else "stale.subtitle" with the text and the age phrase.
QString subtitle(const QString& text, std::optional<double> age);
// Seconds from `madeAt` to the clock's now; none when there is no time.
std::optional<double> ageOf(const std::optional<QDateTime>& madeAt, const Clock& clock);

}  // namespace StaleCopy

// A column of the stale banner (title from the age, a rescan action also on Ctrl+R) and the
// results below it, dimmed. The banner's age is re-read every 30 seconds while shown.
class StaleResultsStack : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRedrawMs = 30'000;
    // A missing age reads as 15 minutes.
    static constexpr double kMissingAge = 900;

    StaleResultsStack(std::function<std::optional<double>()> age,
                      const std::optional<QString>& message, const QString& actionTitle,
                      std::function<void()> action, QWidget* content, QWidget* parent = nullptr);

    QString bannerTitle() const;
    QWidget* banner() const { return banner_; }
    QTimer* redrawTimer() const { return timer_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuildBanner();

    std::function<std::optional<double>()> age_;
    std::optional<QString> message_;
    QString actionTitle_;
    std::function<void()> action_;
    QWidget* banner_ = nullptr;
    QString title_;
    QTimer* timer_;
};

}  // namespace tovra::kit
