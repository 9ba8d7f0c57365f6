/*
 * Drives base::RunLoop's tasks from Qt. wakeUp queues a call to service on the Qt thread. service
 * either stops the running QEventLoop when the quit flag is set, or runs the due tasks and then
 * calls schedule. schedule queues another service, arms the single-shot timer for the next
 * deadline, or stops the timer. run nests a QEventLoop and restores the outer one on return, so
 * service only ever quits the innermost loop.
 */
#include "platform/ui/QtRunLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

#include "platform/ui/Application.h"

namespace ui {

QtRunLoop::QtRunLoop() : origin_(std::chrono::steady_clock::now()) {
    Application::ensure();
    bindToCurrentThread();
    context_ = new QObject();
    timer_ = new QTimer(context_);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, context_, [this] { service(); });
}

QtRunLoop::~QtRunLoop() {
    // Deleting the context drops any queued wake-up aimed at it.
    delete context_;
}

double QtRunLoop::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void QtRunLoop::wakeUp() {
    // Many posts between two turns need one wake-up only.
    if (wakePending_.exchange(true)) return;
    QMetaObject::invokeMethod(context_, [this] { service(); }, Qt::QueuedConnection);
}

void QtRunLoop::service() {
    // This is cleared before the tasks run, so a post made by a task queues a fresh call.
    wakePending_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_) {
            quit_ = false;
            if (running_) running_->quit();
            return;
        }
    }
    runDueTasks();
    schedule();
}

void QtRunLoop::schedule() {
    if (hasDueTasks()) {
        wakeUp();
        return;
    }
    const double next = nextDeadline();
    if (next < 0) {
        timer_->stop();
        return;
    }
    const double wait = std::max(0.0, next - now());
    // The wait is rounded up so the timer never fires early: a wait of 0.0101 s becomes 11 ms.
    timer_->start(static_cast<int>(std::ceil(wait * 1000)));
}

void QtRunLoop::run() {
    QEventLoop loop;
    QEventLoop* outer = running_;
    running_ = &loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = false;
    }
    service();
    loop.exec();
    running_ = outer;
}

}  // namespace ui
