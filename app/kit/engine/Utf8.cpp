#include "app/kit/engine/Utf8.h"

#include <cstdint>

#include "base/Utf8.h"

namespace tovra::kit::utf8 {
bool isValid(std::string_view s) {
    return base::isValidUtf8(s);
}

std::string repaired(std::string_view s) {
    return base::repairedUtf8(s);
}

std::size_t incompleteTail(std::string_view s) {
    // A character has at most four bytes, so only the last three can start an unfinished one.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        std::size_t i = s.size() - back;
        auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80)
            return 0;
        if (c >= 0xC0) {
            if (c < 0xC2 || c > 0xF4)
                return 0;
            std::size_t maximal = 1;
            // Valid so far, but cut short by the end of the bytes.
            if (base::utf8SequenceAt(s, i, &maximal) == 0 && maximal == back)
                return back;
            return 0;
        }
    }
    return 0;
}

}  // namespace tovra::kit::utf8
