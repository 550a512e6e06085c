#include "app/kit/features/menubar/MenuBarModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineError.h"
#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/kit/shared/L.h"
#include "app/kit/sources/SnapshotFeed.h"
#include "app/kit/sources/SnapshotSources.h"
#include "platform/Paths.h"

namespace tovra::kit {
namespace {

const char* const choiceKey = "menuBarText";

class QtSampleTimer final : public SampleTimer {
  public:
    QtSampleTimer() {
        timer_.setSingleShot(true);
        // Minute pauses need no precision; a coarse timer lets the system batch wake-ups.
        timer_.setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_)
                fire_();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.start(delay);
    }
    void stop() override {
        timer_.stop();
        fire_ = nullptr;
    }

  private:
    QTimer timer_;
    std::function<void()> fire_;
};

}  // namespace

MenuBarModel::MenuBarModel(std::unique_ptr<QSettings> defaults, const Clock& clock,
                           std::shared_ptr<StatusSource> source, std::chrono::milliseconds period,
                           std::unique_ptr<SampleTimer> timer, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      clock_(clock),
      source_(std::move(source)),
      period_(period),
      timer_(timer ? std::move(timer) : std::make_unique<QtSampleTimer>()),
      summaryObserver_(
          new DistributedNotification(QString::fromLatin1(MenuSummary::changed), this)),
      choiceObserver_(
          new DistributedNotification(QString::fromLatin1(MenuBarTextPreference::changed), this)) {
    if (defaults_)
        choice_ =
            menuBarTextFromRaw(defaults_->value(choiceKey).toString()).value_or(MenuBarText::none);
    restartSampling();
    readSummary();
    takeChanges();  // nobody watches yet
    connect(summaryObserver_, &DistributedNotification::received, this, &MenuBarModel::readSummary);
    connect(choiceObserver_, &DistributedNotification::received, this, &MenuBarModel::readChoice);
}

MenuBarModel::~MenuBarModel() {
    timer_->stop();
}

bool MenuBarModel::isListening() const {
    return summaryObserver_->isListening() && choiceObserver_->isListening();
}

void MenuBarModel::setChoice(MenuBarText choice) {
    set(choice_, choice);
    if (defaults_) {
        // A choice the disk does not take still shows for this run, and says it is not kept.
        set(saveFailure_, AppPreferences::store(
                              *defaults_, {{QString::fromLatin1(choiceKey), rawValue(choice)}}));
    }
    restartSampling();
    notify();
}

void MenuBarModel::setFreeSpace(MenuBarReading::FreeSpaceReader reader) {
    freeSpace_ = std::move(reader);
    showLast();
    notify();
}

void MenuBarModel::readChoice() {
    if (!defaults_)
        return;
    // The app wrote the file from its own process; take what is on disk now.
    defaults_->sync();
    const MenuBarText stored =
        menuBarTextFromRaw(defaults_->value(choiceKey).toString()).value_or(MenuBarText::none);
    if (stored != choice_)
        setChoice(stored);
}

void MenuBarModel::restartSampling() {
    ++loop_;
    timer_->stop();
    if (!source_)
        set(failure_, L::text(QStringLiteral("smart.engineMissing")));
    showLast();
    if (choice_ == MenuBarText::none || !source_)
        return;
    takeSample(loop_);
}

void MenuBarModel::takeSample(unsigned loop) {
    QPointer<MenuBarModel> self(this);
    // Once a minute for as long as the agent lives: the tool collects the chosen figure alone,
    // not the processes, Trash, devices and sensors a whole snapshot would cost.
    const std::optional<StatusReading> reading = MenuBarReading::needs(choice_);
    // sample() waits for the status tool; it runs on a thread of its own and reports back here.
    DetachedWork::start([self, loop, reading, source = source_] {
        auto result = source->sample(reading);
        std::optional<StatusSnapshot> snapshot;
        QString error;
        if (result)
            snapshot = std::move(*result);
        else
            error = staleFeedMessage(result.error());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, loop, reading, snapshot = std::move(snapshot), error] {
                if (self)
                    self->sampled(loop, reading, snapshot, error);
            },
            Qt::QueuedConnection);
    });
}

void MenuBarModel::sampled(unsigned loop, std::optional<StatusReading> reading,
                           std::optional<StatusSnapshot> snapshot, const QString& error) {
    // A sample of a loop already replaced still counts once; only the current loop goes on. One
    // taken for another choice holds only that choice's figure, nothing the reading shown now is
    // read from: it would blank it.
    if (snapshot) {
        if (reading == MenuBarReading::needs(choice_))
            update(*snapshot);
    } else if (loop == loop_) {
        set(failure_, error);
        showLast();
        notify();
    }
    if (loop != loop_ || choice_ == MenuBarText::none)
        return;
    timer_->start(period_, [this, loop] {
        if (loop == loop_)
            takeSample(loop);
    });
}

void MenuBarModel::update(const StatusSnapshot& snapshot) {
    if (choice_ == MenuBarText::temperature && !snapshot.sensorsDetail)
        return;
    last_ = snapshot;
    if (source_)
        set(failure_, std::nullopt);
    showLast();
    notify();
}

void MenuBarModel::showLast() {
    // A reading that can no longer be refreshed is not shown as if it were live.
    if (choice_ != MenuBarText::none && failure_)
        set(text_, QStringLiteral("\u2014"));
    else
        set(text_, MenuBarReading::text(choice_, last_, freeSpace_));
}

void MenuBarModel::readSummary() {
    std::optional<MenuSummary::Entry> clean;
    if (defaults_) {
        defaults_->sync();
        set(lastScan_, MenuSummary::lastScan(*defaults_));
        clean = MenuSummary::lastClean(*defaults_);
        set(updatesCount_, MenuSummary::updatesCount(*defaults_, clock_.now()));
    }
    // A clean from the terminal is only in the engine's record.
    if (const auto engine = records_.lastClean ? records_.lastClean() : std::nullopt;
        engine && (!clean || engine->at > clean->at))
        clean = engine;
    set(lastClean_, clean);
    if (const auto removal = records_.lastRemoval ? records_.lastRemoval() : std::nullopt;
        removal && (!lastRemoval_ || *removal > *lastRemoval_))
        set(lastRemoval_, removal);
    notify();
}

std::optional<MenuSummary::Entry> MenuBarModel::couldGo() const {
    if (!lastScan_)
        return std::nullopt;
    if ((lastClean_ && lastClean_->at >= lastScan_->at) ||
        (lastRemoval_ && *lastRemoval_ >= lastScan_->at))
        return std::nullopt;
    return lastScan_;
}

void MenuBarModel::setEngineRecords(EngineRecords records) {
    records_ = std::move(records);
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        const auto changed = [this] {
            watchRecords();
            readSummary();
        };
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    }
    watchRecords();
    readSummary();
}

void MenuBarModel::watchRecords() {
    // The files and their folders: a record is replaced by a rename, which ends a file's watch,
    // and a file that is not there yet can only be seen appearing in its folder.
    QStringList paths;
    for (const QString& file : records_.watched) {
        if (QFileInfo::exists(file))
            paths << file;
        // The nearest folder there is: the engine makes the missing ones as it first writes.
        QString folder = QFileInfo(file).absolutePath();
        while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).path())
            folder = QFileInfo(folder).path();
        if (QFileInfo(folder).isDir())
            paths << folder;
    }
    paths.removeDuplicates();
    QStringList missing;
    const QStringList present = watcher_->files() + watcher_->directories();
    for (const QString& p : paths)
        if (!present.contains(p))
            missing << p;
    if (!missing.isEmpty())
        watcher_->addPaths(missing);
}

EngineRecords EngineRecords::files() {
    const QString clean = QString::fromStdString(platform::lastCleanFile().string());
    const QString removed = QString::fromStdString(platform::removedPathsFile().string());
    EngineRecords r;
    r.lastClean = [clean]() -> std::optional<MenuSummary::Entry> {
        if (const auto record = EngineDiskSpace::readLastClean(clean))
            return MenuSummary::Entry{record->at, record->bytes};
        return std::nullopt;
    };
    r.lastRemoval = [removed]() -> std::optional<QDateTime> {
        const QFileInfo info(removed);
        if (!info.exists() || info.size() == 0)
            return std::nullopt;
        return info.lastModified();
    };
    r.watched = {clean, removed};
    return r;
}

void MenuBarModel::notify() {
    if (takeChanges())
        emit changed();
}

}  // namespace tovra::kit
