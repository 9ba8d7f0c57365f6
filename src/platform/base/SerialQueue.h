#pragma once
// A work queue of width one on a thread of its own. Tasks run in the order they were added.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class SerialQueue {
public:
    explicit SerialQueue(std::string label = {});
    // Finishes the task that is running, drops the rest and joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // False when the queue is being destroyed and the task was dropped.
    bool async(std::function<void()> task);
    // Runs the task on the queue and waits for it (directly when called from the queue itself);
    // returns at once, without running it, when the queue is being destroyed.
    void sync(const std::function<void()>& task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& label() const { return label_; }
    // Waits until every task added so far has run.
    void drain();

private:
    void loop();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace base
