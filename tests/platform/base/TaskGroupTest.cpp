// The per-owner delayed work: once cancelled (by hand, by cancelAll or by the group's end) nothing
// of it runs, even a task whose time has come; a task holding a closed owner does nothing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/base/TaskGroup.h"

namespace {

TEST(TaskGroup, RunsPostedAndDelayedTasksInTimeOrder) {
    base::ScopedManualMainLoop main;
    base::TaskGroup group;
    std::vector<int> ran;
    group.postDelayed(2, [&] { ran.push_back(2); });
    group.postDelayed(1, [&] { ran.push_back(1); });
    group.post([&] { ran.push_back(0); });
    EXPECT_EQ(group.pendingCount(), 3u);
    main->advance(1.5);
    EXPECT_EQ(ran, std::vector<int>({0, 1}));
    main->advance(1);
    EXPECT_EQ(ran, std::vector<int>({0, 1, 2}));
    EXPECT_EQ(group.pendingCount(), 0u);
}

// Each way of stopping the group, applied when every task is already due.
TEST(TaskGroup, NothingRunsAfterCancelEvenWhenAlreadyDue) {
    struct Case {
        const char* name;
        void (*stop)(std::unique_ptr<base::TaskGroup>&, base::TaskId posted, base::TaskId delayed);
    };
    const Case cases[] = {
        {"cancelAll", [](auto& g, base::TaskId, base::TaskId) { g->cancelAll(); }},
        {"destructor", [](auto& g, base::TaskId, base::TaskId) { g.reset(); }},
        {"cancel each", [](auto& g, base::TaskId a, base::TaskId b) { g->cancel(a), g->cancel(b); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::ScopedManualMainLoop main;
        auto group = std::make_unique<base::TaskGroup>();
        int ran = 0;
        base::TaskId posted = 0;
        // At 0.5 s, in this order: a step posts a group task (queued, not yet run), a step stops the
        // group, then the group's own delayed task, due at the same moment.
        main->postDelayed(0.5, [&] { posted = group->post([&] { ++ran; }); });
        main->postDelayed(0.5, [&] { c.stop(group, posted, 1); });
        const auto delayed = group->postDelayed(0.5, [&] { ++ran; });
        ASSERT_EQ(delayed, 1u);
        main->advance(1);
        EXPECT_NE(posted, 0u);
        EXPECT_EQ(ran, 0);
        if (group) {
            EXPECT_EQ(group->pendingCount(), 0u);
        }
    }
}

TEST(TaskGroup, CancelStopsOnlyThatTaskAndReleasesItsCaptures) {
    base::ScopedManualMainLoop main;
    base::TaskGroup group;
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    int ran = 0;
    const auto id = group.postDelayed(1, [held = std::move(held), &ran] { ran += *held; });
    group.postDelayed(1, [&] { ran += 1; });
    group.cancel(id);
    EXPECT_TRUE(watch.expired());
    main->advance(2);
    EXPECT_EQ(ran, 1);
    // A task cancelled by its own run or cancelled twice is harmless.
    group.cancel(id);
}

TEST(TaskGroup, ATaskHoldingAClosedOwnerDoesNothing) {
    base::ScopedManualMainLoop main;
    struct Screen : std::enable_shared_from_this<Screen> {
        base::TaskGroup tasks_;
        int* hits = nullptr;
        void start() {
            tasks_.postDelayed(1, [weak = weak_from_this()] {
                if (auto self = weak.lock()) ++*self->hits;
            });
        }
    };
    int hits = 0;
    base::TaskGroup outside;
    auto screen = std::make_shared<Screen>();
    screen->hits = &hits;
    screen->start();
    // A task on another group still holding the screen weakly.
    outside.postDelayed(1, [weak = std::weak_ptr<Screen>(screen)] {
        if (auto self = weak.lock()) ++*self->hits;
    });
    screen.reset();
    main->advance(2);
    EXPECT_EQ(hits, 0);
}

TEST(TaskGroup, TasksMayPostAndCancelInsideTheGroup) {
    base::ScopedManualMainLoop main;
    base::TaskGroup group;
    int ran = 0;
    base::TaskId later = 0;
    group.post([&] {
        later = group.postDelayed(1, [&] { ran += 100; });
        group.post([&] { ++ran; });
    });
    main->runUntilIdle();
    EXPECT_EQ(ran, 1);
    group.post([&] { group.cancelAll(); });
    main->advance(2);
    EXPECT_EQ(ran, 1);
    EXPECT_NE(later, 0u);
}

TEST(TaskGroup, WithoutAMainLoopNothingIsQueued) {
    base::TaskGroup group;
    int ran = 0;
    EXPECT_EQ(group.post([&] { ++ran; }), 0u);
    EXPECT_EQ(group.pendingCount(), 0u);
}

}  // namespace
