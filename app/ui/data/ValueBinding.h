#pragma once

#include <functional>
#include <utility>

namespace tovra::ui {

// A two-way binding to a value the caller owns: a piece reads it when it draws and writes it
// when the user changes it. The caller tells the piece when it changed the value itself.
template <typename T>
struct ValueBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    // A binding to a variable that outlives every piece holding the binding.
    static ValueBinding to(T& variable) {
        return {[&variable] { return variable; },
                [&variable](const T& value) { variable = value; }};
    }
};

}  // namespace tovra::ui
