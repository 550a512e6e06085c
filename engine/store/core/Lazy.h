#pragma once

// A derived value computed at most once, shared by every copy of the record that holds it.

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tovra::store {

template <typename T>
class Lazy {
  public:
    explicit Lazy(std::function<T()> compute) : cell_(std::make_shared<Cell>()) {
        cell_->compute = std::move(compute);
    }

    // The computation runs under the cell's lock: it must not read its own cell.
    const T& value() const {
        std::lock_guard lock(cell_->mutex);
        if (!cell_->value) {
            cell_->value.emplace(cell_->compute());
            cell_->compute = nullptr;  // lets go of whatever it captured
        }
        return *cell_->value;
    }

  private:
    struct Cell {
        std::mutex mutex;
        std::function<T()> compute;
        std::optional<T> value;
    };
    std::shared_ptr<Cell> cell_;
};

// A value every record must hold once built: an absent one is a fault of the program itself.
template <typename T>
class Required {
  public:
    explicit Required(std::optional<T> value) {
        if (!value)
            std::abort();
        wrappedValue = std::move(*value);
    }
    T wrappedValue;
};

}  // namespace tovra::store
