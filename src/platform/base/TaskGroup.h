#pragma once
// The delayed and posted work of one owner (a screen, a cell, a controller) on the main run loop,
// cancelled together when the owner closes.
//
//   base::TaskGroup tasks_;                       // a member of the owner
//   tasks_.postDelayed(2.0, [weak = weak_from_this()] { if (auto self = weak.lock()) self->hide(); });
//   tasks_.cancelAll();                           // at close; the destructor does it too
//
// After cancel()/cancelAll() returns on the main thread the task never runs, even when its turn is
// already queued, and what it captured is released at once. Repeating timers stay base::Timer.

#include <map>
#include <memory>
#include <mutex>

#include "platform/base/RunLoop.h"

namespace base {

class TaskGroup {
public:
    TaskGroup();
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs the task on the main loop as soon as possible; 0 and nothing runs when there is no main loop.
    TaskId post(Task task);
    // Runs the task on the main loop after `seconds` of its clock.
    TaskId postDelayed(double seconds, Task task);
    void cancel(TaskId id);
    void cancelAll();
    // How many tasks of the group are still waiting to run.
    size_t pendingCount() const;

private:
    struct Entry {
        Task task;
        std::weak_ptr<RunLoop> loop;
        TaskId loopId = 0;
    };
    struct State {
        mutable std::mutex mutex;
        std::map<TaskId, Entry> pending;
        TaskId nextId = 1;
    };
    TaskId add(double seconds, bool delayed, Task task);
    static void runEntry(const std::weak_ptr<State>& state, TaskId id);

    std::shared_ptr<State> state_;
};

}  // namespace base
