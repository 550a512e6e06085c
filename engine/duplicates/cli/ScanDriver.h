#pragma once

// The default mode: scan, leave the preview list (and the plan when asked) behind, and report
// the groups in one form: event lines for the app, one JSON document, or a table for a person.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/duplicates/cli/Args.h"
#include "engine/duplicates/cli/Interrupt.h"
#include "engine/duplicates/cli/Scan.h"

namespace tovra::duplicates {

// 0 done, 1 plan not written, 2 bad folder, 130 interrupted.
int scan_main(const Args& args, const CancelFlag& cancel);

// "999 B", "1.0 KB", "123 KB", "1.5 GB".
std::string size_text(std::uint64_t bytes);

struct Report {
    bool images = false;
    std::vector<std::filesystem::path> folders;
    std::filesystem::path home;
    std::uint64_t min_size = 0;
    const ScanResult* result = nullptr;
};

std::string print_table(const Report& report);
// The JSON document in parts, in order, through `write`: a batch of groups at a time, as the
// document of a large result is tens of megabytes. The closing part comes last, with `last` set.
void write_json(const Report& report,
                const std::function<void(std::string_view text, bool last)>& write,
                std::size_t groups_per_batch = 4096);
std::string print_json(const Report& report);  // the whole document write_json writes

}  // namespace tovra::duplicates
