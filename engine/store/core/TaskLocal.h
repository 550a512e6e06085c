#pragma once

// Values bound for a piece of work and everything it starts: the bindings of the calling thread
// are carried into the threads of the concurrent helpers, and seen by nothing else.

#include <memory>

namespace tovra::store {

struct Environment;

struct TaskLocals {
    std::shared_ptr<const Environment> environment;

    static TaskLocals& current() {
        thread_local TaskLocals locals;
        return locals;
    }
};

// Binds `values` for the calling thread until the scope ends.
class TaskLocalScope {
  public:
    explicit TaskLocalScope(TaskLocals values) : saved_(TaskLocals::current()) {
        TaskLocals::current() = std::move(values);
    }
    ~TaskLocalScope() { TaskLocals::current() = std::move(saved_); }
    TaskLocalScope(const TaskLocalScope&) = delete;
    TaskLocalScope& operator=(const TaskLocalScope&) = delete;

  private:
    TaskLocals saved_;
};

}  // namespace tovra::store
