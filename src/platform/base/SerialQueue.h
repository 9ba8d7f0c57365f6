#pragma once
// A work queue of width one on a thread of its own. Tasks run in the order they were added.
// Each task runs as work of the generation of the work that queued it (base::workIsStopped()): a
// task queued before base::stopWorkers() gets no new transfer started after the stop.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class SerialQueue {
public:
    explicit SerialQueue(std::string label = {});
    // Finishes the task that is running, drops the rest and joins the thread. A sync() waiting on
    // a dropped task returns without it. Destroyed by one of its own tasks, the queue lets its
    // thread end by itself once that task returns.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // False when the queue is being destroyed and the task was dropped.
    bool async(std::function<void()> task);
    // Runs the task on the queue and waits for it (directly when called from the queue itself);
    // returns without running it when the queue is being destroyed or drops it.
    void sync(const std::function<void()>& task);
    bool isCurrent() const { return std::this_thread::get_id() == threadId_; }
    const std::string& label() const { return label_; }
    // Waits until every task added so far has run.
    void drain();
    // Tasks added and not started yet.
    size_t pendingCount() const;

private:
    // Shared with the thread, which may outlive the queue when a task destroys it.
    struct Queued {
        uint64_t generation;
        std::function<void()> run;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Queued> tasks;
        bool stopping = false;
    };
    static void loop(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace base
