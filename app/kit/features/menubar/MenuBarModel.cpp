#include "app/kit/features/menubar/MenuBarModel.h"

#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

MenuBarModel::MenuBarModel(std::unique_ptr<QSettings> defaults, const Clock& clock, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      clock_(clock),
      summaryObserver_(
          new DistributedNotification(QString::fromLatin1(MenuSummary::changed), this)) {
    readSummary();
    connect(summaryObserver_, &DistributedNotification::received, this, &MenuBarModel::readSummary);
}

MenuBarModel::~MenuBarModel() = default;

bool MenuBarModel::isListening() const {
    return summaryObserver_->isListening();
}

void MenuBarModel::readSummary() {
    if (!defaults_)
        return;
    // The app wrote the file from its own process; take what is on disk now.
    defaults_->sync();
    set(lastScan_, MenuSummary::lastScan(*defaults_));
    set(lastClean_, MenuSummary::lastClean(*defaults_));
    set(updatesCount_, MenuSummary::updatesCount(*defaults_, clock_.now()));
    if (takeChanges())
        emit changed();
}

}  // namespace tovra::kit
