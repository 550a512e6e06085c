#pragma once

// Draws whole frames but sends only the lines that changed since the last frame, so a screen
// refreshed several times a second does not flicker or flood a slow terminal.

#include <string>
#include <vector>

namespace tovra::term {

class Renderer {
  public:
    // The bytes that turn the last frame into `frame` (lines without newlines). Lines past the
    // new frame's end are cleared.
    std::string render(const std::vector<std::string>& frame);
    // The next render redraws everything (after a resize or a resume).
    void invalidate() {
        previous_.clear();
        full_ = true;
    }

  private:
    std::vector<std::string> previous_;
    bool full_ = true;
};

// Splits a view's text at newlines.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace tovra::term
