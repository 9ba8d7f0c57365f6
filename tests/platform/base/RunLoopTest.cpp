#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/Timer.h"

using base::ManualRunLoop;
using base::ScopedManualMainLoop;

namespace {

// Waits in real time for another thread, with a bound that only a hang reaches.
bool spinUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(ManualRunLoop, DelayedTasksRunInDueOrderOnlyWhenTimeAdvances) {
    ScopedManualMainLoop main;
    std::vector<int> order;
    main->postDelayed(2.0, [&] { order.push_back(2); });
    main->postDelayed(1.0, [&] { order.push_back(1); });
    main->post([&] { order.push_back(0); });
    main->runUntilIdle();
    EXPECT_EQ(order, std::vector<int>({0}));
    main->advance(1.5);
    EXPECT_EQ(order, std::vector<int>({0, 1}));
    EXPECT_DOUBLE_EQ(main->now(), 1.5);
    main->advance(0.5);
    EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
}

TEST(ManualRunLoop, TasksPostedByTasksAtTheSameTimeRunBeforeLaterOnes) {
    ScopedManualMainLoop main;
    std::vector<double> seen;
    main->postDelayed(1.0, [&] {
        seen.push_back(main->now());
        main->postDelayed(0.0, [&] { seen.push_back(main->now()); });
        main->postDelayed(0.5, [&] { seen.push_back(main->now()); });
    });
    main->advance(10);
    EXPECT_EQ(seen, std::vector<double>({1.0, 1.0, 1.5}));
}

TEST(ManualRunLoop, CancelledDelayedTaskNeverRunsEvenWhenCancelledByAnEarlierTaskDueTheSameTime) {
    ScopedManualMainLoop main;
    bool ran = false;
    base::TaskId second = 0;
    main->postDelayed(1.0, [&] { main->cancel(second); });
    second = main->postDelayed(1.0, [&] { ran = true; });
    main->advance(2);
    EXPECT_FALSE(ran);
}

TEST(ManualRunLoop, WaitUntilRunsWorkPostedFromOtherThreadsWithoutMovingTime) {
    ScopedManualMainLoop main;
    std::atomic<bool> onMain{false};
    std::thread worker([&] { base::postToMain([&] { onMain = base::RunLoop::isMainThread(); }); });
    EXPECT_TRUE(main->waitUntil([&] { return onMain.load(); }, 5));
    worker.join();
    EXPECT_DOUBLE_EQ(main->now(), 0.0);
}

TEST(ManualRunLoop, RunAndWaitFromAnotherThreadRunsOnTheLoopThread) {
    ScopedManualMainLoop main;
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        base::runOnMainAndWait([&] { ranOnMain = base::RunLoop::isMainThread(); });
        done = true;
    });
    EXPECT_TRUE(main->waitUntil([&] { return done.load(); }, 5));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(Timer, RepeatingTimerFiresOncePerIntervalUntilInvalidated) {
    ScopedManualMainLoop main;
    int fired = 0;
    auto timer = base::Timer::scheduled(1.0, true, [&](base::Timer& t) {
        if (++fired == 31) t.invalidate();
    });
    main->advance(100);
    EXPECT_EQ(fired, 31);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, InvalidateBeforeDueAndDroppingTheTimerBothStopIt) {
    ScopedManualMainLoop main;
    int fired = 0;
    auto kept = base::Timer::scheduled(1.0, false, [&](base::Timer&) { ++fired; });
    kept->invalidate();
    {
        auto dropped = base::Timer::scheduled(1.0, true, [&](base::Timer&) { ++fired; });
    }
    main->advance(5);
    EXPECT_EQ(fired, 0);
}

TEST(ThreadRunLoop, RunsPostedAndDelayedTasksOnItsThread) {
    base::ThreadRunLoop loop;
    loop.start();
    std::atomic<int> count{0};
    std::atomic<bool> onLoop{true};
    for (int i = 0; i < 3; ++i) loop.post([&] { onLoop = onLoop && loop.isCurrentThread(); ++count; });
    loop.postDelayed(0.01, [&] { ++count; });
    EXPECT_TRUE(spinUntil([&] { return count == 4; }));
    loop.stop();
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(onLoop);
}

// A delayed task posted from another thread just as the loop runs out of work and goes to
// sleep must still wake it; the ready task makes the loop reach that point at the same moment.
TEST(ThreadRunLoop, ADelayedTaskPostedAsTheLoopFallsAsleepStillRuns) {
    base::ThreadRunLoop loop;
    loop.start();
    std::atomic<int> count{0};
    int missed = 0;
    for (int round = 1; round <= 1000 && missed == 0; ++round) {
        loop.post([&] { ++count; });
        loop.postDelayed(0.0005, [&] { ++count; });
        // A loop that slept through the delayed task never runs it: only that reaches the bound.
        if (!spinUntil([&] { return count == 2 * round; })) ++missed;
    }
    loop.stop();
    EXPECT_EQ(missed, 0);
}

TEST(SerialQueue, RunsTasksOneAtATimeInOrder) {
    base::SerialQueue queue("test");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 50; ++i) {
        queue.async([&, i] {
            if (++running > 1) overlapped = true;
            order.push_back(i);
            --running;
        });
    }
    queue.drain();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

namespace {

// A manual loop that tells when something was posted to it.
class ObservedLoop : public base::ManualRunLoop {
public:
    std::atomic<int> posts{0};

protected:
    void wakeUp() override { ++posts; }
};

}  // namespace

// Main-thread work never runs on the thread that posted it, with or without a main loop.
TEST(MainThreadTasks, WithoutAMainLoopAPostedTaskIsDroppedNotRunOnThePostingThread) {
    ASSERT_EQ(base::RunLoop::main(), nullptr);
    std::atomic<bool> ran{false};
    std::atomic<bool> waited{false};
    std::atomic<bool> waitRan{true};
    std::thread worker([&] {
        base::postToMain([&] { ran = true; });
        waitRan = base::runOnMainAndWait([&] { ran = true; });
        waited = true;
    });
    worker.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(waitRan);
    // A loop set afterwards does not inherit them either.
    ScopedManualMainLoop main;
    main->runUntilIdle();
    EXPECT_FALSE(ran);
}

TEST(MainThreadTasks, RunOnMainAndWaitIsLetGoWhenTheLoopGoesBeforeRunningIt) {
    auto loop = std::make_shared<ObservedLoop>();
    base::RunLoop::setMain(loop);
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> result{true};
    std::thread worker([&] {
        result = base::runOnMainAndWait([&] { ran = true; });
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return loop->posts.load() > 0; }));
    EXPECT_FALSE(returned);
    // The loop goes without running its tasks: the waiting thread must not stay blocked.
    base::RunLoop::setMain(nullptr);
    loop.reset();
    const bool letGo = spinUntil([&] { return returned.load(); });
    if (!letGo) {
        // Unblock the thread so the program can end, then fail.
        worker.detach();
        FAIL() << "runOnMainAndWait still waits on a loop that is gone";
    }
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(result);
}

// A stop on the main thread may wait for a queue's work, so that work waits on the main loop no
// more: the wait under way at the stop is let go and the next one refused, neither task ever run.
// Work queued after the stop waits on the main loop as before.
TEST(MainThreadTasks, TheWorkersStopLetsGoOfQueueWorkWaitingOnTheMainLoop) {
    auto loop = std::make_shared<ObservedLoop>();
    base::RunLoop::setMain(loop);
    base::SerialQueue queue("waits");
    std::atomic<bool> ran{false};
    std::atomic<bool> waiting{true};
    std::atomic<bool> afterStop{true};
    std::atomic<bool> returned{false};
    queue.async([&] {
        waiting = base::runOnMainAndWait([&] { ran = true; });
        afterStop = base::runOnMainAndWait([&] { ran = true; });
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return loop->posts.load() > 0; }));

    base::stopWorkers();
    const bool letGo = spinUntil([&] { return returned.load(); });
    if (!letGo) {
        // The loop goes, which lets the queue's thread go, so the program can end; then fail.
        base::RunLoop::setMain(nullptr);
        loop.reset();
        queue.drain();
        FAIL() << "queue work of a stopped generation still waits on the main loop";
    }
    loop->runUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(waiting);
    EXPECT_FALSE(afterStop);

    std::atomic<bool> laterResult{false};
    std::atomic<bool> laterReturned{false};
    queue.async([&] {
        laterResult = base::runOnMainAndWait([&] { ran = true; });
        laterReturned = true;
    });
    EXPECT_TRUE(loop->waitUntil([&] { return laterReturned.load(); }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(laterResult);
    base::RunLoop::setMain(nullptr);
}

TEST(MainThreadTasks, TheLastMainLoopStopsTheRegisteredWorkersBeforeItGoes) {
    static std::vector<std::string> stops;
    static bool registered = false;
    if (!registered) {
        registered = true;
        base::addWorkerStop([] { stops.push_back("first"); });
        base::addWorkerStop([] { stops.push_back("second"); });
    }
    stops.clear();
    {
        ScopedManualMainLoop outer;
        {
            ScopedManualMainLoop inner;
        }
        EXPECT_TRUE(stops.empty()) << "a loop that hands back to another one stops nothing";
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"second", "first"}));
}

TEST(SerialQueue, ATaskMayDestroyItsOwnQueueAndTheTasksBehindItAreDropped) {
    auto* queue = new base::SerialQueue("self");
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> destroyed{false};
    std::atomic<bool> laterRan{false};
    queue->async([&, open] {
        open.wait();
        delete queue;
        destroyed = true;
    });
    queue->async([&] { laterRan = true; });
    gate.set_value();
    ASSERT_TRUE(spinUntil([&] { return destroyed.load(); }));
    EXPECT_FALSE(laterRan);
}

// A sync() waiting behind a running task when the queue is destroyed returns without its task;
// the destructor then waits only for the running one.
TEST(SerialQueue, DestroyingTheQueueLetsAPendingSyncGo) {
    auto queue = std::make_unique<base::SerialQueue>("sync");
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> blockerStarted{false};
    queue->async([&, open] {
        blockerStarted = true;
        open.wait();
    });
    ASSERT_TRUE(spinUntil([&] { return blockerStarted.load(); }));

    std::atomic<bool> syncRan{false};
    std::atomic<bool> syncReturned{false};
    std::thread waiter([&] {
        queue->sync([&] { syncRan = true; });
        syncReturned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return queue->pendingCount() == 1; }));

    std::thread destroyer([&] { queue.reset(); });
    const bool letGo = spinUntil([&] { return syncReturned.load(); });
    gate.set_value();
    destroyer.join();
    if (!letGo) {
        waiter.detach();
        FAIL() << "sync() still waits on a task its destroyed queue dropped";
    }
    waiter.join();
    EXPECT_FALSE(syncRan);
}
