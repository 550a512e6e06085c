#pragma once

namespace tovra::kit {

// What the content area of a screen over a dry run's results shows, by its store's phase.
enum class ListContent { intro, scanning, stale, results, empty, done, failed };

}  // namespace tovra::kit
