#pragma once

// The History screen as the root view sees it: one store per window over the engine's history
// command, and a fresh view (which loads again) each time the screen is shown.

#include <memory>

#include "app/kit/features/history/HistoryStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class HistoryFeature final : public ScreenFeature {
  public:
    static constexpr int searchDelayMs = 300;

    explicit HistoryFeature(std::shared_ptr<HistorySource> source);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    HistoryStore& store() { return *store_; }

  private:
    std::unique_ptr<HistoryStore> store_;
};

}  // namespace tovra::kit
