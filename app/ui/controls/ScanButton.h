#pragma once

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace tovra::ui {

class AnimatedValue;

// The large round start button: a filled circle with a title while idle; while scanning an
// empty circle with a progress ring (a growing arc, or a quarter arc turning once per 1.2 s).
class ScanButton : public QAbstractButton {
    Q_OBJECT
  public:
    ScanButton(const QString& title, bool isScanning, std::optional<double> progress, qreal size,
               std::function<void()> action, QWidget* parent = nullptr);
    ~ScanButton() override;

    void setScanning(bool scanning, std::optional<double> progress);
    bool isScanning() const { return scanning_; }

    // The arc's end: a quarter for an unknown fraction, else the fraction held to 0.02 … 1.
    static double arcEnd(std::optional<double> progress);
    // Whether the quarter arc turns (unknown fraction, scanning, motion allowed).
    static bool spins(bool scanning, std::optional<double> progress, bool reduceMotion);
    static qreal titlePointSize(qreal size) { return size * 0.14; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;

  private:
    void updateClock();

    bool scanning_;
    std::optional<double> progress_;
    qreal size_;
    AnimatedValue* arc_;
    AnimatedValue* scanMix_;
};

}  // namespace tovra::ui
