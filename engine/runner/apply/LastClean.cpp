/*
 * Writes one line of JSON about a clean to a file, making sure of the file's private folder first,
 * and hands back any error as a sentence, an empty string meaning that the record was written.
 */
#include "engine/runner/apply/LastClean.h"

#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "engine/common/IsoTime.h"
#include "platform/Paths.h"

namespace tovra::engine {

std::string recordLastClean(std::int64_t bytes, std::int64_t items, const std::string& run) {
    const auto file = platform::lastCleanFile();
    if (auto made = base::ensurePrivateDirectory(file.parent_path()); !made)
        return made.error().message();
    nlohmann::ordered_json record;
    record["at"] = isoTime(nowSeconds());
    record["bytes"] = bytes;
    record["items"] = items;
    record["run"] = run;
    if (auto written = base::writeFileAtomically(file, record.dump() + "\n", 0600); !written)
        return written.error().message();
    return {};
}

}  // namespace tovra::engine
