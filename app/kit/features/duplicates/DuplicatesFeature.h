#pragma once

// The Duplicates screen as the root view sees it: built once per window; it keeps the store (and
// the app's settings that hold the folders) and makes a fresh DuplicatesView each time the screen
// is shown.

#include <QSettings>
#include <memory>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class DuplicatesFeature final : public ScreenFeature {
  public:
    DuplicatesFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;

    DuplicatesStore& store() { return *store_; }

  private:
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<DuplicatesStore> store_;
};

}  // namespace tovra::kit
