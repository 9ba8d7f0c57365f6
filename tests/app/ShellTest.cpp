/*
 * Checks the launched tab shell as a user meets it: each tab item's images and title colours
 * against the storyboard table, a rendered picture of the window, the badge arithmetic of
 * addBadgeInTabbar, and how applicationOpenURL passes share callbacks to the share manager. The
 * helpers reach the shell through the shared application's root view controller, so launch() must
 * run before any of them.
 */
#include <QImage>

#include "AppFixture.h"
#include "app/MainStoryboard.h"
#include "app/MainViewController.h"
#include "platform/base/Files.h"
#include "platform/ui/Painter.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Window.h"

namespace {

std::shared_ptr<MainViewController> shell() {
    return std::dynamic_pointer_cast<MainViewController>(ui::SharedApplication::shared().rootViewController());
}

// Tab items by position; at() throws when the shell has fewer screens.
std::shared_ptr<ui::TabBarItem> item(size_t index) { return shell()->viewControllers().at(index)->tabBarItem(); }

// Takes the share manager's place and records the app name each result was delivered under.
class Receiver : public services::ChatResponseReceiver {
public:
    std::vector<std::string> apps;
    void onChatResponse(const std::string& app, const services::ChatResponse&) override { apps.push_back(app); }
};

}  // namespace

class ShellTest : public AppFixture {};

TEST_F(ShellTest, TabsCarryTheirImagesInTheirOwnColours) {
    launch();
    ASSERT_EQ(shell()->viewControllers().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& tab = MainStoryboard::tabs().at(i);
        auto normal = item(i)->image();
        auto selected = item(i)->selectedImage();
        ASSERT_TRUE(normal);
        ASSERT_TRUE(selected);
        // Original rendering keeps the images' own colours instead of the bar's tint, and the PNG
        // comparison shows they are the named images from the storyboard table, unchanged.
        EXPECT_EQ(normal->renderingMode(), ui::ImageRenderingMode::Original);
        EXPECT_EQ(selected->renderingMode(), ui::ImageRenderingMode::Original);
        EXPECT_EQ(normal->pngData(), ui::Image::named(tab.image)->pngData());
        EXPECT_EQ(selected->pngData(), ui::Image::named(tab.selectedImage)->pngData());
        // Only the selected state gets a title colour; the normal state has none set, so the bar's
        // default applies.
        EXPECT_EQ(item(i)->titleColorForState(ui::ControlStates::Selected), ui::Color::rgb(35, 179, 255));
        EXPECT_FALSE(item(i)->titleColorForState(ui::ControlStates::Normal));
        EXPECT_EQ(item(i)->title(), MainStoryboard::tabTitle(i));
    }
}

TEST_F(ShellTest, RendersTheShellToAPicture) {
    launch();
    auto window = app->window();
    window->layoutIfNeeded();
    const std::string path = testing_support::outputPath("app_shell.png");
    // At scale 2.0, a picture of 750 by 1334 pixels means the window is laid out at 375 by 667
    // points.
    ASSERT_TRUE(ui::Painter::writePNG(*window, path, 2.0));
    QImage picture(QString::fromStdString(path));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(750, 1334));
    // The selected tab's title is drawn in the selected blue somewhere in the tab bar.
    bool blue = false;
    // The bottom 98 rows (49 points) across the first quarter of the width cover the first tab's
    // column. Any pixel within 12 of the selected blue on each channel counts.
    for (int y = 1334 - 98; y < 1334 && !blue; ++y) {
        for (int x = 0; x < 750 / 4 && !blue; ++x) {
            const QColor c = picture.pixelColor(x, y);
            blue = std::abs(c.red() - 35) < 12 && std::abs(c.green() - 179) < 12 && std::abs(c.blue() - 255) < 12;
        }
    }
    EXPECT_TRUE(blue);
}

TEST_F(ShellTest, BadgeCountsAppendToWhatTheBadgeShows) {
    struct Case {
        std::optional<std::string> before;
        int64_t count;
        bool append;
        std::optional<std::string> after;
    };
    // Appending adds the count to the shown number, with no badge or non-numeric text counting as
    // zero ("新" plus 2 gives "2"). Without appending, the count replaces the number. A zero result
    // removes the badge: "3" plus -3 and a plain 0 both give none, while appending 0 to "2" keeps
    // "2".
    const std::vector<Case> cases = {
        {"2", 1, true, "3"},
        {std::nullopt, 1, true, "1"},
        {"2", 5, false, "5"},
        {"2", 0, false, std::nullopt},
        {"2", 0, true, "2"},
        {"3", -3, true, std::nullopt},
        {"新", 2, true, "2"},
    };
    launch();
    for (const auto& c : cases) {
        item(2)->setBadgeValue(c.before);
        app->addBadgeInTabbar(2, c.count, c.append);
        EXPECT_EQ(item(2)->badgeValue(), c.after) << c.before.value_or("none") << " " << c.count << " " << c.append;
    }
    // An index without a tab changes nothing.
    app->addBadgeInTabbar(9, 1, true);
    // Only tab 3 is checked here, since tab 2 still carries the last case's badge.
    EXPECT_EQ(item(3)->badgeValue(), std::nullopt);
}

TEST_F(ShellTest, ShareResultsGoToTheShareManagerByTheSendingApp) {
    launch();
    auto receiver = std::make_shared<Receiver>();
    app->setShareManager(receiver);
    auto& application = ui::SharedApplication::shared();
    // Each result address is that share service's own callback address, built with no parameters.
    const std::string wechatResult = services::ChatShare::wechat().callbackAddress({});
    const std::string weiboResult = services::ChatShare::weibo().callbackAddress({});

    // The sender id picks the app name passed to the receiver: wechat first, then weibo.
    EXPECT_TRUE(app->applicationOpenURL(application, wechatResult, "com.tencent.xin", nullptr));
    EXPECT_TRUE(app->applicationOpenURL(application, weiboResult, "com.sina.weibo", nullptr));
    EXPECT_EQ(receiver->apps, std::vector<std::string>({"wechat", "weibo"}));
    // The SDK's answer comes back: an address that is not its callback is refused.
    EXPECT_FALSE(app->applicationOpenURL(application, "http://127.0.0.1/x", "com.tencent.xin", nullptr));
    // Another sender is answered yes and not passed on.
    EXPECT_TRUE(app->applicationOpenURL(application, wechatResult, "com.example.other", nullptr));
    // Still two, because neither the refused address nor the other sender's result reached the
    // receiver.
    EXPECT_EQ(receiver->apps.size(), 2u);
}
