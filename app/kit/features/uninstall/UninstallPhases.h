#pragma once

// The Uninstall screen's views around a run: the orbit of app icons while the apps are listed,
// and the bin throwing the current app's icon while a removal is prepared or runs, with its
// counter, status line and steps. Each is built once per phase and follows the store in place
// (update()), so the pictures keep their motion from one report of the engine to the next.

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/kit/features/uninstall/UninstallStore.h"

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QVBoxLayout;

namespace tovra::ui {
class AppLabel;
class ChaseLoader;
class FittedLine;
class IconOrbit;
class MetricValue;
class StepSegments;
class TrashDrop;
}  // namespace tovra::ui

namespace tovra::kit {

class UninstallLoading final : public QWidget {
    Q_OBJECT
  public:
    explicit UninstallLoading(const UninstallStore& store, QWidget* parent = nullptr);
    void update();
    ui::IconOrbit* orbit() const { return orbit_; }

    // The apps that stand for the list before the engine names any: the first 13 desktop
    // entries of the user's own apps, read once per process.
    static const QStringList& installedApps();

  private:
    const UninstallStore& store_;
    ui::IconOrbit* orbit_;
    ui::MetricValue* count_;
    ui::AppLabel* word_;
    QStringList shown_;
};

class UninstallRemoving final : public QWidget {
    Q_OBJECT
  public:
    explicit UninstallRemoving(const UninstallStore& store, QWidget* parent = nullptr);
    void update();
    ui::TrashDrop* drop() const { return drop_; }
    ui::StepSegments* steps() const { return steps_; }

    // The picture of a step without a known app.
    static QImage placeholderIcon(bool dark);
    ui::FittedLine* statusLine() const { return status_; }
    // The preparing dots at `progress` (0 gone … 1 there): the room they and their gap take
    // in the status row, and their opacity.
    struct DotsFrame {
        int room = 0;
        qreal opacity = 0;
        friend bool operator==(const DotsFrame&, const DotsFrame&) = default;
    };
    static DotsFrame dotsFrameAt(qreal progress);
    qreal dotsProgress() const { return dotsProgress_; }
    QVariantAnimation* dotsMotion() const { return dotsMotion_; }

  private:
    const UninstallStore& store_;
    QVBoxLayout* dropSlot_;
    ui::TrashDrop* drop_ = nullptr;
    std::optional<QString> dropPath_;
    ui::AppLabel* counter_;
    void applyDots(qreal progress);

    QWidget* dots_;
    ui::ChaseLoader* chase_;
    QGraphicsOpacityEffect* dotsFade_;
    QVariantAnimation* dotsMotion_;
    qreal dotsProgress_ = 0;
    std::optional<bool> dotsShown_;
    ui::FittedLine* status_;
    ui::AppLabel* line_;
    ui::StepSegments* steps_;
};

}  // namespace tovra::kit
