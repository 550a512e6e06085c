#pragma once

// The Updates screen as the root view sees it: one store per window over the engine's updates
// command, a fresh view each time the screen is shown.

#include <QSettings>
#include <memory>

#include "app/kit/features/updates/UpdatesStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class UpdatesFeature final : public ScreenFeature {
  public:
    UpdatesFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    UpdatesStore& store() { return *store_; }

  private:
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<UpdatesStore> store_;
};

}  // namespace tovra::kit
