#pragma once

// The Projects screen as the root view sees it: one store per window over the engine's purge
// command and the scan folder list the engine reads, a fresh view each time the screen is
// shown, and Smart Scan's projects part taken over on a hand-off.

#include <QSettings>
#include <memory>

#include "app/kit/features/projects/ProjectsStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class ProjectsFeature final : public ScreenFeature {
  public:
    ProjectsFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void adopt(const ScanResult& result) override;
    ProjectsStore& store() { return *store_; }

  private:
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<ProjectsStore> store_;
};

}  // namespace tovra::kit
