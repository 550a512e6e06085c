// How the engine's groups fall into the Clean screen's categories (the id and section rules, the
// saved names, what is off by default), and the groups, sections and sizes each category or
// section of a result holds.

#include <algorithm>
#include <cctype>

#include "app/kit/features/clean/CleanStore.h"

namespace tovra::kit {

namespace {

bool containsText(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}

std::string lowered(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

QString CleanStore::rawValue(Category c) {
    switch (c) {
        case Category::system:
            return QStringLiteral("system");
        case Category::apps:
            return QStringLiteral("apps");
        case Category::logs:
            return QStringLiteral("logs");
        case Category::trash:
            return QStringLiteral("trash");
        case Category::leftovers:
            return QStringLiteral("leftovers");
        case Category::developer:
            return QStringLiteral("developer");
    }
    return {};
}

std::optional<CleanStore::Category> CleanStore::categoryFromRaw(const QString& raw) {
    for (Category c : allCategories)
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

CleanStore::Category CleanStore::categoryOf(const std::string& groupID,
                                            const std::string& section) {
    // The engine's "App caches": the caches apps keep in their own folders, whatever the app's
    // name says (an app may well be called after the Trash), so that switching the category
    // off can leave the whole section out of the scan.
    if (section == "app_support")
        return Category::apps;
    const std::string id = lowered(groupID);
    if (containsText(id, "trash"))
        return Category::trash;
    if (section == "app_leftovers")
        return Category::leftovers;
    if (section == "dev_tools" || section == "project_artifacts")
        return Category::developer;
    if (section == "logs" || containsText(id, "log") || containsText(id, "crash") ||
        containsText(id, "diagnostic") || containsText(id, "report"))
        return Category::logs;
    if (section == "system" || section == "user_essentials" || section == "apple_silicon" ||
        section == "device_firmware" || section == "time_machine")
        return Category::system;
    return Category::apps;
}

const std::set<CleanStore::Category>& CleanStore::offByDefault() {
    static const std::set<Category> off = {Category::developer};
    return off;
}

const std::vector<std::string>& CleanStore::sectionsOnlyIn(Category category) {
    // Sections whose group ids are the engine's fixed ones, so categoryOf files all of them
    // under one category; the others (caches named after the programs, the system's section)
    // mix categories and are scanned whenever one of theirs is on.
    static const std::vector<std::string> none, apps{"app_support"}, trash{"trash"}, logs{"logs"},
        leftovers{"app_leftovers"}, developer{"dev_tools", "project_artifacts"};
    switch (category) {
        case Category::trash:
            return trash;
        case Category::logs:
            return logs;
        case Category::leftovers:
            return leftovers;
        case Category::developer:
            return developer;
        case Category::apps:
            return apps;
        case Category::system:
            return none;
    }
    return none;
}

std::vector<CleanStore::Group> CleanStore::groups(Category category) const {
    std::vector<Group> out;
    for (const Group& g : groups_)
        if (categoryOf(g.id, g.section) == category)
            out.push_back(g);
    return out;
}

std::vector<CleanStore::Group> CleanStore::groups(const std::string& section) const {
    std::vector<Group> out;
    for (const Group& g : groups_)
        if (g.section == section)
            out.push_back(g);
    return out;
}

std::vector<CleanStore::Category> CleanStore::visibleCategories() const {
    std::vector<std::pair<Category, qint64>> sized;
    for (Category c : allCategories) {
        const auto in = groups(c);
        if (in.empty())
            continue;
        qint64 total = 0;
        for (const Group& g : in)
            total += g.bytes;
        sized.emplace_back(c, total);
    }
    std::stable_sort(sized.begin(), sized.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Category> out;
    for (const auto& [c, _] : sized)
        out.push_back(c);
    return out;
}

std::vector<EngineEvent::Section> CleanStore::visibleSections() const {
    std::vector<EngineEvent::Section> out;
    for (const auto& s : sections_)
        if (std::any_of(groups_.begin(), groups_.end(),
                        [&](const Group& g) { return g.section == s.id; }))
            out.push_back(s);
    return out;
}

qint64 CleanStore::count(Category category) const {
    qint64 n = 0;
    for (const Group& g : groups(category))
        n += g.count;
    return n;
}

qint64 CleanStore::liveBytes(Category category) const {
    qint64 n = 0;
    for (const auto& [id, size] : provisional_) {
        auto s = provisionalSection_.find(id);
        if (categoryOf(id, s == provisionalSection_.end() ? std::string() : s->second) == category)
            n += size;
    }
    return n;
}

}  // namespace tovra::kit
