#pragma once

// The one process-wide work-stealing pool (oneTBB) that all parallel work of the finder runs on,
// and an order-preserving parallel map over it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tovra::finder::threads {

// Builds the pool once per process with `count` workers (0: all available). A second call is a
// fatal stop.
void set_number_of_threads(std::size_t count);
std::size_t get_number_of_threads();  // fatal stop before set_number_of_threads
std::size_t get_all_available_threads();
// The threads parallel work uses: the pool's when one was built, else all available.
std::size_t get_working_threads();

// Runs `work` inside the process pool (the default TBB arena when none was built).
void run_in_pool(const std::function<void()>& work);

// Calls `fn(index)` for 0..count-1 on the pool, at most `grain` items per task. Result i lands at
// index i whatever the completion order. The first item that yields nothing makes the map start no
// further items; items that never ran, and those that finished after the stop, stay empty.
// Returns whether the map ran to the end.
bool parallel_for_each_index(std::size_t count, std::size_t grain,
                             const std::function<bool(std::size_t)>& fn);

// Gives the calling thread credentials of its own, the same as the process's. Every open takes a
// reference on the opener's credentials and every close drops it; threads that share one set keep
// its counter moving between their cores, and each permission check the kernel makes reads the
// same cache line. For threads that open or look up many files; refused, it only costs speed.
void use_own_credentials();

// As parallel_for_each_index with a grain of one, on threads made for this call, each with a
// descriptor table of its own: every open and close takes the lock of the table it changes, and
// with one table for all threads, work that opens many small files spends much of its time
// waiting for that lock. The threads have credentials of their own too. `fn` must use only
// descriptors it opens itself, and close them.
bool parallel_for_each_index_own_descriptors(std::size_t count,
                                             const std::function<bool(std::size_t)>& fn);

// Sorts `keys` ascending on the pool. Equal pairs end in no set order.
void parallel_sort(std::vector<std::pair<std::uint64_t, std::uint64_t>>& keys);

template <typename R, typename F>
std::vector<std::optional<R>> parallel_map_while_some(std::size_t count, std::size_t grain,
                                                      F&& fn) {
    std::vector<std::optional<R>> out(count);
    parallel_for_each_index(count, grain, [&](std::size_t i) {
        std::optional<R> result = fn(i);
        if (!result) {
            return false;
        }
        out[i] = std::move(result);
        return true;
    });
    return out;
}

}  // namespace tovra::finder::threads
