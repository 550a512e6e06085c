#pragma once

// The disk explorer as the root view sees it: built once per window with the engine; it keeps
// the store (the overview, the browsed folder, the ticks and a Trash run under way) and makes a
// fresh DiskView each time the screen is shown.

#include <memory>

#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class DiskFeature final : public ScreenFeature {
  public:
    explicit DiskFeature(const FeatureContext& context);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    DiskStore& store() { return *store_; }

  private:
    std::unique_ptr<DiskStore> store_;
};

}  // namespace tovra::kit
