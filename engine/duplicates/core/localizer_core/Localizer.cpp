/*
 * Turns message ids into text in the user's language. The first flc() call builds one loader from
 * the embedded files and the environment's locale. The loader parses English first and lays the
 * chosen translation over it, so an id the translation lacks keeps its English text. Each message
 * is stored as a pattern, a list of text pieces and variables, which format() joins with the
 * caller's arguments.
 */
#include "engine/duplicates/core/localizer_core/Localizer.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

namespace {

// Unicode first-strong-isolate and pop-directional-isolate, put around each argument of a message
// that also has text, so that a right-to-left path cannot reorder the sentence around it.
constexpr std::string_view FSI = "\xE2\x81\xA8";
constexpr std::string_view PDI = "\xE2\x81\xA9";

using Variable = MessageLoader::Variable;
using Pattern = MessageLoader::Pattern;

// A carriage return is dropped only at the end, which is where CRLF files leave one.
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
    // Text gathers here until a variable or the end flushes it, so quoted placeables merge with
    // the text around them. `Found { $n } files` becomes three elements: "Found ", the variable n
    // and " files".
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
            // The quotes let a message contain a character that would otherwise be syntax: `{ "{"
            // }` adds a plain opening brace.
            literal += inner.substr(1, inner.size() - 2);
        } else {
            // Any other placeable fails the pattern, and with it the whole file in
            // parse_resource().
            return false;
        }
        i = close + 1;
    }
    if (!literal.empty()) {
        out.emplace_back(std::move(literal));
    }
    return true;
}

// The messages of one file, or none when it does not read.
std::optional<std::unordered_map<std::string, Pattern>> parse_resource(std::string_view source) {
    std::unordered_map<std::string, Pattern> messages;
    std::string current_id;
    std::string current_text;
    // Stores the message gathered so far and resets for the next; with no id pending it does
    // nothing. A repeated id replaces the earlier message.
    auto finish = [&] {
        if (current_id.empty()) {
            return true;
        }
        Pattern pattern;
        if (!parse_pattern(current_text, pattern)) {
            return false;
        }
        messages[current_id] = std::move(pattern);
        current_id.clear();
        current_text.clear();
        return true;
    };
    while (!source.empty()) {
        std::size_t eol = source.find('\n');
        std::string_view line = source.substr(0, eol);
        // The last line may lack a newline, in which case the rest of the source is consumed.
        source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!current_id.empty() && !trim(line).empty()) {
                // No newline is added while the text is still empty, so `id =` followed by
                // indented lines a and b gives "a\nb" without a leading break.
                current_text += current_text.empty() ? "" : "\n";
                current_text += trim(line);
            }
            continue;
        }
        if (!finish()) {
            return std::nullopt;
        }
        if (trim(line).empty() || line.front() == '#') {
            continue;
        }
        // Only the first equals sign splits the line, so the text may contain more of them.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        current_id = std::string(trim(line.substr(0, eq)));
        current_text = std::string(trim(line.substr(eq + 1)));
    }
    // No line follows the last message to trigger its storing, so it is done here.
    if (!finish()) {
        return std::nullopt;
    }
    return messages;
}

std::string file_of(std::string_view language) {
    return std::string(language) + "/tovra_finder_core.ftl";
}

// The language of `locale` that `files` has, or none: "pt_BR.UTF-8@x" tries pt-BR, pt, pt-….
std::optional<std::string> language_in(std::span<const EmbeddedFile> files,
                                       std::string_view locale) {
    // Dropping the encoding first lets "C.UTF-8" be recognised as "C", which selects no language.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return std::nullopt;
    }
    std::string tag(locale);
    for (char& c : tag) {
        c = c == '_' ? '-' : c;
    }
    const std::string bare = tag.substr(0, tag.find('-'));
    // The full tag is tried before the bare language, so a regional file wins over the general
    // one.
    for (const std::string& wanted : {tag, bare}) {
        for (const EmbeddedFile& file : files) {
            if (file.name == file_of(wanted)) {
                return wanted;
            }
        }
    }
    // Last resort is another region of the same language: pt_PT with only pt-BR embedded gives
    // pt-BR. The first such file in table order is taken.
    for (const EmbeddedFile& file : files) {
        if (file.name.starts_with(bare + "-") && file.name.ends_with("/tovra_finder_core.ftl")) {
            return std::string(file.name.substr(0, file.name.find('/')));
        }
    }
    return std::nullopt;
}

// Built once, on the first call, and safely so when several threads arrive together. Later changes
// to the environment have no effect.
const MessageLoader& LANGUAGE_LOADER_CORE() {
    static const MessageLoader loader(Localizations::files(), message_locale());
    return loader;
}

}  // namespace

std::string flc(std::string_view id) {
    return flc(id, {});
}

std::string flc(std::string_view id, const MessageArgs& args) {
    return LANGUAGE_LOADER_CORE().format(id, args);
}

MessageLoader::MessageLoader(std::span<const EmbeddedFile> files, std::string_view locale) {
    const EmbeddedFile* english = nullptr;
    for (const EmbeddedFile& file : files) {
        english = file.name == file_of("en") ? &file : english;
    }
    auto fallback = english ? parse_resource(english->data) : std::nullopt;
    // English is the base that every other language is laid over, so a missing or unreadable
    // English file ends the process.
    if (!fallback) {
        fatal_stop("Error while loading fallback language");
    }
    messages_ = std::move(*fallback);
    const std::optional<std::string> wanted = language_in(files, locale);
    if (!wanted || *wanted == "en") {
        return;
    }
    for (const EmbeddedFile& file : files) {
        if (file.name != file_of(*wanted)) {
            continue;
        }
        // A translation that does not read leaves the messages in English.
        auto translated = parse_resource(file.data);
        if (!translated) {
            log_line(LogLevel::Error, "tovra_finder_core::localizer_core",
                     "Unable to read the messages of language \"" + *wanted + "\".");
            return;
        }
        for (auto& [message, pattern] : *translated) {
            messages_[message] = std::move(pattern);
        }
        // Set only once the translation has been merged, so the language named in format()'s error
        // line is one that was really loaded.
        language_ = *wanted;
    }
}

std::string MessageLoader::format(std::string_view id, const MessageArgs& args) const {
    auto it = messages_.find(std::string(id));
    if (it == messages_.end()) {
        log_line(LogLevel::Error, "tovra_finder_core::localizer_core",
                 "Unable to find localization for language \"" + language_ + "\" and id \"" +
                     std::string(id) + "\".");
        // An unknown id yields visible text instead of a failure, so callers need no error path.
        return "No localization for id: \"" + std::string(id) + "\"";
    }
    const Pattern& pattern = it->second;
    // A pattern that is a single variable returns the bare value, so `{ $path }` gives exactly the
    // path; with more elements each value gets the isolate marks.
    bool isolate = pattern.size() > 1;
    std::string out;
    for (const auto& element : pattern) {
        if (const auto* text = std::get_if<std::string>(&element)) {
            out += *text;
            continue;
        }
        const std::string& name = std::get<Variable>(element).name;
        std::string value = "{$" + name + "}";  // what Fluent shows for a missing argument
        // The first argument of a matching name is used, and arguments the message does not
        // mention are ignored.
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

std::string message_locale() {
    // Follows the POSIX order of precedence, with an empty variable counting as unset: LC_ALL=""
    // and LANG=de_DE.UTF-8 give de_DE.UTF-8.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    // An empty locale matches no language, so the messages stay English.
    return {};
}

}  // namespace tovra::finder
