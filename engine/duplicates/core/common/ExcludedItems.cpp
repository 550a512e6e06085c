#include "engine/duplicates/core/common/ExcludedItems.h"

#include <algorithm>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder {

namespace {

// Unicode white space as UTF-8 byte sequences, for trimming pattern texts.
std::size_t white_space_at(std::string_view s, std::size_t i, bool backwards) {
    static constexpr std::string_view multi[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    auto ascii = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (!backwards) {
        if (ascii(s[i])) {
            return 1;
        }
        for (std::string_view w : multi) {
            if (s.substr(i).starts_with(w)) {
                return w.size();
            }
        }
    } else {
        if (ascii(s[i - 1])) {
            return 1;
        }
        for (std::string_view w : multi) {
            if (s.substr(0, i).ends_with(w)) {
                return w.size();
            }
        }
    }
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t n = white_space_at(s, begin, false);
        if (n == 0) {
            break;
        }
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t n = white_space_at(s, end, true);
        if (n == 0) {
            break;
        }
        end -= n;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

SingleExcludedItem new_excluded_item(std::string_view text) {
    SingleExcludedItem item;
    item.expression = std::string(trim_unicode(text));
    std::string_view rest = item.expression;
    while (!rest.empty()) {
        std::size_t star = rest.find('*');
        std::string_view piece = rest.substr(0, star);
        if (!piece.empty()) {
            item.parts.emplace_back(piece);
        }
        if (star == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(star + 1);
    }
    item.distinct_parts = item.parts;
    std::sort(item.distinct_parts.begin(), item.distinct_parts.end());
    item.distinct_parts.erase(std::unique(item.distinct_parts.begin(), item.distinct_parts.end()),
                              item.distinct_parts.end());
    std::stable_sort(
        item.distinct_parts.begin(), item.distinct_parts.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return item;
}

// The pieces in order, the first at the start unless the pattern begins with "*", the last at
// the end unless it ends with one. The cheap anchored tests come first: every file of a walk is
// checked against every pattern, and most patterns share the scanned folder as their prefix.
bool regex_check(const SingleExcludedItem& item, std::string_view path_text) {
    if (item.parts.empty()) {
        return true;
    }
    const bool open_start = item.expression.starts_with('*');
    const bool open_end = item.expression.ends_with('*');
    if (!open_start && !path_text.starts_with(item.parts.front())) {
        return false;
    }
    if (!open_end && !path_text.ends_with(item.parts.back())) {
        return false;
    }
    std::size_t position = 0;
    for (const std::string& part : item.parts) {
        std::size_t found = path_text.find(part, position);
        if (found == std::string_view::npos) {
            return false;
        }
        position = found + part.size();
    }
    return true;
}

Messages ExcludedItems::set_excluded_items(const std::vector<std::string>& texts) {
    Messages messages;
    std::vector<std::string> accepted;
    for (const std::string& raw : texts) {
        std::string_view text = trim_unicode(raw);
        if (text.empty()) {
            continue;
        }
        if (text == "DEFAULT" || text == "$TRASH") {
            std::string_view list =
                text == "DEFAULT" ? DEFAULT_EXCLUDED_ITEMS : TRASH_EXCLUDED_ITEMS;
            while (!list.empty()) {
                std::size_t comma = list.find(',');
                std::string_view piece = trim_unicode(list.substr(0, comma));
                if (!piece.empty()) {
                    accepted.emplace_back(piece);
                }
                list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
            }
        } else if (text.find('*') != std::string_view::npos) {
            accepted.emplace_back(text);
        } else {
            messages.warnings.push_back(
                flc("core_excluded_items_wildcard_required", {{"expression", std::string(text)}}));
        }
    }
    for (const std::string& pattern : accepted) {
        SingleExcludedItem item = new_excluded_item(pattern);
        expressions.push_back(item.expression);
        items.push_back(std::move(item));
    }
    return messages;
}

bool ExcludedItems::is_excluded(std::string_view path_text) const {
    if (items.empty()) {
        return false;
    }
    std::string replaced;
    std::string_view text = path_text;
    if (!is_valid_utf8(path_text)) {
        replaced = lossy_utf8(path_text);
        text = replaced;
    }
    for (const SingleExcludedItem& item : items) {
        if (regex_check(item, text)) {
            return true;
        }
    }
    return false;
}

// A piece that lies wholly inside the folder's text (and its '/') is where the search over any
// path of the folder finds it first, and the next search starts after it; so a path's search
// goes on from where the folder's text left off.
FolderPatterns::FolderPatterns(const ExcludedItems& items, std::string_view folder)
    : items_(&items) {
    if (items.items.empty()) {
        return;
    }
    if (!is_valid_utf8(folder)) {
        whole_paths_ = true;
        return;
    }
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') {
        prefix.push_back('/');
    }
    prefix_size_ = prefix.size();
    progress_.reserve(items.items.size());
    for (const SingleExcludedItem& item : items.items) {
        Progress progress;
        if (!item.parts.empty() && !item.expression.starts_with('*')) {
            const std::string& first = item.parts.front();
            // A first piece longer than the folder's text is checked with each path.
            progress.start_unknown = first.size() > prefix.size();
            progress.failed = !progress.start_unknown && !prefix.starts_with(first);
        }
        while (!progress.failed && progress.part < item.parts.size()) {
            const std::string& part = item.parts[progress.part];
            std::size_t found = prefix.find(part, progress.position);
            if (found == std::string::npos) {
                // None lies wholly in the folder's text, and a name holds no '/': a piece with
                // one can only have its last '/' on the folder's closing one, a piece without
                // lies in the name.
                const std::size_t slash = part.rfind('/');
                if (slash == std::string::npos) {
                    progress.position = std::max(progress.position, prefix.size());
                } else if (slash + 1 > prefix.size() ||
                           prefix.size() - 1 - slash < progress.position ||
                           !prefix.ends_with(std::string_view(part).substr(0, slash + 1))) {
                    progress.failed = true;
                } else {
                    progress.position = prefix.size() - 1 - slash;
                }
                break;
            }
            progress.position = found + part.size();
            ++progress.part;
        }
        progress_.push_back(progress);
    }
}

bool FolderPatterns::is_excluded(std::string_view path) const {
    if (items_->items.empty()) {
        return false;
    }
    // The folder's text is valid and ends with '/': the name decides.
    if (whole_paths_ || !is_valid_utf8(path.substr(std::min(prefix_size_, path.size())))) {
        return items_->is_excluded(path);
    }
    for (std::size_t i = 0; i < progress_.size(); ++i) {
        const SingleExcludedItem& item = items_->items[i];
        const Progress& progress = progress_[i];
        if (progress.failed) {
            continue;
        }
        if (item.parts.empty()) {
            return true;
        }
        if (progress.start_unknown && !path.starts_with(item.parts.front())) {
            continue;
        }
        if (!item.expression.ends_with('*') && !path.ends_with(item.parts.back())) {
            continue;
        }
        std::size_t position = progress.position;
        std::size_t part = progress.part;
        for (; part < item.parts.size(); ++part) {
            std::size_t found = path.find(item.parts[part], position);
            if (found == std::string_view::npos) {
                break;
            }
            position = found + item.parts[part].size();
        }
        if (part == item.parts.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace tovra::finder
