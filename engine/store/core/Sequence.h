#pragma once

// The list policies the store commands share: a failure on one element is reported and the
// others go on; independent requests run side by side under a limit and come back in input
// order; two ranked lists merge by score.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/core/AppID.h"
#include "engine/store/core/Printer.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/TaskLocal.h"

namespace tovra::store {

inline std::string printable(const std::string& s) {
    return s;
}
inline std::string printable(const AppID& id) {
    return id.description();
}
template <typename T>
requires requires(const T& t) {
    std::to_string(t);
}
std::string printable(const T& t) {
    return std::to_string(t);
}
template <typename T>
requires requires(const T& t) {
    t.description();
}
std::string printable(const T& t) {
    return t.description();
}

// One element's failure: a StoreError by its own text, anything else after "Failed to", the
// effort and the element.
template <typename T>
void reportFailure(const std::string& effort, const T& element, const std::exception_ptr& error,
                   const Printer& printer = storePrinter()) {
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& e) {
        printer.error({}, &e);
    } catch (const std::exception& e) {
        printer.error({"Failed to", effort, printable(element)}, &e);
    } catch (...) {
        const std::runtime_error e("unknown error");
        printer.error({"Failed to", effort, printable(element)}, &e);
    }
}

// The body for each element in order, one at a time; failures reported, never thrown.
template <typename Range, typename Body>
void forEachAttempt(const Range& elements, const std::string& effort, Body body,
                    const Printer& printer = storePrinter()) {
    for (const auto& element : elements) {
        try {
            body(element);
        } catch (...) {
            reportFailure(effort, element, std::current_exception(), printer);
        }
    }
}

// At most `limit` transforms at once; a new one starts only when one has ended. Results in
// input order, absent ones dropped. The first error stops the starting of new ones, waits for
// those running and is thrown.
template <typename T, typename Transform>
auto concurrentCompactTransform(const std::vector<T>& elements, std::size_t limit,
                                Transform transform)
    -> std::vector<typename std::invoke_result_t<Transform&, const T&>::value_type> {
    using R = typename std::invoke_result_t<Transform&, const T&>::value_type;
    const std::size_t n = elements.size();
    std::vector<std::optional<R>> slots(n);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    const TaskLocals locals = TaskLocals::current();
    const auto worker = [&] {
        const TaskLocalScope scope(locals);
        while (!failed.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            try {
                slots[i] = transform(elements[i]);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError)
                    firstError = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::jthread> workers;
    const std::size_t count = std::min(limit, n);
    workers.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        workers.emplace_back(worker);
    workers.clear();  // joins
    if (firstError)
        std::rethrow_exception(firstError);
    std::vector<R> out;
    for (auto& slot : slots)
        if (slot)
            out.push_back(std::move(*slot));
    return out;
}

// The same, with each failure reported and its element left out; never throws.
template <typename T, typename Transform>
auto concurrentCompactMap(const std::vector<T>& elements, const std::string& effort,
                          std::size_t limit, Transform transform,
                          const Printer& printer = storePrinter()) {
    using Result = std::invoke_result_t<Transform&, const T&>;
    return concurrentCompactTransform(elements, limit, [&](const T& element) -> Result {
        try {
            return transform(element);
        } catch (...) {
            reportFailure(effort, element, std::current_exception(), printer);
            return std::nullopt;
        }
    });
}

// Both lists merged by score, each keeping its order; ties go to the first list.
template <typename T, typename Score>
std::vector<T> priorityMerge(const std::vector<T>& first, const std::vector<T>& other,
                             Score score) {
    std::vector<T> out;
    out.reserve(first.size() + other.size());
    std::size_t i = 0, j = 0;
    std::optional<double> a, b;
    if (i < first.size())
        a = score(first[i]);
    if (j < other.size())
        b = score(other[j]);
    while (a && b) {
        if (*a >= *b) {
            out.push_back(first[i++]);
            a = i < first.size() ? std::optional(score(first[i])) : std::nullopt;
        } else {
            out.push_back(other[j++]);
            b = j < other.size() ? std::optional(score(other[j])) : std::nullopt;
        }
    }
    out.insert(out.end(), first.begin() + static_cast<std::ptrdiff_t>(i), first.end());
    out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(j), other.end());
    return out;
}

}  // namespace tovra::store
