/*
 * Turns frames into terminal bytes by comparing each row with the frame rendered before it. That
 * frame is remembered on every render, so the bytes returned must reach the screen in order, with
 * none left out, or later comparisons no longer match what is shown.
 */
#include "engine/common/term/Renderer.h"

namespace tovra::term {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string::npos)
            j = text.size();
        out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    // "x\ny\n" gives x, y and an empty tail, which goes; an empty text keeps its one empty line.
    if (!out.empty() && out.back().empty() && !text.empty() && text.back() == '\n')
        out.pop_back();
    return out;
}

std::string Renderer::render(const std::vector<std::string>& frame) {
    std::string out;
    if (full_)
        out += "\x1b[H\x1b[2J";
    for (std::size_t row = 0; row < frame.size(); ++row) {
        if (!full_ && row < previous_.size() && previous_[row] == frame[row])
            continue;
        out += "\x1b[" + std::to_string(row + 1) + ";1H" + frame[row] + "\x1b[0m\x1b[K";
    }
    for (std::size_t row = frame.size(); !full_ && row < previous_.size(); ++row) {
        out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[K";
    }
    previous_ = frame;
    full_ = false;
    return out;
}

}  // namespace tovra::term
