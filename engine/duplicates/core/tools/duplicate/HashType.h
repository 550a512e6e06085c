#pragma once

// The content digest of a duplicate search. The names are part of the cache file names.

#include <cstdint>
#include <string_view>

namespace tovra::finder {

enum class HashType : std::uint8_t { Blake3 = 0, Crc32 = 1, Xxh3 = 2 };

constexpr std::string_view hash_type_name(HashType type) {
    switch (type) {
        case HashType::Blake3:
            return "Blake3";
        case HashType::Crc32:
            return "Crc32";
        case HashType::Xxh3:
            return "Xxh3";
    }
    return "Blake3";
}

}  // namespace tovra::finder
