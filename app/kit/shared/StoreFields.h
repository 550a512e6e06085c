#pragma once

// The write side every screen store shares: fields change through `set` (or `touch` after an
// in-place edit), and the store's `notify()` emits its one `changed()` only when something did
// change since the last one, so a burst of engine events costs the views one refresh.

#include <utility>

namespace tovra::kit {

class StoreFields {
  protected:
    template <typename T, typename U = T>
    void set(T& field, U&& value) {
        T next(std::forward<U>(value));
        if (field == next)
            return;
        field = std::move(next);
        dirty_ = true;
    }
    void touch() { dirty_ = true; }
    // True, once, when a field changed since the last call.
    bool takeChanges() { return std::exchange(dirty_, false); }

  private:
    bool dirty_ = false;
};

}  // namespace tovra::kit
