#pragma once

// Counts the bytes a piece of code holds allocated at most, through the address sanitizer's
// allocation hooks (the tests' own build).

#include <algorithm>
#include <atomic>
#include <cstddef>

#if defined(TOVRA_ADDRESS_SANITIZER)
#define TOVRA_ALLOCATION_HOOKS 1
// The sanitizer's allocator interface, declared here as not every compiler ships its header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void*);
}
#endif

namespace tovra::finder::testing {

class AllocationPeak {
  public:
    AllocationPeak() {
#ifdef TOVRA_ALLOCATION_HOOKS
        static const bool installed = [] {
            __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free);
            return true;
        }();
        (void)installed;
        current() = 0;
        peak() = 0;
        active() = true;
#endif
    }
    ~AllocationPeak() {
        active() = false;
    }

    // False without the sanitizer: tests that need a count skip then.
    static bool available() {
#ifdef TOVRA_ALLOCATION_HOOKS
        return true;
#else
        return false;
#endif
    }

    // The most bytes held at once since construction, above what was held then.
    std::size_t bytes() const {
        return peak().load();
    }

  private:
    static std::atomic<bool>& active() {
        static std::atomic<bool> value{false};
        return value;
    }
    static std::atomic<std::ptrdiff_t>& current() {
        static std::atomic<std::ptrdiff_t> value{0};
        return value;
    }
    static std::atomic<std::size_t>& peak() {
        static std::atomic<std::size_t> value{0};
        return value;
    }
#ifdef TOVRA_ALLOCATION_HOOKS
    static void on_malloc(const volatile void*, std::size_t size) {
        if (!active()) {
            return;
        }
        std::ptrdiff_t now = current() += static_cast<std::ptrdiff_t>(size);
        std::size_t seen = peak();
        while (now > 0 && static_cast<std::size_t>(now) > seen &&
               !peak().compare_exchange_weak(seen, static_cast<std::size_t>(now))) {
        }
    }
    static void on_free(const volatile void* p) {
        if (active() && p != nullptr) {
            current() -= static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(p));
        }
    }
#endif
};

}  // namespace tovra::finder::testing
