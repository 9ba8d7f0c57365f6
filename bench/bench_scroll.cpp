// Frame time while scrolling the app's long screens: each frame moves the scroll view on by a
// finger's step, lays the window out and paints it at the phone's scale of 2, the way the window
// host paints a frame. The screens run in the whole app (tab shell, navigation bar) over the
// sample backend on loopback, on a manual main loop.
//
//   the home screen (carousel and four poster rows) as the sample backend fills it
//   a ranked list of 200 rows
//   the episode grid of a 200-episode series on the detail screen (5 columns, one group)
//
//   bench_scroll [frames]      (default 240; the backend binary: APP_SAMPLE_BACKEND or the build's)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "BenchBackend.h"
#include "app/AppDelegate.h"
#include "app/AppLauncher.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Painter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "screens/detail/DetailViewController.h"
#include "screens/home/HomeViewController.h"
#include "screens/lists/ListViewController.h"

using bench::Clock;
using bench::ms;
using bench::percentile;

namespace {

struct Frames {
    std::vector<double> layout, paint, total;
    double travelled = 0;
};

// Scrolls down and back up in steps of 12 points (a brisk flick at 60 frames a second).
Frames scroll(ui::Window& window, ui::ScrollView& view, int frames) {
    Frames out;
    const double range = std::max(0.0, view.contentSize().height - view.bounds().height());
    double y = view.contentOffset().y;
    double step = 12;
    for (int f = 0; f < frames; ++f) {
        if (y + step > range || y + step < 0) step = -step;
        y = std::clamp(y + step, 0.0, range);
        out.travelled += std::abs(step);
        const auto t0 = Clock::now();
        view.setContentOffset({view.contentOffset().x, y});
        window.layoutIfNeeded();
        const auto t1 = Clock::now();
        ui::Painter::render(window, 2);
        const auto t2 = Clock::now();
        out.layout.push_back(ms(t0, t1));
        out.paint.push_back(ms(t1, t2));
        out.total.push_back(ms(t0, t2));
    }
    return out;
}

void print(const char* what, const Frames& f, double contentHeight) {
    std::printf("%s (content %.0f pt, %zu frames, %.0f pt travelled)\n", what, contentHeight, f.total.size(),
                f.travelled);
    std::printf("  layout  median %.3f ms, p90 %.3f ms, max %.3f ms\n", percentile(f.layout, 0.5),
                percentile(f.layout, 0.9), percentile(f.layout, 1.0));
    std::printf("  paint   median %.3f ms, p90 %.3f ms, max %.3f ms\n", percentile(f.paint, 0.5),
                percentile(f.paint, 0.9), percentile(f.paint, 1.0));
    std::printf("  frame   median %.3f ms, p90 %.3f ms, max %.3f ms (goal: under 8 ms)\n", percentile(f.total, 0.5),
                percentile(f.total, 0.9), percentile(f.total, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 240;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    bench::Backend backend;
    if (!backend.startForApp("bench_scroll")) return 1;
    const std::string sandbox =
        (std::filesystem::temp_directory_path() / ("bench-scroll-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(sandbox);
    base::Sandbox::setRoot(sandbox);

    base::ScopedManualMainLoop main;
    ui::Application::ensure();
    auto app = AppLauncher::launch();
    main->runUntilIdle();
    auto window = app->window();
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(ui::SharedApplication::shared().rootViewController());
    auto nav = tabs ? std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers().at(0)) : nullptr;
    if (!nav) {
        std::fprintf(stderr, "bench_scroll: no navigation stack on the first tab\n");
        return 1;
    }
    int status = 0;
    // Lets pictures and late replies arrive: real time, the clock standing still.
    auto settle = [&] {
        main->waitUntil([] { return false; }, 1.0);
        main->runUntilIdle();
        window->layoutIfNeeded();
    };

    // The home screen.
    auto home = std::dynamic_pointer_cast<HomeViewController>(nav->topViewController());
    if (!home || !main->waitUntil([&] { return !home->listData().empty(); }, 10)) {
        std::fprintf(stderr, "bench_scroll: the home screen did not fill\n");
        status = 1;
    } else {
        settle();
        print("home screen (carousel and poster rows)", scroll(*window, *home->tableview, frames),
              home->tableview->contentSize().height);
    }

    // A ranked list of 200 rows, answered as one page.
    nlohmann::json rows = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
        const std::string id = std::to_string(1001 + i % 8);
        rows.push_back({{"id", id},
                        {"title", "排行第" + std::to_string(i + 1) + "名"},
                        {"poster", backend.front + "img/poster/" + id + ".png"},
                        {"year", "2014"},
                        {"rating", std::to_string(5 + i % 5) + ".5"},
                        {"rating_count", std::to_string(100 + i)},
                        {"tags", "剧情 / 爱情"},
                        {"type", "movie"}});
    }
    if (!backend.setData("list.php", rows)) {
        std::fprintf(stderr, "bench_scroll: the backend did not take the list\n");
        return 1;
    }
    auto list = std::make_shared<ListViewController>();
    list->setShowTitle("电影");
    list->setApiUrl(backend.front + "list.php?channel=movie");
    nav->pushViewController(list, false);
    main->waitUntil([&] { return list->dataArray().size() >= 200; }, 10);
    settle();
    if (list->dataArray().size() < 200) {
        std::fprintf(stderr, "bench_scroll: the ranked list shows %zu rows, not 200\n", list->dataArray().size());
        status = 1;
    } else {
        print("ranked list of 200 rows", scroll(*window, *list->tb_list, frames), list->tb_list->contentSize().height);
    }
    nav->popToRootViewControllerAnimated(false);
    main->runUntilIdle();

    // The episode grid of a long series.
    if (!backend.setData("detail.php", bench::longSeries(backend.front, 200))) {
        std::fprintf(stderr, "bench_scroll: the backend did not take the series\n");
        return 1;
    }
    auto detail = std::make_shared<DetailViewController>();
    detail->setVid("8800");
    nav->pushViewController(detail, false);
    main->waitUntil([&] { return detail->videoInfo() != nullptr; }, 10);
    // The first source is picked 0.2 s after the reply, the grid's height set 0.1 s later.
    main->advance(1);
    settle();
    const long items = detail->cv_submovies ? detail->cv_submovies->numberOfItemsInSection(0) : 0;
    if (!detail->videoInfo() || items != 200) {
        std::fprintf(stderr, "bench_scroll: the detail screen shows %ld episodes, not 200\n", items);
        status = 1;
    } else {
        print("episode grid of a 200-episode series (detail screen)", scroll(*window, *detail->pager, frames),
              detail->pager->contentSize().height);
    }
    nav->popToRootViewControllerAnimated(false);
    main->runUntilIdle();

    AppDelegate::setShared(nullptr);
    std::filesystem::remove_all(sandbox);
    return status;
}
