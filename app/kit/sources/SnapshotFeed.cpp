/*
 * Holds the feed's state changes and turns a stale feed into a notice, whose wording depends on
 * how the watch ended.
 */
#include "app/kit/sources/SnapshotFeed.h"

#include "app/kit/shared/L.h"
#include "app/ui/feedback/StaleResults.h"

namespace tovra::kit {

// Both values are stored before the signal, so a slot reads the new state. An unchanged pair stays
// silent, which is why the feed emits the signal itself for a further live sample.
void SnapshotFeedState::set(State state, std::optional<EngineError> error) {
    if (state_ == state && endError_ == error)
        return;
    state_ = state;
    endError_ = std::move(error);
    emit changed();
}

QString staleFeedMessage(const std::optional<EngineError>& error) {
    if (!error)
        return L::text("feed.ended");
    if (const auto* missing = std::get_if<EngineError::NotFound>(&error->value))
        return L::format("feed.notFound", missing->text);
    // A failure whose text is only blanks shows its status instead, so the notice is not left
    // empty.
    if (const auto* failed = std::get_if<EngineError::Failed>(&error->value))
        return failed->text.trimmed().isEmpty() ? L::format("feed.failedStatus", failed->status)
                                                : failed->text;
    if (const auto* refused = std::get_if<EngineError::Refused>(&error->value))
        return refused->text;
    return L::text("feed.ended");
}

QWidget* makeStaleFeedNotice(SnapshotFeedState& feed, std::function<void()> retry,
                             QWidget* parent) {
    // The reason is read once, when the banner is built.
    if (feed.state() != SnapshotFeedState::State::stale)
        return nullptr;
    auto* banner = new ui::StaleResultsBanner(
        L::text("feed.stale"), staleFeedMessage(feed.endError()), L::text("feed.retry"),
        "arrow.clockwise", std::move(retry), parent);
    banner->setAccessibleName(L::text("feed.stale"));
    return banner;
}

}  // namespace tovra::kit
