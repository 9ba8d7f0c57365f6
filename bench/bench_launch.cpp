// Launch to the first painted frame of the tab shell, against the sample backend on loopback.
//
// Each run starts from an empty sandbox: the application delegate's start-up (property lists,
// database, the synchronous start-up request and its reply), the shell's view loaded, the window
// shown and painted once. The first run is cold (fonts, images, the first connection); the
// others show the steady cost. Prints the phases of the cold run and the spread of the rest.
//
//   bench_launch [runs]        (default 20; the backend binary: APP_SAMPLE_BACKEND or the build's)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "BenchBackend.h"
#include "app/AppLauncher.h"
#include "net/ApiServerConfig.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/PushService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/QtRunLoop.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/WindowHost.h"
#include "screens/home/HomeViewController.h"

namespace {

using bench::Clock;
using bench::ms;
using bench::percentile;

const char* const kStepNames[] = {"status bar", "push registration", "token", "property lists", "analytics",
                                   "database", "managers", "icon badge", "reachability", "start-up request",
                                   "reply applied", "splash", "push launch"};

// Notes when each start-up step ends.
class TimedAppDelegate : public AppDelegate {
public:
    std::vector<std::pair<LaunchStep, Clock::time_point>> marks;

protected:
    void launchStepDone(LaunchStep step) override { marks.emplace_back(step, Clock::now()); }
};

struct Run {
    double startup = 0;  // the delegate's start-up sequence and the shell loaded
    double frame = 0;    // the window shown until its first frame is painted
    double content = -1; // the first frame until the home screen's sections are painted
    std::vector<std::pair<const char*, double>> steps;
    double total() const { return startup + frame; }
};

Run launchOnce(const std::string& sandbox) {
    std::filesystem::remove_all(sandbox);
    std::filesystem::create_directories(sandbox);
    base::Sandbox::setRoot(sandbox);
    base::UserDefaults::resetStandardForTesting();
    SqliteHandle::closeDatabaseForTesting();
    ApiServerConfig::resetForTesting();
    ui::SharedApplication::shared().reset();
    services::PushService::shared().reset();

    Run run;
    const auto t0 = Clock::now();
    auto app = std::make_shared<TimedAppDelegate>();
    AppLauncher::launch(nlohmann::json::object(), app);
    const auto t1 = Clock::now();
    auto previous = t0;
    for (const auto& [step, at] : app->marks) {
        run.steps.emplace_back(kStepNames[static_cast<int>(step)], ms(previous, at));
        previous = at;
    }
    run.steps.emplace_back("shell shown", ms(previous, t1));
    ui::WindowHost host(app->window());
    host.show();
    // The window asks for a frame when it is made; painting it clears the request.
    const auto deadline = t1 + std::chrono::seconds(10);
    while (app->window()->needsDisplay() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const auto t2 = Clock::now();
    run.startup = ms(t0, t1);
    run.frame = ms(t1, t2);
    if (app->window()->needsDisplay()) run.frame = -1;
    // The home screen asks for its sections as it loads; once they are in, the next paint shows them.
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
    auto nav = tabs ? std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers().at(0)) : nullptr;
    auto home = nav ? std::dynamic_pointer_cast<HomeViewController>(nav->topViewController()) : nullptr;
    if (home) {
        const auto limit = t2 + std::chrono::seconds(10);
        while ((home->listData().empty() || home->focusData().empty()) && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!home->listData().empty()) {
            app->window()->setNeedsDisplay();
            while (app->window()->needsDisplay() && Clock::now() < limit) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            if (!app->window()->needsDisplay()) run.content = ms(t2, Clock::now());
        }
    }
    AppDelegate::setShared(nullptr);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const auto processStart = Clock::now();
    bench::Backend backend;
    if (!backend.startForApp("bench_launch")) return 1;

    const auto qtStart = Clock::now();
    AppLauncher::prepareProcess();
    auto loop = std::make_shared<ui::QtRunLoop>();
    base::RunLoop::setMain(loop);
    const double qtMs = ms(qtStart, Clock::now());

    const std::string sandbox = (std::filesystem::temp_directory_path() / ("bench-launch-" + std::to_string(getpid()))).string();
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) results.push_back(launchOnce(sandbox));
    std::filesystem::remove_all(sandbox);
    // One backend round trip, for scale: the home sections' request, decoded as the app does not.
    std::vector<double> trips;
    for (int i = 0; i < 10; ++i) {
        const auto t = Clock::now();
        if (!backend.get("index_lists.php")) break;
        trips.push_back(ms(t, Clock::now()));
    }

    const Run cold = results.front();
    std::vector<double> warm;
    for (size_t i = 1; i < results.size(); ++i) warm.push_back(results[i].total());
    std::sort(warm.begin(), warm.end());
    auto pct = [&](double p) { return percentile(warm, p); };

    std::vector<double> content;
    for (size_t i = 1; i < results.size(); ++i) {
        if (results[i].content >= 0) content.push_back(results[i].content);
    }

    std::printf("launch to first painted frame of the tab shell (sample backend on loopback)\n");
    std::printf("  Qt application and main loop made:   %8.2f ms (once per process)\n", qtMs);
    std::printf("  cold run: start-up %.2f ms + first frame %.2f ms = %.2f ms\n", cold.startup, cold.frame, cold.total());
    for (const auto& [name, took] : cold.steps) std::printf("      %-20s %8.2f ms\n", name, took);
    std::printf("  process start to cold first frame:   %8.2f ms\n",
                ms(processStart, qtStart) + qtMs + cold.total());
    std::printf("  warm runs (%zu): median %.2f ms, p10 %.2f ms, p90 %.2f ms, max %.2f ms\n", warm.size(), pct(0.5),
                pct(0.1), pct(0.9), warm.back());
    std::printf("home screen's sections painted, after the first frame (goal: within one round trip)\n");
    std::printf("  cold run: %.2f ms\n", cold.content);
    std::printf("  warm runs (%zu): median %.2f ms, p90 %.2f ms, max %.2f ms\n", content.size(), percentile(content, 0.5),
                percentile(content, 0.9), percentile(content, 1.0));
    std::printf("  one backend round trip (index_lists.php, libcurl): median %.2f ms\n", percentile(trips, 0.5));
    std::printf("  launch to home content painted, warm median: %.2f ms (goal: under 400 ms)\n",
                pct(0.5) + percentile(content, 0.5));
    return content.size() + 1 == results.size() ? 0 : 1;
}
