#pragma once
// A task that another thread posts and then waits for (RunLoop::runAndWait, SerialQueue::sync).
//
//   WaitableTask waitable(task);
//   queue.push(waitable.take());   // the copy to hand over; copies share one wait
//   bool ran = waitable.wait();    // true once it ran, false once it was dropped unrun
//
// The wait also ends when every copy of the handed-over task is destroyed without running: a loop
// or queue that goes away with the task still queued never leaves the waiting thread blocked.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace base {

class WaitableTask {
public:
    explicit WaitableTask(const std::function<void()>& task);
    WaitableTask(const WaitableTask&) = delete;
    WaitableTask& operator=(const WaitableTask&) = delete;

    // The task to hand over; call once.
    std::function<void()> take();
    // Blocks until the task ran or was dropped. True when it ran.
    bool wait();
    // Lets the waiter go as if the task had been dropped, when the task has not started: it never
    // runs after this. A task already running is waited for as usual.
    void abandon();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool settled = false;
        bool ran = false;
        bool started = false;
        void settle(bool didRun);
    };
    // Owned by the handed-over copies only, so that dropping the last one settles the wait.
    struct Runner {
        const std::function<void()>* task;
        std::shared_ptr<State> state;
        void run();
        ~Runner();
    };

    const std::function<void()>& task_;
    std::shared_ptr<State> state_;
};

}  // namespace base
