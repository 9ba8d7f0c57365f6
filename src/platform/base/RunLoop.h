#pragma once
// The main run loop and its faces.
//
//   RunLoop        posted tasks, cancellable delayed tasks and the loop's clock; thread-safe posting
//   ThreadRunLoop  a real loop: runs on the thread that calls run(), or on its own thread after start()
//   ManualRunLoop  the tests' loop: a virtual clock that only moves on advance()
//
// The Qt-backed face lives with the window (platform/ui). Exactly one loop is "main" at a time.
//
// A task posted to the main loop runs on the main loop's thread or not at all: with no main loop
// it is dropped, never run on the thread that posted it. Process-wide workers that deliver to the
// main loop (the HTTP worker, the image loader) register how to stop with addWorkerStop(), and
// stopWorkers() is called before the main loop goes: at the end of main() and of every test.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <deque>

namespace base {

using Task = std::function<void()>;
using TaskId = uint64_t;

class RunLoop {
public:
    virtual ~RunLoop();

    // The loop that app code treats as the main thread. Set once at start-up, or per test.
    static std::shared_ptr<RunLoop> main();
    static void setMain(std::shared_ptr<RunLoop> loop);
    // True on the main loop's thread (and when no main loop is set, so plain code still runs).
    static bool isMainThread();

    // Runs the task on the loop's thread as soon as possible. Safe from any thread.
    void post(Task task);
    // Runs the task once `seconds` of the loop's clock have passed. Safe from any thread.
    TaskId postDelayed(double seconds, Task task);
    // Drops a delayed task. After this returns on the loop's thread the task never runs.
    void cancel(TaskId id);

    // Runs the task on the loop's thread and waits for it; runs it directly when already there.
    // Returns false, without having run it, when the loop dropped the task (it was destroyed
    // first). Never call this while holding a lock the loop's thread might take.
    bool runAndWait(const Task& task);

    // Seconds on the loop's clock (monotonic; virtual in tests).
    virtual double now() const = 0;
    bool isCurrentThread() const;

    // Stops a loop blocked in run()/waitUntil().
    void quit();

protected:
    RunLoop();
    void bindToCurrentThread();
    // Runs everything due at the current clock time; returns how many tasks ran.
    size_t runDueTasks();
    // Clock time of the earliest delayed task, or a negative number when none is waiting.
    double nextDeadline() const;
    bool hasDueTasks() const;
    // Asks the loop's driver to wake and run due tasks.
    virtual void wakeUp();
    // Blocks the loop's thread until work is posted, quit() is called, or the real deadline passes.
    void waitForWork(std::chrono::steady_clock::time_point deadline, bool noDeadline);
    // Blocks the loop's thread until a task is ready or due, or quit() is called.
    void waitUntilDue();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;

private:
    std::deque<Task> ready_;
    std::map<std::pair<double, uint64_t>, std::pair<TaskId, Task>> delayed_;
    std::map<TaskId, std::pair<double, uint64_t>> delayedIndex_;
    uint64_t seq_ = 0;
    TaskId nextId_ = 1;
    std::thread::id thread_;
};

// A real loop with the steady clock.
class ThreadRunLoop : public RunLoop {
public:
    ThreadRunLoop();
    ~ThreadRunLoop() override;
    double now() const override;
    // Runs on the calling thread until quit().
    void run();
    // Runs on a thread of its own until quit() or destruction.
    void start();
    void stop();

private:
    std::chrono::steady_clock::time_point origin_;
    std::thread thread_;
};

// The tests' loop: bound to the thread that makes it, time moves only on advance().
class ManualRunLoop : public RunLoop {
public:
    ManualRunLoop();
    double now() const override;

    // Runs every task that is due now, including tasks those tasks post, until none is left.
    size_t runUntilIdle();
    // Moves the virtual clock forward, running each delayed task at its own time in order.
    void advance(double seconds);
    // Waits in real time for work posted from other threads (HTTP completions, queues),
    // running it as it arrives, until `done` is true or `realTimeoutSeconds` pass.
    // Virtual time stands still. Returns whether `done` became true.
    bool waitUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10.0);

private:
    std::atomic<double> virtualNow_{0};
};

// Makes a ManualRunLoop the main loop for a test's lifetime and restores the previous one.
class ScopedManualMainLoop {
public:
    ScopedManualMainLoop();
    ~ScopedManualMainLoop();
    ManualRunLoop& loop() { return *loop_; }
    ManualRunLoop* operator->() { return loop_.get(); }

private:
    std::shared_ptr<ManualRunLoop> loop_;
    std::shared_ptr<RunLoop> previous_;
};

// Posts to the main loop; a convenience used all over the app. Without a main loop the task is
// dropped (0 for a delayed one).
void postToMain(Task task);
TaskId postToMainDelayed(double seconds, Task task);
void cancelOnMain(TaskId id);
// Runs the task on the main loop and waits for it. Returns false without running it when there
// is no main loop, or when the loop goes before running it; the waiting thread is let go then
// rather than blocked for good. The caller does not keep the loop alive while it waits.
// Work of a serial queue whose generation a stop has ended (workIsStopped()) waits on the main
// loop no more: it is refused, and one waiting at the stop is let go, its task never run.
bool runOnMainAndWait(const Task& task);

// Registers how a process-wide worker stops: its transfers cancelled, its threads joined, no event
// of it left to run. Registered once per worker; it may start again on its next use.
void addWorkerStop(Task stop);
// Lets go of the queue work waiting on the main loop, then runs every registered stop, the newest
// first, so a stop may wait for its queue's work. Main thread.
void stopWorkers();

// Every stopWorkers() ends a generation of work. A serial queue's task belongs to the generation
// of the work that queued it; work on any other thread to the current one. Workers ask before they
// start something long on behalf of that work: a task that was running or waiting at the stop must
// not start a transfer that holds the exit, while work that comes after a stop (the next test) runs.
//
// The generation of the work running on this thread.
uint64_t workGeneration();
// True when the work running on this thread belongs to a generation that has been stopped.
bool workIsStopped();
// Makes this thread's work belong to `generation` while it lives (a serial queue, around a task).
class ScopedWorkGeneration {
public:
    explicit ScopedWorkGeneration(uint64_t generation);
    ~ScopedWorkGeneration();
    ScopedWorkGeneration(const ScopedWorkGeneration&) = delete;
    ScopedWorkGeneration& operator=(const ScopedWorkGeneration&) = delete;

private:
    bool hadGeneration_;
    uint64_t previous_;
};

}  // namespace base
