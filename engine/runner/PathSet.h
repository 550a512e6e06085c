#pragma once

// Paths a user or a check set apart, asked about once per entry of an apply: whether a path is
// one of them or lies inside one. A lookup costs one hash per folder level of the path asked
// about, not a comparison with every path in the set.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovra::engine {

class PathSet {
  public:
    PathSet() = default;
    explicit PathSet(const std::vector<std::string>& paths) {
        for (const std::string& p : paths)
            insert(p);
    }
    // A trailing "/" names the same folder.
    void insert(std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        paths_.insert(std::move(path));
    }
    bool empty() const { return paths_.empty(); }
    // Whether `path` or one of the folders holding it is in the set.
    bool covers(std::string_view path) const {
        if (paths_.empty())
            return false;
        std::string probe(path);
        for (;;) {
            if (paths_.count(probe))
                return true;
            const auto slash = probe.rfind('/');
            if (slash == std::string::npos)
                return false;
            if (slash == 0)
                return probe.size() > 1 && paths_.count("/");
            probe.resize(slash);
        }
    }

  private:
    std::unordered_set<std::string> paths_;
};

}  // namespace tovra::engine
