// Settings files the privacy tool edits in place: the JSON reader that keeps member order and
// number text, and the INI line editor. Whatever they accept must write back and read again.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/privacy/privacy/TextEdit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::privacy;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto doc = parseOrdered(text)) {
        // Invalid UTF-8 is written as an escaped U+FFFD the first time and as the character once
        // read back, so the text is compared from the second writing on.
        auto back = parseOrdered(encodeOrdered(*doc));
        if (!back)
            __builtin_trap();
        const std::string twice = encodeOrdered(*back);
        auto third = parseOrdered(twice);
        if (!third || encodeOrdered(*third) != twice)
            __builtin_trap();
        (void)removeAt(*doc, jsonPath("a/b"));
    }
    const auto edited = iniEdit(text, "Recent", "file1");
    if (edited.complete && !edited.found && iniEdit(edited.content, "Recent", "file1").found)
        __builtin_trap();
    return 0;
}
