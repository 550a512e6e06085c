#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace tovra::ui {

class AppLabel;

// A thin band of coloured dashes that glides sideways while work runs; still otherwise, under
// Reduce Motion and under static rendering. Decorative.
class LoadingTrack : public QWidget {
    Q_OBJECT
  public:
    struct Dash {
        qreal x = 0;
        int color = 0;  // index into the four accent colours
        friend bool operator==(const Dash&, const Dash&) = default;
    };
    // The glide at a clock reading: one colour cycle (104 points) every 0.6 s.
    static qreal shift(double referenceSeconds);
    // The dashes that start before the trailing end of a track `width` wide.
    static std::vector<Dash> dashes(qreal width, qreal shift);

    explicit LoadingTrack(bool running, QWidget* parent = nullptr);
    ~LoadingTrack() override;

    void setRunning(bool running);
    bool isLive() const;
    QSize sizeHint() const override { return {180, 4}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void resubscribe();
    bool running_;
};

// The large loading indicator: an animated mark, optionally the track under it, and a
// one-line label that is also what assistive technologies read.
class LoadingView : public QWidget {
    Q_OBJECT
  public:
    enum class Size { regular, small };
    struct Metrics {
        qreal markWidth = 0;
        qreal cometSize = 0;
        qreal spacing = 0;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };
    static Metrics metrics(Size size);

    using MarkBuilder = std::function<QWidget*(bool running)>;

    // A custom mark, always with the track under it.
    LoadingView(const QString& label, Size size, MarkBuilder mark, QWidget* parent = nullptr);
    // The comet mark, without a track.
    LoadingView(const QString& label, Size size, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    LoadingTrack* track() const { return track_; }
    QWidget* mark() const { return mark_; }
    AppLabel* label() const { return label_; }

  private:
    void build(const QString& label, const MarkBuilder& mark, bool showsTrack);

    Size size_;
    QWidget* mark_ = nullptr;
    LoadingTrack* track_ = nullptr;
    AppLabel* label_ = nullptr;
};

}  // namespace tovra::ui
