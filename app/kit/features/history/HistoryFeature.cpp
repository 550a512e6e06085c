/*
 * Ties the history source, its store and its view together: the feature owns the store, and every
 * view it makes works on that same store by reference.
 */
#include "app/kit/features/history/HistoryFeature.h"

#include "app/kit/features/history/HistoryView.h"

namespace tovra::kit {

HistoryFeature::HistoryFeature(std::shared_ptr<HistorySource> source)
    : store_(std::make_unique<HistoryStore>(std::move(source), searchDelayMs)) {}

std::unique_ptr<ScreenFeature> HistoryFeature::make(const FeatureContext& context) {
    // Null, not an empty feature, when the context names no engine directory.
    if (context.engineDir.isEmpty())
        return nullptr;
    return std::make_unique<HistoryFeature>(
        std::make_shared<ProcessHistorySource>(context.engineDir));
}

QWidget* HistoryFeature::makeView(const ShellActions&) {
    return new HistoryView(*store_);
}

}  // namespace tovra::kit
