/*
 * Merges one record of messages into another, moving the strings out of the by-value argument.
 */
#include "engine/duplicates/core/helpers/Messages.h"

#include <iterator>

namespace tovra::finder {

namespace {
void append(std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}
}  // namespace

void Messages::extend_with_another_messages(Messages other) {
    append(infos, other.infos);
    append(warnings, other.warnings);
    append(errors, other.errors);
    // Checked first so that an absent critical text does not erase ours.
    if (other.critical) {
        critical = std::move(other.critical);
    }
}

}  // namespace tovra::finder
