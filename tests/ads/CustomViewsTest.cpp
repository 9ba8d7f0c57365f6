// The app's own native ad views: the interstitial overlay's geometry and life, and the InMobi
// native banner.

#include <gtest/gtest.h>

#include "AdSlotFixture.h"
#include <limits>

#include "ads/AdConfig.h"
#include "ads/CustomBanner.h"
#include "ads/CustomInterstitial.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/Window.h"
#include "util/CommonFunction.h"

using services::AdFormat;
using services::AdNetwork;
using services::AdNetworks;

namespace {

// Records the calls from the overlay and the banner in order, kept apart from the fixture's
// SlotOwner.
struct OverlayOwner : CustomInterstitialDelegate, CustomBannerDelegate {
    std::vector<std::string> events;
    void customInterstitialDidClick(CustomInterstitial&) override { events.push_back("click"); }
    void customInterstitialDidClose(CustomInterstitial&) override { events.push_back("close"); }
    void customBannerDidClick(CustomBanner&) override { events.push_back("banner click"); }
};

// A screen that allows every orientation, like the player's host.
class Host : public ui::ViewController {
public:
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override { return ui::OrientationMask::All; }
};

class CustomViewsTest : public AdSlotFixture {
protected:
    // Clears any orientation a test set on the device before the base fixture tears the screen
    // down.
    void TearDown() override {
        ui::Device::current().reset();
        AdSlotFixture::TearDown();
    }
    // Starts a native loader for the network, has the shared networks fill it with items, and
    // idles so the fill is delivered before a view takes the loader.
    std::shared_ptr<services::AdNativeLoader> filledLoader(AdNetwork network, const nlohmann::json& items = nullptr) {
        auto loader = std::make_shared<services::AdNativeLoader>(network);
        loader->load();
        AdNetworks::shared().fill(loader, items);
        idle();
        return loader;
    }
    // Builds an overlay in the order the view needs: delegate and type before prepare(), then the
    // matching filled loader before createAdContent() lays out the item. Only kTypeGDT and
    // kTypeInMobi get a loader.
    std::shared_ptr<CustomInterstitial> overlay(const std::shared_ptr<ui::ViewController>& host, float size,
                                                int64_t type, const nlohmann::json& item) {
        auto view = CustomInterstitial::initWithRootViewController(host, size);
        view->setDelegate(owner2);
        view->setNativeAdType(type);
        view->prepare();
        if (type == CustomInterstitial::kTypeGDT) view->setGdtNative(filledLoader(AdNetwork::GDT));
        if (type == CustomInterstitial::kTypeInMobi) view->setImNative(filledLoader(AdNetwork::InMobi));
        view->createAdContent(item);
        return view;
    }
    std::shared_ptr<OverlayOwner> owner2 = std::make_shared<OverlayOwner>();
};

}  // namespace

// The box is the short side minus 30 wide, with a height of 0.56 times its width, centred.
// Portrait 320 × 568: width 290, height 162.4, x = (320 − 290) / 2 = 15, y = (568 − 162.4) / 2 =
// 202.8. Landscape 568 × 320: x = (568 − 290) / 2 = 139, y = (320 − 162.4) / 2 = 78.8.
TEST_F(CustomViewsTest, TheAdBoxIsCentredAtTheShortSideMinusThirtyInBothOrientations) {
    struct Case {
        ui::InterfaceOrientation orientation;
        ui::Rect box;
    };
    // A 320 × 568 phone.
    auto& screenSize = ui::Screen::main();
    // The shared screen's bounds are saved here and put back at the end, so later tests see the
    // size they expect.
    const ui::Rect oldBounds = screenSize.bounds();
    screenSize.setBounds(ui::Rect(0, 0, 320, 568));
    for (const Case& c : std::vector<Case>{{ui::InterfaceOrientation::Portrait, ui::Rect(15, 202.8, 290, 162.4)},
                                           {ui::InterfaceOrientation::LandscapeRight, ui::Rect(139, 78.8, 290, 162.4)}}) {
        ui::Device::current().setOrientation(c.orientation);
        auto host = std::make_shared<Host>();
        show(host, false);
        // A size of 0 is passed so that the default close button is checked below.
        auto view = overlay(host, 0, CustomInterstitial::kTypeGDT, {{"title", "t"}, {"img", ""}});
        view->presentAdView();
        window()->layoutIfNeeded();
        // The layout engine puts frames on whole points.
        const ui::Rect box = view->view_ad_content->frame();
        // A tolerance of 0.5 allows for the rounding to whole points, for example 202.8 coming out
        // as 203.
        EXPECT_NEAR(box.x(), c.box.x(), 0.5);
        EXPECT_NEAR(box.y(), c.box.y(), 0.5);
        EXPECT_NEAR(box.width(), c.box.width(), 0.5);
        EXPECT_NEAR(box.height(), c.box.height(), 0.5);
        EXPECT_EQ(view->btn_close->frame().size, ui::Size(20, 20)) << "close_size 0 means 20";
        if (c.orientation == ui::InterfaceOrientation::Portrait) savePng("ads_custom_interstitial_portrait");
        else savePng("ads_custom_interstitial_landscape");
    }
    ui::Device::current().reset();
    screenSize.setBounds(oldBounds);
}

// Uses the kTypeInMobi overlay with close size 30, so the close button and the "ad" sign can be
// checked at both corners.
TEST_F(CustomViewsTest, TheDrawPicksTheCloseButtonsSideAndTheSignSitsOppositeIt) {
    auto host = std::make_shared<Host>();
    show(host, false);
    const struct {
        int32_t draw;
        bool leading;
    } cases[] = {{1, true}, {5, true}, {6, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        // A draw from 1 to 10 is 1 plus the source's value modulo 10.
        CommonFunction::setRandomSource([draw = c.draw] { return static_cast<uint32_t>(draw - 1); });
        auto view = overlay(host, 30, CustomInterstitial::kTypeInMobi, {{"screenshots", {{"url", ""}}}});
        view->presentAdView();
        window()->layoutIfNeeded();
        const ui::Rect box = view->view_ad_content->frame();
        const ui::Rect close = view->btn_close->frame();
        // The sign's bounds are converted into the overlay's own coordinates so they compare with
        // the box and button frames.
        const ui::Rect sign = view->lb_ad_sign->convertRect(view->lb_ad_sign->bounds(), view.get());
        EXPECT_EQ(close.size, ui::Size(30, 30));
        // The button sits 5 points in from the box's top edge and from the chosen side.
        EXPECT_EQ(close.y(), box.y() + 5);
        if (c.leading) {
            EXPECT_EQ(close.x(), box.x() + 5);
            EXPECT_EQ(sign.maxX(), box.maxX()) << "the sign sits opposite";
        } else {
            EXPECT_EQ(close.maxX(), box.maxX() - 5);
            EXPECT_EQ(sign.x(), box.x()) << "the sign sits opposite";
        }
        EXPECT_EQ(sign.size, ui::Size(35, 18));
        // Each overlay is closed so the next case starts with none on screen.
        view->closeInterstitial();
    }
}

TEST_F(CustomViewsTest, TheCloseButtonsSizeStaysSaneWhateverTheBackendSends) {
    auto host = std::make_shared<Host>();
    show(host, false);
    const struct {
        const char* closeSize;  // as the backend sends it
        double side;
    } cases[] = {
        {"0", 20},        // unset
        {"30", 30},
        {"10", 10},       // the smallest taken
        {"60", 60},       // the largest taken
        {"9", 20},
        {"61", 20},
        {"-30", 20},      // would make negative constraints
        {"5000", 20},     // would cover the whole ad
        {"9007199254740993", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeSize);
        // close_size is spliced in as raw JSON text, so "-30" and the very long value reach the
        // parser as numbers, not strings.
        auto config = AdConfig::initWithJson(std::string(R"({"id": 33, "native": true, "close_size": )") + c.closeSize + "}");
        ASSERT_TRUE(config);
        // closeButtonSize keeps a sent value from 10 to 60 as it is. Anything outside that range,
        // including 0, -30, 5000 and the long value, becomes 20.
        EXPECT_EQ(config->closeButtonSize(), c.side);
        // The overlay keeps to the same range whatever size its owner hands it.
        for (const float given : {static_cast<float>(config->close_size), config->closeButtonSize()}) {
            auto view = overlay(host, given, CustomInterstitial::kTypeGDT, {{"title", "t"}, {"img", ""}});
            view->presentAdView();
            window()->layoutIfNeeded();
            EXPECT_EQ(view->btn_close->frame().size, ui::Size(c.side, c.side)) << given;
            view->closeInterstitial();
        }
    }
    // NaN and infinity also fall back to 20, since no range check can pass them.
    for (const float given : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto view = overlay(host, given, CustomInterstitial::kTypeGDT, {{"title", "t"}, {"img", ""}});
        view->presentAdView();
        window()->layoutIfNeeded();
        EXPECT_EQ(view->btn_close->frame().size, ui::Size(20, 20)) << given;
    }
}

// Walks one kTypeGDT overlay through show, tap, close and a second close and show, counting the
// network calls and the owner's events.
TEST_F(CustomViewsTest, ClosedOverlayIsEmptyTellsItsOwnerOnceAndNeverShowsAgain) {
    auto host = std::make_shared<Host>();
    show(host, false);
    auto gdt = overlay(host, 0, CustomInterstitial::kTypeGDT, {{"title", "t"}, {"img", ""}});
    gdt->presentAdView();
    EXPECT_TRUE(gdt->isDescendantOf(host->view().get()));
    // "attach" and "click" are counted from the shared networks' call log, apart from the owner's
    // events.
    EXPECT_EQ(AdNetworks::shared().callsNamed("attach").size(), 1u) << "the impression is registered";
    tap(gdt->view_ad_content.get());
    EXPECT_EQ(AdNetworks::shared().callsNamed("click").size(), 1u);
    tap(gdt->btn_close.get());
    EXPECT_EQ(owner2->events, (std::vector<std::string>{"click", "close"}));
    EXPECT_TRUE(gdt->view_ad_content->subviews().empty()) << "no sign, logo or image left";
    EXPECT_FALSE(gdt->superview());
    // After the tap has closed it, a second close and a second present change nothing: no new
    // event and no superview.
    gdt->closeInterstitial();
    gdt->presentAdView();
    EXPECT_FALSE(gdt->superview());
    EXPECT_EQ(owner2->events.size(), 2u);

    // An overlay without an item is never shown.
    auto empty = CustomInterstitial::initWithRootViewController(host, 0);
    empty->prepare();
    empty->presentAdView();
    EXPECT_FALSE(empty->superview());
}

// materialType 7 leaves just the sign and the logo as two subviews. materialType 0 with an image
// address adds a third view for the image.
TEST_F(CustomViewsTest, BaiduItemsOfAnotherMaterialShowOnlyTheSignAndLogo) {
    auto host = std::make_shared<Host>();
    show(host, false);
    auto other = overlay(host, 0, CustomInterstitial::kTypeBaidu, {{"materialType", 7}});
    EXPECT_EQ(other->view_ad_content->subviews().size(), 2u);
    EXPECT_TRUE(other->img_ad_sign->image());
    auto image = overlay(host, 0, CustomInterstitial::kTypeBaidu, {{"materialType", 0}, {"mainImageURLString", ""}});
    EXPECT_EQ(image->view_ad_content->subviews().size(), 3u);
}

// Uses the sample backend's image and page, so the tap can be checked against a real landing
// address.
TEST_F(CustomViewsTest, NativeBannerClickOpensTheLandingPageReportsAndTellsTheSlot) {
    auto screen = std::make_shared<ui::ViewController>();
    show(screen, false);
    auto banner = CustomBanner::init();
    banner->setDelegate(owner2);
    auto loader = filledLoader(AdNetwork::InMobi);
    banner->setImNative(loader);
    const std::string landing = backend().frontBase() + "media/web/promo.html";
    banner->createAdContent({{"screenshots", {{"url", backend().frontBase() + "img/splash.png"}}}, {"landingURL", landing}});
    screen->view()->addSubview(banner);
    // The image loads from the backend asynchronously, so the snapshot waits until it is set.
    ASSERT_TRUE(waitFor([&] { return banner->img_ad->image() != nullptr; }));
    savePng("ads_native_banner");
    tap(banner.get());
    EXPECT_EQ(ui::SharedApplication::shared().openedURLs(), std::vector<std::string>{landing});
    EXPECT_EQ(AdNetworks::shared().callsNamed("click").size(), 1u);
    EXPECT_EQ(owner2->events, std::vector<std::string>{"banner click"});
    // Closing takes the banner off screen and unbinds its loader exactly once.
    banner->bannerClose();
    EXPECT_FALSE(banner->superview());
    EXPECT_EQ(AdNetworks::shared().callsNamed("unbind").size(), 1u);
}
