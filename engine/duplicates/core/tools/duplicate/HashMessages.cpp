/*
 * Builds the user-facing texts for files that cannot be opened or read, with the reason put into a
 * localized sentence.
 */
#include "engine/duplicates/core/tools/duplicate/HashMessages.h"

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder {

// For ENOENT in the system category this gives "No such file or directory (os error 2)", so the
// number stays useful whatever the wording.
std::string os_error_reason(std::error_code error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string unable_check_hash_message(const std::filesystem::path& file,
                                      const std::string& reason) {
    return flc("core_unable_check_hash_of_file", {{"file", lossy_text(file)}, {"reason", reason}});
}

std::string error_checking_hash_message(const std::filesystem::path& file,
                                        const std::string& reason) {
    return flc("core_error_checking_hash_of_file",
               {{"file", lossy_text(file)}, {"reason", reason}});
}

}  // namespace tovra::finder
