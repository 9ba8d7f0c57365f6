// The storyboard: the tab shell is built from the tab table, and the shared segues lead where
// they should, refused while their destination screen is not registered.

#include "AppFixture.h"
#include "app/BaseViewController.h"
#include "app/MainStoryboard.h"
#include "app/MainViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TabBarItem.h"
#include "player/PlayerViewController.h"
#include "screens/detail/DetailIntroViewController.h"
#include "screens/detail/DetailViewController.h"
#include "screens/lists/ListViewController.h"
#include "screens/search/SearchViewController.h"
#include "screens/web/WebViewController.h"

namespace {

// Tests add screens and segues to the shared registry that MainStoryboard::load returns, so
// TearDown clears that registry and loads it again before the next test runs.
class StoryboardTest : public AppFixture {
protected:
    void TearDown() override {
        // Put back exactly what the app registers, for the tests that follow.
        registry()->clear();
        MainStoryboard::load();
        AppFixture::TearDown();
    }
    // TearDown reaches the registry through this lookup by MainStoryboard::kName rather than
    // through a pointer kept from an earlier test.
    static std::shared_ptr<ui::ScreenRegistry> registry() { return ui::ScreenRegistry::named(MainStoryboard::kName); }
};

// A bare screen that only these tests register; it is used as a destination that the storyboard
// itself never registers.
class Probe : public BaseViewController {};

TEST_F(StoryboardTest, TabsComeFromTheTable) {
    auto shell = std::dynamic_pointer_cast<MainViewController>(MainStoryboard::load()->instantiateInitialViewController());
    ASSERT_TRUE(shell);
    // Calling view() makes the shell build its view before its tabs are counted against the table.
    shell->view();
    const auto& table = MainStoryboard::tabs();
    ASSERT_EQ(table.size(), 4u);
    ASSERT_EQ(shell->viewControllers().size(), table.size());
    const char* titles[] = {"首页", "排行", "本地", "更多"};
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(table[i].title, titles[i]);
        // Each tab is a navigation controller, and its tab item carries the table's title for that
        // index.
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shell->viewControllers()[i]);
        ASSERT_TRUE(nav);
        EXPECT_EQ(nav->tabBarItem()->title(), titles[i]);
        ASSERT_TRUE(nav->topViewController());
        // The selected image name is the plain image name with "_cur" appended, so an image "x"
        // pairs with "x_cur".
        EXPECT_EQ(std::string(table[i].selectedImage), std::string(table[i].image) + "_cur");
    }
}

TEST_F(StoryboardTest, ATabRootFromTheStoryboardKnowsItsIdentifier) {
    auto registry = MainStoryboard::load();
    registry->registerScreen("Probe", [] { return std::make_shared<Probe>(); });
    // storyboardScreen returns a factory, which is called at once here; what it builds must keep
    // the identifier it was made under.
    auto made = MainStoryboard::storyboardScreen("Probe")();
    ASSERT_TRUE(std::dynamic_pointer_cast<Probe>(made));
    EXPECT_EQ(made->storyboardIdentifier(), "Probe");
    // For a name with no registered screen, the factory yields a null pointer instead of a screen.
    EXPECT_FALSE(MainStoryboard::storyboardScreen("NoSuchScreen")());
}

TEST_F(StoryboardTest, SharedSeguesLeadToTheirScreensOnceRegistered) {
    struct Expect {
        const char* segue;
        const char* destination;
        ui::SegueKind kind;
    };
    const Expect segues[] = {
        {"toSearch", "SearchViewController", ui::SegueKind::Push},
        {"toListView", "ListViewController", ui::SegueKind::Push},
    };
    auto registry = MainStoryboard::load();
    // The detail screen is the source for every segue checked below.
    auto source = registry->instantiateViewControllerWithIdentifier(MainStoryboard::kDetailView);
    ASSERT_TRUE(source);

    auto detail = registry->segueNamed("toDetail", source);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->kind(), ui::SegueKind::Push);
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailViewController>(detail->destinationViewController()));
    auto intro = registry->segueNamed("toIntro", source);
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->kind(), ui::SegueKind::Push);
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailIntroViewController>(intro->destinationViewController()));
    // The web page comes in a navigation stack of its own.
    auto web = registry->segueNamed("toWeb", source);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->kind(), ui::SegueKind::Modal);
    // The modal toWeb destination is a navigation controller, and the web screen is its top
    // controller.
    auto webNav = std::dynamic_pointer_cast<ui::NavigationController>(web->destinationViewController());
    ASSERT_TRUE(webNav);
    EXPECT_TRUE(std::dynamic_pointer_cast<WebViewController>(webNav->topViewController()));

    // The player is registered: "toPlay" presents it.
    auto play = registry->segueNamed("toPlay", source);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->kind(), ui::SegueKind::Modal);
    EXPECT_TRUE(std::dynamic_pointer_cast<PlayerViewController>(play->destinationViewController()));

    // Each segue in this table is checked by its kind and by its destination's storyboard
    // identifier; the two lines after the loop check the destinations' concrete types.
    for (const auto& s : segues) {
        SCOPED_TRACE(s.segue);
        auto segue = registry->segueNamed(s.segue, source);
        ASSERT_TRUE(segue);
        EXPECT_EQ(segue->kind(), s.kind);
        auto destination = segue->destinationViewController();
        ASSERT_TRUE(destination);
        EXPECT_EQ(destination->storyboardIdentifier(), s.destination);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<SearchViewController>(registry->segueNamed("toSearch", source)->destinationViewController()));
    EXPECT_TRUE(std::dynamic_pointer_cast<ListViewController>(registry->segueNamed("toListView", source)->destinationViewController()));

    // A segue whose screen is not registered is refused.
    registry->registerSegue("toProbe", "Probe", ui::SegueKind::Push);
    EXPECT_FALSE(registry->segueNamed("toProbe", source));
    registry->registerScreen("Probe", [] { return std::make_shared<Probe>(); });
    // The same segue name resolves once Probe is registered, so the destination is looked up when
    // segueNamed is called, not when the segue is registered.
    auto probe = registry->segueNamed("toProbe", source);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(std::dynamic_pointer_cast<Probe>(probe->destinationViewController()));
}

}  // namespace
