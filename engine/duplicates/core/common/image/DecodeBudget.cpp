/*
 * Tracks decoding memory across threads through a mutex-guarded total, and ties each thread's
 * share to its innermost scope through a thread-local pointer. Scopes nest: each restores the one
 * it replaced.
 */
#include "engine/duplicates/core/common/image/DecodeBudget.h"

namespace tovra::finder {
namespace {

thread_local DecodeBudgetScope* current_scope = nullptr;

}  // namespace

void DecodeBudget::take(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    // With a total of 100 and 60 held, a request for 50 waits, while one for 40 passes.
    freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= total_; });
    held_ += bytes;
}

void DecodeBudget::take_now(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    held_ += bytes;
}

void DecodeBudget::give(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    // Waiters ask for different amounts, so waking just one might pick a request that still does
    // not fit.
    freed_.notify_all();
}

std::uint64_t DecodeBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

DecodeBudgetScope::DecodeBudgetScope(DecodeBudget* budget)
    : outer_(current_scope), budget_(budget) {
    current_scope = this;
}

DecodeBudgetScope::~DecodeBudgetScope() {
    if (budget_ != nullptr && taken_ != 0) {
        budget_->give(taken_);
    }
    current_scope = outer_;
}

void take_decode_memory(std::uint64_t bytes) {
    DecodeBudgetScope* scope = current_scope;
    if (scope == nullptr || scope->budget_ == nullptr || bytes == 0) {
        return;
    }
    if (scope->taken_ == 0) {
        scope->budget_->take(bytes);
    } else {
        scope->budget_->take_now(bytes);
    }
    scope->taken_ += bytes;
}

}  // namespace tovra::finder
