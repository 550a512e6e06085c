/*
 * Spreads indexed work over threads, either in one task arena kept for the process or on threads
 * started for a single call. Setting the thread count installs the arena; until then pool work is
 * called directly, without entering an arena of its own. In both loops a callback that returns
 * false ends the work early: calls already running finish, remaining indexes are skipped, and the
 * loop returns false.
 */
#include "engine/duplicates/core/common/Threads.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/duplicates/core/helpers/Fatal.h"

namespace tovra::finder::threads {

namespace {

constexpr std::size_t WORKER_STACK_SIZE = 4 * 1024 * 1024;

std::mutex number_mutex;
std::optional<std::size_t> NUMBER_OF_THREADS;
std::mutex available_mutex;
std::optional<std::size_t> ALL_AVAILABLE_THREADS;

// The stack size setting holds only while its control object lives, so it is kept beside the
// arena.
struct Pool {
    std::unique_ptr<tbb::global_control> stack_size;
    std::unique_ptr<tbb::task_arena> arena;
};
std::atomic<Pool*> installed_pool{nullptr};

}  // namespace

std::size_t get_all_available_threads() {
    std::lock_guard lock(available_mutex);
    // Asked once and kept, so a later change of the process's limits is not seen.
    if (!ALL_AVAILABLE_THREADS) {
        // Follows the process's CPU affinity and cgroup quota, as TBB sees them.
        int count = tbb::info::default_concurrency();
        ALL_AVAILABLE_THREADS = count > 0 ? static_cast<std::size_t>(count) : 1;
    }
    return *ALL_AVAILABLE_THREADS;
}

std::size_t get_number_of_threads() {
    std::size_t count = 0;
    {
        std::lock_guard lock(number_mutex);
        if (!NUMBER_OF_THREADS) {
            fatal_stop("Should be set before get");
        }
        count = *NUMBER_OF_THREADS;
    }
    // A count set to 0 stands for all available threads. The lock on the number is already
    // released here, so the two mutexes are not held together.
    return count > 0 ? count : get_all_available_threads();
}

std::size_t get_working_threads() {
    // Reading the set count stops the program if none was set, so it is read only once a pool
    // shows that it was.
    return installed_pool.load() != nullptr ? get_number_of_threads() : get_all_available_threads();
}

void set_number_of_threads(std::size_t count) {
    {
        std::lock_guard lock(number_mutex);
        // The count is fixed once a pool is installed, because the arena was made for it.
        if (installed_pool.load() != nullptr) {
            fatal_stop("Cannot set number of threads");
        }
        NUMBER_OF_THREADS = count;
    }
    // Comes after the locked block because it takes the same mutex, which a thread cannot lock
    // twice.
    std::size_t workers = get_number_of_threads();
    auto* pool = new Pool;  // lives for the process, like the workers it owns
    // The stack size has to be in force before the arena gets workers, as it applies to threads
    // created later.
    pool->stack_size = std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size,
                                                             WORKER_STACK_SIZE);
    pool->arena = std::make_unique<tbb::task_arena>(static_cast<int>(workers));
    pool->arena->initialize();
    // Published last: whoever sees the pool finds its arena ready and the count set.
    installed_pool.store(pool);
}

void run_in_pool(const std::function<void()>& work) {
    if (Pool* pool = installed_pool.load()) {
        pool->arena->execute(work);
    } else {
        work();
    }
}

bool parallel_for_each_index(std::size_t count, std::size_t grain,
                             const std::function<bool(std::size_t)>& fn) {
    if (count == 0) {
        return true;
    }
    std::atomic<bool> ended{false};
    tbb::task_group_context context;
    run_in_pool([&] {
        // Ranges are halved until none is larger than the grain: 100 indexes with grain 30 become
        // four ranges of 25. A grain of 0 is raised to 1 because TBB needs a positive one.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, grain == 0 ? 1 : grain),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    if (ended.load(std::memory_order_relaxed)) {
                        return;
                    }
                    if (!fn(i)) {
                        ended.store(true, std::memory_order_relaxed);
                        // Cancelling keeps ranges that have not started from running; the flag
                        // stops those already in their loop before their next index.
                        context.cancel_group_execution();
                        return;
                    }
                }
            },
            tbb::simple_partitioner(), context);
    });
    return !ended.load();
}

void parallel_sort(std::vector<std::pair<std::uint64_t, std::uint64_t>>& keys) {
    // Pairs are ordered by first value, then second. The sort is not stable, which cannot show
    // because equal pairs are identical.
    run_in_pool([&] { tbb::parallel_sort(keys.begin(), keys.end()); });
}

void use_own_credentials() {
    // Process id 0 means the calling thread. Version 3 splits each capability set over two
    // structures, hence the array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // Setting the capabilities to what they are: the kernel gives the thread a fresh copy.
    if (::syscall(SYS_capget, &header, data) == 0) {
        (void)::syscall(SYS_capset, &header, data);
    }
}

// Descriptors the callback opens belong to its worker's own table when the unshare succeeds, so it
// must not hand them to other threads by number.
bool parallel_for_each_index_own_descriptors(std::size_t count,
                                             const std::function<bool(std::size_t)>& fn) {
    if (count == 0) {
        return true;
    }
    // No more threads than indexes: 3 indexes with 8 working threads start 3.
    const std::size_t workers = std::min(count, get_working_threads());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ended{false};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&] {
        // A copy of the table for this thread alone; without it (a refused unshare) the work is
        // the same, only slower.
        (void)::unshare(CLONE_FILES);
        use_own_credentials();
        try {
            while (!ended.load(std::memory_order_relaxed)) {
                // The atomic step gives each index to one worker. Each worker may push the counter
                // past the end once, which the next test catches.
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= count) {
                    return;
                }
                if (!fn(i)) {
                    ended.store(true, std::memory_order_relaxed);
                }
            }
        } catch (...) {
            // An exception leaving a thread would end the process, so the first one is kept for
            // the caller and the others are dropped.
            std::lock_guard lock(failure_mutex);
            if (!failure) {
                failure = std::current_exception();
            }
            ended.store(true, std::memory_order_relaxed);
        }
    };
    // The calling thread only waits: a table of its own would outlive this call and part it from
    // the pool's threads.
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Read without the lock because all workers have been joined.
    if (failure) {
        std::rethrow_exception(failure);
    }
    return !ended.load();
}

}  // namespace tovra::finder::threads
