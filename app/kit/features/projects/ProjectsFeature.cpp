/*
 * Ties the projects store to the shell: make() builds the feature from a context, and the one
 * store it creates serves each view made later and takes over scan results through adopt().
 */
#include "app/kit/features/projects/ProjectsFeature.h"

#include <QDir>
#include <QFile>

#include "app/kit/features/projects/ProjectsView.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"
#include "platform/Paths.h"

namespace tovra::kit {

namespace {

// The list file where the engine reads it (its folder follows XDG_DATA_HOME when that is set).
QString projectsListFile() {
    return QFile::decodeName((platform::appSupportDir() / "purge-paths.list").c_str());
}

}  // namespace

// The store keeps using *defaults_, so defaults_ must stay declared before store_: it is then
// built first and destroyed last.
ProjectsFeature::ProjectsFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults)
    : defaults_(std::move(defaults)),
      store_(std::make_unique<ProjectsStore>(
          *context.engine, context.plansDirectory, projectsListFile(), QDir::homePath(),
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()),
          *defaults_)) {}

// Gives null without an engine, because the constructor dereferences it unchecked.
std::unique_ptr<ScreenFeature> ProjectsFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<ProjectsFeature>(context, AppPreferences::defaults());
}

QWidget* ProjectsFeature::makeView(const ShellActions&) {
    return new ProjectsView(*store_);
}

void ProjectsFeature::adopt(const ScanResult& result) {
    store_->adopt(std::vector<EngineEvent>(result.events.begin(), result.events.end()),
                  result.planFile, result.scannedAt);
}

}  // namespace tovra::kit
