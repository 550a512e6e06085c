#pragma once

// Cuts a byte stream into lines at LF only, whatever way the reads split it. A CR before the LF
// is dropped and empty lines are skipped. Other separators (VT, FF, NEL, U+2028, U+2029) stay
// inside the line: JSON strings may hold them and a line must not be cut inside a string.

#include <cstring>
#include <string>
#include <string_view>

namespace tovra::kit {

class LineSplitter {
  public:
    template <typename OnLine>
    void feed(std::string_view chunk, OnLine&& onLine) {
        while (!chunk.empty()) {
            const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
            if (!lf) {
                pending_.append(chunk);
                return;
            }
            std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
            if (pending_.empty()) {
                deliverLine(chunk.substr(0, n), onLine);
            } else {
                pending_.append(chunk.substr(0, n));
                deliverLine(pending_, onLine);
                pending_.clear();
            }
            chunk.remove_prefix(n + 1);
        }
    }

    // End of input: what follows the last LF is a line too.
    template <typename OnLine>
    void finish(OnLine&& onLine) {
        if (!pending_.empty())
            deliverLine(pending_, onLine);
        pending_.clear();
    }

  private:
    template <typename OnLine>
    static void deliverLine(std::string_view line, OnLine& onLine) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            onLine(line);
    }

    std::string pending_;
};

}  // namespace tovra::kit
