#include "platform/base/RunLoop.h"

#include <atomic>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/WaitableTask.h"

namespace base {

namespace {

// Never destroyed: worker threads may still look for the main loop while the process exits.
struct Globals {
    std::mutex mainMutex;
    std::shared_ptr<RunLoop> main;
    std::mutex stopsMutex;
    std::vector<Task> stops;
    std::atomic<uint64_t> generation{0};
    // Queue work waiting on the main loop: a stop lets each go (runOnMainAndWait).
    std::mutex waitsMutex;
    std::set<WaitableTask*> waits;
};

// The generation of the work this thread runs, when a serial queue set one.
thread_local bool tHasWorkGeneration = false;
thread_local uint64_t tWorkGeneration = 0;

Globals& globals() {
    static auto* state = new Globals;
    return *state;
}

// A wait of queue work on the main loop, known to stopWorkers() while it lasts. Refused when
// the work belongs to a stopped generation: the stop may be waiting for that work on the main
// thread, which would then never run the task.
class StoppableWait {
public:
    explicit StoppableWait(WaitableTask& waitable) : waitable_(waitable) {
        if (!tHasWorkGeneration) return;
        auto& g = globals();
        // Checked under the lock the stop takes after it moves the generation on: a wait that
        // comes after the stop's sweep sees the new generation.
        std::lock_guard<std::mutex> lock(g.waitsMutex);
        if (workIsStopped()) {
            refused_ = true;
            return;
        }
        g.waits.insert(&waitable_);
        registered_ = true;
    }
    ~StoppableWait() {
        if (!registered_) return;
        auto& g = globals();
        std::lock_guard<std::mutex> lock(g.waitsMutex);
        g.waits.erase(&waitable_);
    }
    StoppableWait(const StoppableWait&) = delete;
    StoppableWait& operator=(const StoppableWait&) = delete;

    bool refused() const { return refused_; }

private:
    WaitableTask& waitable_;
    bool registered_ = false;
    bool refused_ = false;
};

}  // namespace

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {}
RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::main() {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.mainMutex);
    return g.main;
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop) {
    auto& g = globals();
    std::shared_ptr<RunLoop> previous;
    {
        std::lock_guard<std::mutex> lock(g.mainMutex);
        previous = std::exchange(g.main, std::move(loop));
    }
    // A loop released here drops its tasks outside the lock: what they hold may post again.
    previous.reset();
}

bool RunLoop::isMainThread() {
    auto loop = main();
    return !loop || loop->isCurrentThread();
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = std::this_thread::get_id();
}

bool RunLoop::isCurrentThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

void RunLoop::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(task));
    }
    cv_.notify_all();
    wakeUp();
}

TaskId RunLoop::postDelayed(double seconds, Task task) {
    TaskId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        const double due = now() + (seconds > 0 ? seconds : 0);
        const auto key = std::make_pair(due, seq_++);
        delayed_.emplace(key, std::make_pair(id, std::move(task)));
        delayedIndex_.emplace(id, key);
    }
    cv_.notify_all();
    wakeUp();
    return id;
}

void RunLoop::cancel(TaskId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = delayedIndex_.find(id);
    if (it == delayedIndex_.end()) return;
    delayed_.erase(it->second);
    delayedIndex_.erase(it);
}

bool RunLoop::runAndWait(const Task& task) {
    if (isCurrentThread()) {
        task();
        return true;
    }
    WaitableTask waitable(task);
    post(waitable.take());
    return waitable.wait();
}

void RunLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    wakeUp();
}

void RunLoop::wakeUp() {}

size_t RunLoop::runDueTasks() {
    size_t ran = 0;
    // Take one batch of ready tasks at a time so a task that posts again cannot starve timers.
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(ready_);
    }
    for (auto& task : batch) {
        task();
        ++ran;
    }
    // Delayed tasks run one by one: each may cancel the next.
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (delayed_.empty()) break;
            auto it = delayed_.begin();
            if (it->first.first > now()) break;
            task = std::move(it->second.second);
            delayedIndex_.erase(it->second.first);
            delayed_.erase(it);
        }
        task();
        ++ran;
    }
    return ran;
}

double RunLoop::nextDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (delayed_.empty()) return -1;
    return delayed_.begin()->first.first;
}

bool RunLoop::hasDueTasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_.empty()) return true;
    return !delayed_.empty() && delayed_.begin()->first.first <= now();
}

void RunLoop::waitForWork(std::chrono::steady_clock::time_point deadline, bool noDeadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return quit_ || !ready_.empty(); };
    if (noDeadline) {
        cv_.wait(lock, ready);
    } else {
        cv_.wait_until(lock, deadline, ready);
    }
}

void RunLoop::waitUntilDue() {
    // The earliest deadline is read under the lock a poster takes, so a task posted between the
    // last run and the wait cannot go unseen.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_ && ready_.empty()) {
        if (delayed_.empty()) {
            cv_.wait(lock);
            continue;
        }
        const double wait = delayed_.begin()->first.first - now();
        if (wait <= 0) return;
        cv_.wait_for(lock, std::chrono::duration<double>(wait));
    }
}

// ThreadRunLoop

ThreadRunLoop::ThreadRunLoop() : origin_(std::chrono::steady_clock::now()) {}

ThreadRunLoop::~ThreadRunLoop() { stop(); }

double ThreadRunLoop::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void ThreadRunLoop::run() {
    bindToCurrentThread();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_) {
                quit_ = false;
                return;
            }
        }
        runDueTasks();
        waitUntilDue();
    }
}

void ThreadRunLoop::start() {
    std::mutex m;
    std::condition_variable cv;
    bool bound = false;
    thread_ = std::thread([&] {
        bindToCurrentThread();
        {
            std::lock_guard<std::mutex> lock(m);
            bound = true;
        }
        cv.notify_all();
        run();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return bound; });
}

void ThreadRunLoop::stop() {
    if (thread_.joinable()) {
        quit();
        thread_.join();
    }
}

// ManualRunLoop

ManualRunLoop::ManualRunLoop() { bindToCurrentThread(); }

double ManualRunLoop::now() const { return virtualNow_; }

size_t ManualRunLoop::runUntilIdle() {
    size_t total = 0;
    while (hasDueTasks()) total += runDueTasks();
    return total;
}

void ManualRunLoop::advance(double seconds) {
    const double target = virtualNow_ + (seconds > 0 ? seconds : 0);
    runUntilIdle();
    for (;;) {
        const double next = nextDeadline();
        if (next < 0 || next > target) break;
        if (next > virtualNow_) virtualNow_ = next;
        runUntilIdle();
    }
    virtualNow_ = target;
    runUntilIdle();
}

bool ManualRunLoop::waitUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(realTimeoutSeconds));
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Short slices, so a condition made true by another thread without a post is seen too.
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        waitForWork(slice, false);
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = false;
    }
}

ScopedManualMainLoop::ScopedManualMainLoop()
    : loop_(std::make_shared<ManualRunLoop>()), previous_(RunLoop::main()) {
    RunLoop::setMain(loop_);
}

ScopedManualMainLoop::~ScopedManualMainLoop() {
    // The last loop goes: nothing may deliver to the main thread any more.
    if (!previous_) stopWorkers();
    loop_->runUntilIdle();
    RunLoop::setMain(previous_);
}

void postToMain(Task task) {
    if (auto loop = RunLoop::main()) loop->post(std::move(task));
}

TaskId postToMainDelayed(double seconds, Task task) {
    auto loop = RunLoop::main();
    return loop ? loop->postDelayed(seconds, std::move(task)) : 0;
}

void cancelOnMain(TaskId id) {
    if (auto loop = RunLoop::main()) loop->cancel(id);
}

bool runOnMainAndWait(const Task& task) {
    auto loop = RunLoop::main();
    if (!loop) return false;
    if (loop->isCurrentThread()) {
        task();
        return true;
    }
    WaitableTask waitable(task);
    StoppableWait stoppable(waitable);
    if (stoppable.refused()) return false;
    loop->post(waitable.take());
    // Not held while waiting, so a loop that goes away drops the task and lets this thread go.
    loop.reset();
    return waitable.wait();
}

void addWorkerStop(Task stop) {
    auto& g = globals();
    std::lock_guard<std::mutex> lock(g.stopsMutex);
    g.stops.push_back(std::move(stop));
}

void stopWorkers() {
    std::vector<Task> stops;
    {
        auto& g = globals();
        // Before the stops are taken: a worker that registers its stop after this copy sees the
        // new generation when it registers.
        ++g.generation;
        {
            // Queue work of the generation just ended no longer waits on the main loop: a stop
            // below may wait for that work, here on the main thread.
            std::lock_guard<std::mutex> lock(g.waitsMutex);
            for (WaitableTask* waitable : g.waits) waitable->abandon();
        }
        std::lock_guard<std::mutex> lock(g.stopsMutex);
        stops = g.stops;
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) (*it)();
}

uint64_t workGeneration() { return tHasWorkGeneration ? tWorkGeneration : globals().generation.load(); }

bool workIsStopped() { return tHasWorkGeneration && tWorkGeneration < globals().generation.load(); }

ScopedWorkGeneration::ScopedWorkGeneration(uint64_t generation)
    : hadGeneration_(tHasWorkGeneration), previous_(tWorkGeneration) {
    tHasWorkGeneration = true;
    tWorkGeneration = generation;
}

ScopedWorkGeneration::~ScopedWorkGeneration() {
    tHasWorkGeneration = hadGeneration_;
    tWorkGeneration = previous_;
}

}  // namespace base
