#pragma once

// The time source stores read, injected so that tests move time by hand.

#include <QDateTime>
#include <QTimeZone>

namespace tovra::kit {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    static SystemClock& shared() {
        static SystemClock clock;
        return clock;
    }
};

// A clock that stands still until a test moves it.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000,
                                                                       QTimeZone::utc()))
        : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    void set(QDateTime t) { now_ = std::move(t); }
    void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

  private:
    QDateTime now_;
};

}  // namespace tovra::kit
