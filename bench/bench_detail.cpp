// The detail screen: from opening it to its painted information panel, against the sample
// backend on loopback, in the app's own window with the Qt main loop.
//
// Each run opens the detail of one series on the first tab the way a poster does, and notes when
// the reply has been applied (title and panel texts set), when the window has painted the panel,
// and when the poster picture has been painted too. The first run is cold (the first connection,
// fonts); the others show the steady cost.
//
//   bench_detail [runs]        (default 20; the backend binary: APP_SAMPLE_BACKEND or the build's)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "BenchBackend.h"
#include "app/AppDelegate.h"
#include "app/AppLauncher.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowHost.h"
#include "screens/detail/DetailViewController.h"

using bench::Clock;
using bench::ms;
using bench::percentile;

namespace {

// Runs Qt's events (and with them the main loop) until `done`, for at most `seconds`.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Run {
    double reply = -1;   // open until the reply is on the panel's labels
    double panel = -1;   // open until the window painted them
    double poster = -1;  // open until the poster was painted as well
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);

    bench::Backend backend;
    if (!backend.startForApp("bench_detail")) return 1;
    AppLauncher::prepareProcess();
    base::RunLoop::setMain(std::make_shared<ui::QtRunLoop>());

    const std::string sandbox =
        (std::filesystem::temp_directory_path() / ("bench-detail-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(sandbox);
    base::Sandbox::setRoot(sandbox);

    auto app = AppLauncher::launch();
    auto window = app->window();
    ui::WindowHost host(window);
    host.show();
    if (!pumpUntil([&] { return !window->needsDisplay(); }, 10)) {
        std::fprintf(stderr, "bench_detail: the shell was never painted\n");
        return 1;
    }
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
    auto nav = tabs ? std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers().at(0)) : nullptr;
    if (!nav) {
        std::fprintf(stderr, "bench_detail: no navigation stack on the first tab\n");
        return 1;
    }

    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        Run run;
        auto detail = std::make_shared<DetailViewController>();
        detail->setVid("2001");
        const auto t0 = Clock::now();
        nav->pushViewController(detail, true);
        if (pumpUntil([&] { return detail->videoInfo() && !detail->lb_title->text().empty(); }, 10)) {
            run.reply = ms(t0, Clock::now());
            window->setNeedsDisplay();
            if (pumpUntil([&] { return !window->needsDisplay(); }, 10)) run.panel = ms(t0, Clock::now());
            if (pumpUntil([&] { return detail->img_poster->image() != nullptr; }, 10)) {
                window->setNeedsDisplay();
                if (pumpUntil([&] { return !window->needsDisplay(); }, 10)) run.poster = ms(t0, Clock::now());
            }
        }
        results.push_back(run);
        nav->popToRootViewControllerAnimated(false);
        pumpUntil([&] { return !window->needsDisplay(); }, 10);
        // Let the popped screen's pending work end before the next run.
        pumpUntil([] { return false; }, 0.05);
    }
    AppDelegate::setShared(nullptr);
    std::filesystem::remove_all(sandbox);

    std::vector<double> reply, panel, poster;
    int failed = 0;
    for (size_t i = 1; i < results.size(); ++i) {
        if (results[i].panel < 0) ++failed;
        if (results[i].reply >= 0) reply.push_back(results[i].reply);
        if (results[i].panel >= 0) panel.push_back(results[i].panel);
        if (results[i].poster >= 0) poster.push_back(results[i].poster);
    }
    const Run& cold = results.front();
    std::printf("detail screen: open to painted information panel (sample backend on loopback)\n");
    std::printf("  cold run: reply on the panel %.2f ms, panel painted %.2f ms, poster painted %.2f ms\n", cold.reply,
                cold.panel, cold.poster);
    std::printf("  warm runs (%zu): reply on the panel median %.2f ms, p90 %.2f ms\n", reply.size(),
                percentile(reply, 0.5), percentile(reply, 0.9));
    std::printf("                 panel painted     median %.2f ms, p90 %.2f ms, max %.2f ms\n", percentile(panel, 0.5),
                percentile(panel, 0.9), percentile(panel, 1.0));
    std::printf("                 poster painted    median %.2f ms, p90 %.2f ms\n", percentile(poster, 0.5),
                percentile(poster, 0.9));
    if (failed) std::printf("  %d runs never painted the panel\n", failed);
    return failed ? 1 : 0;
}
