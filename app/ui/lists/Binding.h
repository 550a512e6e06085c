#pragma once

#include <functional>
#include <utility>

namespace tovra::ui {

// A value the screen owns and lends to a view: the view reads the current value whenever it
// draws and writes its changes back. A view given no binding leaves the feature off rather than
// keeping a private copy.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    // Binds to a variable that outlives the view (screens and tests).
    static Binding to(T& value) {
        return {[&value] { return value; }, [&value](T v) { value = std::move(v); }};
    }
};

}  // namespace tovra::ui
