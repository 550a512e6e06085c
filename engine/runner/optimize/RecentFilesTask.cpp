// Repairing the lists of recent files and bookmarks.

#include "engine/runner/optimize/TaskFamilies.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/runner/optimize/TaskKit.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

namespace {

// ---- shared_file_list_repair ----

std::string uriPath(const std::string& uri) {
    // An empty result means there is no local path to test. gone() answers false for it, so web
    // addresses and the like stay in the lists.
    if (uri.rfind("file://", 0) != 0)
        return "";
    std::string out;
    for (std::size_t i = 7; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(uri[i + 1]) &&
            std::isxdigit(uri[i + 2])) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out.empty() || out[0] != '/' ? "" : out;
}

bool gone(const std::string& path) {
    struct stat st {};
    // Only ENOENT counts as gone; a path that fails for another reason, such as denied access,
    // keeps its entry. As lstat does not follow links, a link whose target is missing still exists
    // here.
    return !path.empty() && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

struct ListRepair {
    std::size_t missing = 0;
    std::optional<std::string> recent, bookmarks;  // the new contents, when they change
};

// Shared by the check and the run: it works out the new contents in memory and writes nothing, so
// both count the same way.
ListRepair listRepair(const OptimizeEnv& env) {
    ListRepair r;
    pugi::xml_document doc;
    if (doc.load_file((env.dataHome / "recently-used.xbel").c_str())) {
        std::size_t before = r.missing;
        for (pugi::xml_node root = doc.child("xbel"), b = root.child("bookmark"); b;) {
            // Fetched before the removal, because remove_child destroys the node and its link to
            // the next one.
            pugi::xml_node next = b.next_sibling("bookmark");
            if (gone(uriPath(b.attribute("href").value()))) {
                root.remove_child(b);
                ++r.missing;
            }
            b = next;
        }
        // Contents are filled in only when an entry was dropped, so an unchanged list is never
        // rewritten.
        if (r.missing > before) {
            std::ostringstream out;
            doc.save(out, "  ");
            r.recent = out.str();
        }
    }
    if (auto text = base::readRegularFile(env.configHome / "gtk-3.0/bookmarks", 1 << 20)) {
        std::string kept;
        bool changed = false;
        std::istringstream in(text.value());
        for (std::string line; std::getline(in, line);) {
            // A bookmark line is the address, then optionally a space and a label; only the
            // address is tested, and a kept line keeps its label.
            if (gone(uriPath(line.substr(0, line.find(' '))))) {
                ++r.missing;
                changed = true;
                continue;
            }
            kept += line + "\n";
        }
        if (changed)
            r.bookmarks = kept;
    }
    return r;
}

}  // namespace

TaskOutcome fileListCheck(const OptimizeEnv& env) {
    if (!isFile(env.dataHome / "recently-used.xbel") &&
        !isFile(env.configHome / "gtk-3.0/bookmarks"))
        return unavailable("no recent-files list or bookmarks on this system");
    const ListRepair r = listRepair(env);
    if (r.missing == 0)
        return unchanged("every recent file and bookmark still exists");
    return applied(plural(r.missing, "entry names", "entries name") + " a file that is gone");
}

TaskOutcome fileListRun(const OptimizeEnv& env) {
    const ListRepair r = listRepair(env);
    if (r.missing == 0)
        return unchanged("every recent file and bookmark still exists");
    // The two files are written one after the other. If the second write fails, the first stays
    // repaired and the task reports failure; a later run finds only what is left.
    if (r.recent)
        if (auto w =
                base::writeFileAtomically(env.dataHome / "recently-used.xbel", *r.recent, 0600);
            !w)
            return failedWith(w.error().message());
    if (r.bookmarks)
        if (auto w =
                base::writeFileAtomically(env.configHome / "gtk-3.0/bookmarks", *r.bookmarks, 0644);
            !w)
            return failedWith(w.error().message());
    return applied("took out " + plural(r.missing, "entry", "entries") + " naming missing files");
}

}  // namespace tovra::engine::optimize
