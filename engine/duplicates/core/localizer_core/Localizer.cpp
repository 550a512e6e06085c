#include "engine/duplicates/core/localizer_core/Localizer.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

extern const char* const EMBEDDED_EN_MESSAGES;

namespace {

// Unicode first-strong-isolate and pop-directional-isolate, put around each argument of a message
// that also has text, so that a right-to-left path cannot reorder the sentence around it.
constexpr std::string_view FSI = "\xE2\x81\xA8";
constexpr std::string_view PDI = "\xE2\x81\xA9";

struct Variable {
    std::string name;
};
using Element = std::variant<std::string, Variable>;
using Pattern = std::vector<Element>;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The subset of Fluent the core's messages use: text, `{ $name }` variables and `{ "literal" }`
// string placeables; continuation lines join with a newline.
bool parse_pattern(std::string_view text, Pattern& out) {
    std::string literal;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '{') {
            literal += text[i++];
            continue;
        }
        std::size_t close = text.find('}', i);
        if (close == std::string_view::npos) {
            return false;
        }
        std::string_view inner = trim(text.substr(i + 1, close - i - 1));
        if (!inner.empty() && inner.front() == '$') {
            if (!literal.empty()) {
                out.emplace_back(std::exchange(literal, {}));
            }
            out.emplace_back(Variable{std::string(trim(inner.substr(1)))});
        } else if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
            literal += inner.substr(1, inner.size() - 2);
        } else {
            return false;
        }
        i = close + 1;
    }
    if (!literal.empty()) {
        out.emplace_back(std::move(literal));
    }
    return true;
}

std::unordered_map<std::string, Pattern> parse_resource(std::string_view source) {
    std::unordered_map<std::string, Pattern> messages;
    std::string current_id;
    std::string current_text;
    auto finish = [&] {
        if (current_id.empty()) {
            return;
        }
        Pattern pattern;
        if (!parse_pattern(current_text, pattern)) {
            fatal_stop("Error while loading fallback language");
        }
        messages[current_id] = std::move(pattern);
        current_id.clear();
        current_text.clear();
    };
    while (!source.empty()) {
        std::size_t eol = source.find('\n');
        std::string_view line = source.substr(0, eol);
        source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!current_id.empty() && !trim(line).empty()) {
                current_text += current_text.empty() ? "" : "\n";
                current_text += trim(line);
            }
            continue;
        }
        finish();
        if (trim(line).empty() || line.front() == '#') {
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            fatal_stop("Error while loading fallback language");
        }
        current_id = std::string(trim(line.substr(0, eq)));
        current_text = std::string(trim(line.substr(eq + 1)));
    }
    finish();
    return messages;
}

const std::unordered_map<std::string, Pattern>& LANGUAGE_LOADER_CORE() {
    static const auto loader = parse_resource(EMBEDDED_EN_MESSAGES);
    return loader;
}

}  // namespace

std::string flc(std::string_view id) {
    return flc(id, {});
}

std::string flc(std::string_view id, const MessageArgs& args) {
    const auto& messages = LANGUAGE_LOADER_CORE();
    auto it = messages.find(std::string(id));
    if (it == messages.end()) {
        log_line(
            LogLevel::Error, "tovra_finder_core::localizer_core",
            "Unable to find localization for language \"en\" and id \"" + std::string(id) + "\".");
        return "No localization for id: \"" + std::string(id) + "\"";
    }
    const Pattern& pattern = it->second;
    bool isolate = pattern.size() > 1;
    std::string out;
    for (const Element& element : pattern) {
        if (const auto* text = std::get_if<std::string>(&element)) {
            out += *text;
            continue;
        }
        const std::string& name = std::get<Variable>(element).name;
        std::string value = "{$" + name + "}";  // what Fluent shows for a missing argument
        for (const auto& [arg_name, arg_value] : args) {
            if (arg_name == name) {
                value = arg_value;
                break;
            }
        }
        if (isolate) {
            out.append(FSI).append(value).append(PDI);
        } else {
            out += value;
        }
    }
    return out;
}

}  // namespace tovra::finder
