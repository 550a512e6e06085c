#pragma once

// What the parts of `clean` share: the record's names, the events every mode writes, the
// options, the folders a location may act in, and the three modes themselves.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/EventWriter.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/clean/Clean.h"
#include "engine/runner/clean/CleanCatalogue.h"
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/clean/CleanText.h"

namespace tovra::engine::clean {

using Entry = RecordEntry;
using Top = RecordTop;
using Group = RecordGroup;
using Reporter = RunReporter;

std::string baseFolder(CleanBase b, const std::string& volume);
// A person's text in place of the event lines when `text` is set.
RunReporter reporterFor(const CleanContext& ctx, CleanText* text);
void emitSection(RunReporter& out, const CleanSectionInfo& s);
const CleanSectionInfo& sectionInfo(const std::string& id);
Fields groupItem(const Group& g, bool provisional);
// An XDG folder set to the home itself, to one of its parents or to somewhere outside it
// would turn "everything inside the cache folder" into the user's own files.
bool insideHome(CleanBase b, const std::string& folder);

struct Args {
    bool dryRun = false;
    std::string planOut, external, detailGroup, run, applyPlan;
    // Sections the scan leaves alone: what the user switched off is neither walked nor offered.
    std::set<std::string> skipSections;
};

std::optional<Args> parseArgs(const std::vector<std::string>& words, std::string& error);

// The volume `clean --external` may act on: a folder directly inside /media/<user> or
// /run/media/<user>, where the desktop mounts removable media. Nothing when `path` is not one.
std::optional<std::string> removableVolume(const std::string& path, const CleanContext& ctx);
// Any other mounted volume (a data disk at /mnt/data, say) where this user has a Trash: moves
// from it go there. Only its Trash is offered.
std::optional<std::string> trashVolume(const std::string& path);

int dryRun(const Args& a, const CleanContext& given, CleanText* text);
int detail(const Args& a, const CleanContext& ctx, CleanText* text);
int apply(const Args& a, const CleanContext& ctx, CleanText* text);

}  // namespace tovra::engine::clean
