#pragma once

// The finder's user-facing texts: messages looked up by id in the message files built into the
// program (Localizations), with `{ $name }` placeables filled from named arguments. English is
// the fallback; a file of the system's language, when the program has one, is read over it.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/duplicates/core/localizer_core/Localizations.h"

namespace tovra::finder {

using MessageArgs = std::vector<std::pair<std::string_view, std::string>>;

// An unknown id gives "No localization for id: \"<id>\"".
std::string flc(std::string_view id);
std::string flc(std::string_view id, const MessageArgs& args);

// The messages of one language over the English ones, as the process-wide loader holds them.
class MessageLoader {
  public:
    // The language `locale` names ("de_DE.UTF-8": a "de-DE" file, else "de", else the first
    // "de-…"), read over "en/tovra_finder_core.ftl"; English alone when no file fits. Without
    // the English file, or with one that does not read, the program stops.
    MessageLoader(std::span<const EmbeddedFile> files, std::string_view locale);

    const std::string& language() const { return language_; }
    std::string format(std::string_view id, const MessageArgs& args) const;

    struct Variable {
        std::string name;
    };
    using Pattern = std::vector<std::variant<std::string, Variable>>;

  private:
    std::string language_ = "en";
    std::unordered_map<std::string, Pattern> messages_;
};

// The locale the system asks messages in: LC_ALL, else LC_MESSAGES, else LANG.
std::string message_locale();

}  // namespace tovra::finder
