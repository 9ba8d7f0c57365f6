// Renders the four-tab shell with a navigation stack, an alert over it, and a grouped table
// with sections to PNGs under the build folder, for a person to look at; checks the pixels
// that tell the pieces are there.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "platform/base/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Painter.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include "support/TestSandbox.h"

using namespace ui;
using testing_support::outputPath;

namespace {

// Reads the pixel at a point given in view coordinates. The factor of 2 matches the scale passed
// to writePNG, so the point (370, 30) reads image pixel (740, 60).
QColor pixel(const QImage& img, double x, double y) { return img.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2)); }

// Serves as both the data source and the delegate of the grouped table. It returns two sections,
// with 2 rows in the first and 3 in the second, plus header titles for both sections and a footer
// only on the second.
struct Settings : TableViewDataSource, TableViewDelegate {
    std::optional<long> numberOfSectionsInTableView(TableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(TableView&, long s) override { return s == 0 ? 2 : 3; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& p) override {
        // Reuses a queued cell with the same identifier when there is one, and builds a Subtitle
        // cell only when the queue is empty.
        auto cell = t.dequeueReusableCellWithIdentifier("SETTING");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "SETTING");
        // Section 0 has only two rows, so its missing third entry is never read.
        static const char* titles[2][3] = {{"允许非WiFi播放", "边播边缓存"}, {"清除缓存", "关于我们", "给我们评分"}};
        cell->textLabel()->setText(titles[p.section][p.row]);
        cell->detailTextLabel()->setText(p.section == 0 ? "移动网络下会消耗流量" : "");
        // Rows in the first section get a checkmark, and rows in the second get a disclosure
        // indicator.
        cell->setAccessoryType(p.section == 0 ? TableViewCellAccessoryType::Checkmark
                                              : TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, long s) override {
        return s == 0 ? "网络设置" : "其他";
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&, long s) override {
        return s == 1 ? std::optional<std::string>("版本 1.0") : std::nullopt;
    }
};

// A plain screen whose background colour is applied in viewDidLoad, so the colour takes effect on
// the first access to the view.
class Screen : public ViewController {
public:
    explicit Screen(Color c) : color_(c) {}
    void viewDidLoad() override { view()->setBackgroundColor(color_); }

private:
    Color color_;
};

TEST(ControllerSnapshot, ShellWithStackAlertAndSectionedTable) {
    base::ScopedManualMainLoop loop;
    // The shared application is reset so that no window or root left by another test is painted.
    SharedApplication::shared().reset();
    auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
    SharedApplication::shared().setWindow(window);
    window->makeKeyAndVisible();

    const char* names[] = {"home", "list", "local", "setting"};
    const char* titles[] = {"首页", "频道", "本地", "更多"};
    std::vector<std::shared_ptr<ViewController>> tabs;
    std::vector<std::shared_ptr<NavigationController>> stacks;
    auto settings = std::make_shared<Settings>();
    for (int i = 0; i < 4; ++i) {
        std::shared_ptr<ViewController> root = std::make_shared<Screen>(Color::rgb(239, 239, 244));
        root->setTitle(titles[i]);
        auto nav = NavigationController::make(root);
        auto item = nav->tabBarItem();
        item->setTitle(titles[i]);
        // A tab image is set only when the named asset is found. A tab without one keeps only its
        // title.
        if (auto image = Image::named(names[i])) item->setImage(image->withRenderingMode(ImageRenderingMode::Original));
        if (auto image = Image::named(std::string(names[i]) + "_cur")) {
            item->setSelectedImage(image->withRenderingMode(ImageRenderingMode::Original));
        }
        item->setTitleColor(Color::rgb(35, 179, 255), ControlStates::Selected);
        tabs.push_back(nav);
        stacks.push_back(nav);
    }
    // The badge on the third tab is what the red-pixel scan below looks for.
    stacks[2]->tabBarItem()->setBadgeValue("3");
    auto shell = std::make_shared<TabBarController>();
    shell->setViewControllers(tabs);
    SharedApplication::shared().setRootViewController(shell);

    // The home stack: a search screen pushed over the root, its bar as the title view.
    auto search = std::make_shared<Screen>(Color::white());
    auto bar = std::make_shared<SearchBar>();
    bar->setFrame({0, 0, 280, 44});
    bar->setPlaceholder("输入关键字,你懂的!");
    search->navigationItem()->setTitleView(bar);
    search->navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle("收藏", BarButtonItemStyle::Plain, {}));
    // The empty back item is set on the root screen. The bar takes the back button of the screen
    // beneath the pushed one, so the search screen shows only the arrow.
    stacks[0]->topViewController()->navigationItem()->setBackBarButtonItem(
        BarButtonItem::withTitle("", BarButtonItemStyle::Plain, {}));
    stacks[0]->pushViewController(search, false);
    // Layout runs before painting, so the shot reflects the pushed screen's frames.
    window->layoutIfNeeded();

    const std::string shellPath = outputPath("ui_shell_navigation.png");
    // Scale 2 writes the image at twice the point size, which is the factor pixel() relies on.
    ASSERT_TRUE(Painter::writePNG(*window, shellPath, 2));
    QImage shot(QString::fromStdString(shellPath));
    ASSERT_FALSE(shot.isNull());
    // The navigation bar's light grey across the top, the white screen below it, the tab bar
    // at the bottom with a red badge on the third tab.
    EXPECT_EQ(pixel(shot, 370, 30), QColor(247, 247, 247));
    EXPECT_EQ(pixel(shot, 200, 300), QColor(Qt::white));
    // The point y = 640 lies inside the tab bar, which spans 618 to 667 on a window 667 points
    // tall.
    EXPECT_EQ(pixel(shot, 2, 640), QColor(247, 247, 247));
    int red = 0;
    // The scan steps by half a point so that each step lands on a separate pixel at scale 2. It
    // covers the third slot from the tab bar's top at 618 down to 640. A pixel counts as badge red
    // when its red channel is above 200 and both green and blue are below 90.
    const Rect slot = shell->tabBar()->slotRect(2);
    for (double x = slot.minX(); x < slot.maxX(); x += 0.5) {
        for (double y = 618; y < 640; y += 0.5) {
            const QColor c = pixel(shot, x, y);
            if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++red;
        }
    }
    EXPECT_GT(red, 40);

    // The alert has a cancel button and one other button. Showing it adds a dimmed backdrop over
    // the whole window.
    auto alert = AlertView::make("提示", "系统监测到您处于非WiFi状态，已经暂停播放/下载", {}, "退出", {"继续播放"});
    alert->show();
    window->layoutIfNeeded();
    const std::string alertPath = outputPath("ui_shell_alert.png");
    ASSERT_TRUE(Painter::writePNG(*window, alertPath, 2));
    QImage dimmed(QString::fromStdString(alertPath));
    // The backdrop darkens the screen; the panel stays light.
    EXPECT_LT(pixel(dimmed, 200, 150).red(), 200);
    const Rect panel = alert->panelRect();
    // A point 10 points inside the panel's corner must stay light under the backdrop.
    EXPECT_GT(pixel(dimmed, panel.minX() + 10, panel.minY() + 10).red(), 230);
    // Dismissing without animation removes the alert before the table shot is taken.
    alert->dismissWithClickedButtonIndex(0, false);

    // The "more" tab: a grouped table with two titled sections.
    shell->setSelectedIndex(3);
    // The table is built with the grouped style, which draws gaps between sections.
    auto table = std::make_shared<TableView>(Rect(), TableViewStyle::Grouped);
    auto more = stacks[3]->topViewController();
    table->setFrame(more->view()->bounds());
    // The top inset of 64 is 20 for the status bar plus 44 for the navigation bar, and the bottom
    // inset of 49 is the tab bar. An offset of -64 starts the first section just below the
    // navigation bar.
    table->setContentInset({64, 0, 49, 0});
    table->setContentOffset({0, -64});
    table->setDataSource(settings);
    table->setDelegate(settings);
    more->view()->addSubview(table);
    window->layoutIfNeeded();
    const std::string tablePath = outputPath("ui_table_sections.png");
    ASSERT_TRUE(Painter::writePNG(*window, tablePath, 2));
    QImage listShot(QString::fromStdString(tablePath));
    // Converting to nullptr gives window coordinates, which are what pixel() expects.
    const Rect row = table->convertRect(table->rectForRowAtIndexPath({1, 0}), nullptr);
    // At x = 5 a grouped row is white, while the header gap of section 1 shows the screen's grey
    // (239, 239, 244) through it.
    EXPECT_EQ(pixel(listShot, 5, row.midY()), QColor(Qt::white));
    const Rect gap = table->convertRect(table->rectForHeaderInSection(1), nullptr);
    EXPECT_EQ(pixel(listShot, 5, gap.minY() + 2), QColor(239, 239, 244));
    SharedApplication::shared().reset();
}

}  // namespace
