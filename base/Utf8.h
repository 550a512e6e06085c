#pragma once

// UTF-8 checks for bytes that come from outside: file names, child processes, cache files.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::base {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one. When given,
// `maximal` receives how many bytes form the longest prefix that could still have become valid
// (at least 1): the span one U+FFFD replaces.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i, std::size_t* maximal = nullptr);

bool isValidUtf8(std::string_view s);

// The bytes with every invalid sequence replaced by U+FFFD, one per maximal invalid subpart (the
// way common decoders do it).
std::string repairedUtf8(std::string_view s);

// Length of a trailing sequence that is the valid start of a character whose other bytes have
// not arrived yet (0 to 3): what a reader of a stream keeps for its next read.
std::size_t incompleteUtf8Tail(std::string_view s);

// The first `characters` characters of `s` (all of it when shorter), never cut inside one: a
// text cut to a length stays as valid as it was. An invalid sequence counts as one character.
std::string_view utf8Prefix(std::string_view s, std::size_t characters);

// A–Z turned to a–z and every other byte kept, whatever the locale: for names and extensions
// compared without case, where a UTF-8 sequence must stay whole.
std::string asciiLower(std::string s);

}  // namespace tovra::base
