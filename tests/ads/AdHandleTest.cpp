// The ad slot over the sample backend: its source list, the walk through the sources with
// auto-next and error 999, its container, and click reports.

#include <gtest/gtest.h>

#include "AdSlotFixture.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/services/AdBanner.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/VisualFormat.h"
#include "platform/ui/Window.h"

using services::AdFormat;
using services::AdNetwork;
using services::AdNetworks;

namespace {
// Adds one layout helper to the slot fixture, for the tests that read frames or tap the close
// button on screen.
class AdHandleTest : public AdSlotFixture {
protected:
    // Pins the container under the screen's top, full width, at the banner height.
    void placeBanner(const std::shared_ptr<ui::ViewController>& screen, const std::shared_ptr<ui::View>& container) {
        // ASSERT_TRUE in a void helper ends only this helper, not the calling test.
        ASSERT_TRUE(container);
        auto view = screen->view();
        view->addSubview(container);
        const ui::VisualFormat::Views views{{"ad", container}};
        view->addConstraints(ui::VisualFormat::constraints("|[ad]|", 0, {}, views));
        // h is the slot's banner height, so the container matches the network banner sized in the
        // height test.
        view->addConstraints(ui::VisualFormat::constraints("V:|[ad(==h)]", 0, {{"h", AdHandle::bannerHeight()}}, views));
        // Layout runs now, so the close button's frame is final when a test reads it straight
        // after.
        window()->layoutIfNeeded();
    }
};
}  // namespace

TEST_F(AdHandleTest, AsksForItsSlotsSourcesAndGetsThatSlotsOverride) {
    // Positions 4 and 3 each get their own source list; the slot at position 4 must end up with
    // source 50 only, not 5.
    backend().setSlotData("banner", 4, nlohmann::json::array({source(50)}));
    backend().setSlotData("banner", 3, nlohmann::json::array({source(5)}));
    // The tablet idiom is set before the list is asked for, and the query's devicetype is checked
    // against it. It is reset before the first assertion, so a failed ASSERT cannot leave the
    // tablet idiom to later tests.
    ui::Device::current().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto ad = slot("banner", 4);
    loadList(ad);
    ui::Device::current().reset();
    // Only one list request goes out, carrying the slot's own name and position.
    const auto sent = backend().requestsTo("adv_config_v3.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["query"]["t"], "banner");
    EXPECT_EQ(sent[0]["query"]["p"], "4");
    EXPECT_EQ(sent[0]["query"]["devicetype"], "1");
    EXPECT_EQ(sent[0]["query"]["id"], base::Device::vendorIdentifier());
    ASSERT_EQ(ad->adConfigArr().size(), 1u);
    // The slot's first source becomes current once the list arrives.
    EXPECT_EQ(ad->currentAdConfig()->adId, 50u);
    EXPECT_EQ(ad->currentAdConfig()->placeid, "place-50");
    // The owner did not take the list, so the slot loaded at once.
    EXPECT_EQ(owner->events, std::vector<std::string>{"config"});
    // Source 50 reaches the Baidu banner loader.
    ASSERT_TRUE(last(AdNetwork::Baidu, AdFormat::Banner));
}

TEST_F(AdHandleTest, UnknownIdsAreSkippedSilentlyAndAFailureReportsError999Once) {
    struct Case {
        std::vector<int> ids;
        uint64_t loadedId;
    };
    // Each case lists source ids in order, followed by the one expected to load. Every id before
    // 21 must be passed over without an event or an error.
    for (const Case& c : std::vector<Case>{{{59, 21}, 21}, {{0, 26, 28, 31, 69, 70, 1000, 21}, 21}}) {
        nlohmann::json list = nlohmann::json::array();
        for (int id : c.ids) list.push_back(source(id));
        backend().setSlotData("banner", 2, list);
        // Cleared per case so that last() finds this case's banner, not the previous one's.
        AdNetworks::shared().reset();
        owner->events.clear();
        auto ad = slot("banner", 2);
        loadList(ad);
        // The current source is the one that loaded, after the ones passed over.
        EXPECT_EQ(ad->currentAdConfig()->adId, c.loadedId);
        auto banner = last(AdNetwork::GDT, AdFormat::Banner);
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->values()["appkey"], "key-21");
        EXPECT_EQ(banner->values()["placementId"], "place-21");
        // The GDT banner gets the source's key and placement, with the location switch off.
        EXPECT_EQ(banner->values()["isGpsOn"], false);
        // 21 is the last source in both lists, so its failure exhausts the slot and raises the
        // single 999 error that names it.
        AdNetworks::shared().fail(banner);
        idle();
        ASSERT_EQ(owner->errors.size(), 1u);
        EXPECT_EQ(owner->errors[0], (base::Error{"com.plenx.error", 999, "load ad error! source id: 21"}));
        EXPECT_EQ(owner->events, (std::vector<std::string>{"config", "ad error"}));
        // A second later, and after a fresh loadAd, the slot still reports nothing more.
        advance(1);
        ad->loadAd();
        EXPECT_EQ(owner->events.size(), 2u) << "an exhausted slot stays silent";
        // Errors are cleared so the next case's size check counts only its own.
        owner->errors.clear();
    }
}

TEST_F(AdHandleTest, ClickedBannerIsReportedOnceAndTheNextSourceFollowsAfterPointThreeSeconds) {
    // Sources 21, 5 and 12 load through the GDT, Google and InMobi banner loaders in that order,
    // as the later last() checks show.
    backend().setSlotData("banner", 4, nlohmann::json::array({source(21), source(5), source(12)}));
    // The report's reply carries a list of its own: it must not pass for the slot's sources.
    backend().setData("ad_clicked_dovenkar.php", nlohmann::json::array({source(50)}));
    auto ad = slot("banner", 4);
    loadList(ad);
    auto gdt = last(AdNetwork::GDT, AdFormat::Banner);
    AdNetworks::shared().fill(gdt);
    idle();
    // adView builds the container that holds the filled banner.
    auto container = ad->adView();
    ASSERT_TRUE(container);
    // isReady is expected once the network has filled.
    EXPECT_TRUE(gdt->isReady());
    AdNetworks::shared().click(gdt);
    idle();
    // A click reaches the owner as a click followed by a close.
    EXPECT_EQ(owner->events, (std::vector<std::string>{"config", "ad", "click", "close"}));
    // The click report is sent asynchronously, so the test waits for it rather than checking at
    // once.
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("ad_clicked_dovenkar.php").size() == 1; }));
    const auto report = backend().requestsTo("ad_clicked_dovenkar.php")[0];
    // The form carries the source id, the app's short version, the vendor identifier and the
    // bundle identifier.
    EXPECT_EQ(report["form"]["i"], "21");
    EXPECT_EQ(report["form"]["v"], base::Bundle::shortVersion());
    EXPECT_EQ(report["form"]["d"], base::Device::vendorIdentifier());
    EXPECT_EQ(report["form"]["app"], base::Bundle::identifier());
    // The report's reply comes back before the reload.
    ASSERT_TRUE(waitFor([&] { return !ad->isWaitingForReply(); })) << "the click report was never answered";
    // Nothing has loaded 0.29 s after the click, and the next source has loaded 0.31 s after it,
    // which pins the delay at 0.3 s. The list still has three entries, so the report's reply did
    // not replace it.
    advance(0.29);
    EXPECT_FALSE(last(AdNetwork::Google, AdFormat::Banner));
    advance(0.02);
    EXPECT_EQ(ad->adConfigArr().size(), 3u);
    EXPECT_EQ(ad->currentAdConfig()->adId, 5u);
    ASSERT_TRUE(last(AdNetwork::Google, AdFormat::Banner));
    // Still one report: the automatic move to source 5 sends none.
    EXPECT_EQ(backend().requestsTo("ad_clicked_dovenkar.php").size(), 1u);

    // The close button counts as a click as well; after the last source nothing loads.
    AdNetworks::shared().fill(last(AdNetwork::Google, AdFormat::Banner));
    idle();
    auto screen = std::make_shared<ui::ViewController>();
    show(screen, false);
    // The container is placed on a shown screen so that the tap reaches its close button.
    placeBanner(screen, ad->adView());
    tap(ad->btn_close().get());
    // The close tap moves on only after the same 0.3 s delay, here from source 5 to source 12.
    EXPECT_EQ(ad->currentAdConfig()->adId, 5u);
    advance(0.3);
    EXPECT_EQ(ad->currentAdConfig()->adId, 12u);
    auto inmobi = last(AdNetwork::InMobi, AdFormat::Banner);
    ASSERT_TRUE(inmobi);
    EXPECT_EQ(inmobi->values()["placementId"], 0) << "a placement id that is not a number reaches InMobi as 0";
    AdNetworks::shared().fill(inmobi);
    idle();
    placeBanner(screen, ad->adView());
    // Closing the last source reports a third click but starts no fourth load: sources 21, 5 and
    // 12 account for the three loads.
    tap(ad->btn_close().get());
    advance(1);
    EXPECT_EQ(AdNetworks::shared().callsNamed("load").size(), 3u);
    EXPECT_TRUE(waitFor([&] { return backend().requestsTo("ad_clicked_dovenkar.php").size() == 3; }));
}

// What a network asks of the slot as it loads: Baidu its publisher id (the source's app key),
// whether to use the location (no) and, for native ads, the placement id; GDT's banner and native
// loader their presenting screen, which they lose when the slot lets them go.
TEST_F(AdHandleTest, EachNetworkGetsWhatItAsksForAsItLoads) {
    // One root screen is shared by all cases so that presentingScreen can be compared against it.
    auto root = std::make_shared<ui::ViewController>();
    struct Case {
        nlohmann::json source;
        AdNetwork network;
        AdFormat format;
        nlohmann::json asked;
        bool presents;
    };
    const std::vector<Case> cases{
        {source(50), AdNetwork::Baidu, AdFormat::Banner, {{"publisherId", "key-50"}, {"enableLocation", false}}, false},
        {source(52), AdNetwork::Baidu, AdFormat::Interstitial, {{"publisherId", "key-52"}, {"enableLocation", false}}, false},
        {source(66, true), AdNetwork::Baidu, AdFormat::Native,
         {{"publisherId", "key-66"}, {"enableLocation", false}, {"nativePlaceId", "place-66"}}, false},
        {source(21), AdNetwork::GDT, AdFormat::Banner, {{"presentingScreen", ""}}, true},
        {source(47, true), AdNetwork::GDT, AdFormat::Native, {{"presentingScreen", ""}}, true},
        {source(22), AdNetwork::GDT, AdFormat::Interstitial, nlohmann::json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.dump());
        // Each case's single source is the whole list of the native_detail slot at position 0.
        backend().setSlotData("native_detail", 0, nlohmann::json::array({c.source}));
        // Captured per case so the log check sees only this load's lines.
        base::LogCapture log;
        auto ad = slot("native_detail", 0, false);
        ad->setRootViewController(root);
        loadList(ad);
        auto network = last(c.network, c.format);
        ASSERT_TRUE(network);
        EXPECT_EQ(network->asked(), c.asked);
        // An empty ask has nothing to find in the log, so the check is skipped for it.
        if (!c.asked.empty()) {
            EXPECT_TRUE(log.contains(network->asked().dump())) << "the load's log line names what was asked";
        }
        EXPECT_EQ(network->presentingScreen(), c.presents ? root : nullptr);
        // Destroying the view must leave every loader without a presenting screen, whether it had
        // one or not.
        ad->destroyAdView();
        EXPECT_FALSE(network->presentingScreen());
    }
}

// One banner height for the networks' banners and the InMobi native banner: 50 points on a phone
// (also when the device names no idiom), 90 on a tablet.
TEST_F(AdHandleTest, BannersAreFiftyPointsHighOnAPhoneAndNinetyOnATablet) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        double height;
    };
    DeviceReset deviceReset;
    // The Unspecified idiom is expected to give the phone height.
    for (const Case& c : std::vector<Case>{{ui::UserInterfaceIdiom::Phone, 50},
                                           {ui::UserInterfaceIdiom::Unspecified, 50},
                                           {ui::UserInterfaceIdiom::Pad, 90}}) {
        SCOPED_TRACE(c.height);
        ui::Device::current().setUserInterfaceIdiom(c.idiom);
        // bannerHeight follows the idiom set just before, read at each call.
        EXPECT_EQ(AdHandle::bannerHeight(), c.height);
        // The same height applies to the GDT, Baidu and InMobi banners, each laid out at the
        // origin across the main screen's width.
        for (const auto& [id, network] : std::vector<std::pair<int, AdNetwork>>{
                 {21, AdNetwork::GDT}, {50, AdNetwork::Baidu}, {12, AdNetwork::InMobi}}) {
            backend().setSlotData("banner", 2, nlohmann::json::array({source(id)}));
            auto ad = slot("banner", 2);
            loadList(ad);
            auto banner = std::dynamic_pointer_cast<services::AdBanner>(last(network, AdFormat::Banner));
            ASSERT_TRUE(banner) << id;
            EXPECT_EQ(banner->view()->frame(), ui::Rect(0, 0, ui::Screen::main().bounds().width(), c.height)) << id;
        }
        // Source 64 loads through the InMobi native loader, and its native banner takes the same
        // height once it fills.
        backend().setSlotData("native_detail", 0, nlohmann::json::array({source(64, true)}));
        auto ad = slot("native_detail", 0, false);
        loadList(ad);
        AdNetworks::shared().fill(last(AdNetwork::InMobi, AdFormat::Native));
        idle();
        ASSERT_TRUE(ad->nativeBanner());
        EXPECT_EQ(ad->nativeBanner()->frame().height(), c.height);
    }
}

TEST_F(AdHandleTest, ContainerPutsItsTwentyPointCloseButtonAtOneSideCentredVertically) {
    backend().setSlotData("banner", 1, nlohmann::json::array({source(21)}));
    auto ad = slot("banner", 1);
    loadList(ad);
    AdNetworks::shared().fill(last(AdNetwork::GDT, AdFormat::Banner));
    idle();
    auto screen = std::make_shared<ui::ViewController>();
    show(screen, false);
    // Draws 1 to 5 put the close button on the left and draws 6 to 10 on the right. For example,
    // draw 6 makes the source return 5, and 1 + 5 % 10 gives 6.
    const struct {
        int32_t draw;
        bool left;
    } cases[] = {{1, true}, {5, true}, {6, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        // A draw from 1 to 10 is 1 plus the source's value modulo 10.
        CommonFunction::setRandomSource([draw = c.draw] { return static_cast<uint32_t>(draw - 1); });
        // The side is expected to follow the draw that was pinned just before this placement.
        placeBanner(screen, ad->adView());
        const ui::Rect close = ad->btn_close()->frame();
        EXPECT_EQ(close.width(), 20);
        EXPECT_EQ(close.height(), 20);
        // 25 is half of the 50-point phone banner height.
        EXPECT_EQ(close.midY(), 25) << "centred on a phone's 50-point banner";
        if (c.left) {
            // On the left, the button sits 20 points in from the container's left edge.
            EXPECT_EQ(close.x(), 20);
        } else {
            // On the right, the button keeps the same 20-point inset from the screen's right edge.
            EXPECT_EQ(close.maxX(), screen->view()->bounds().width() - 20);
        }
        EXPECT_EQ(ad->currentAdView()->subviews().back(), ad->btn_close()) << "on top of the network's view";
    }
    // After four placements, only the network's view and one close button remain.
    EXPECT_EQ(ad->currentAdView()->subviews().size(), 2u) << "the old close button goes";
    savePng("ads_banner_gdt");
}

TEST_F(AdHandleTest, NativeSourcesReachTheOwnerAsTheirFlagSays) {
    struct Case {
        nlohmann::json source;
        AdNetwork network;
        AdFormat format;
        nlohmann::json items;  // what the network fills with (null: its placeholders)
        std::string event;
        std::function<void(AdHandle&)> check;
    };
    // Source 21 is flagged native but loads as a GDT banner, so it reaches the owner as native
    // without object. The third argument of source sets the count asked of the native loader, and
    // counts of 0 and -4 both ask for one.
    const std::vector<Case> cases{
        {source(21, true), AdNetwork::GDT, AdFormat::Banner, nullptr, "native without object", {}},
        {source(32, true, 0), AdNetwork::GDT, AdFormat::Native, nullptr, "native",
         [&](AdHandle&) {
             // The GDT native loader is asked for one item even though the source's count is 0,
             // and the owner gets one.
             EXPECT_EQ(last(AdNetwork::GDT, AdFormat::Native)->values()["count"], 1) << "count 0 asks for one";
             EXPECT_EQ(owner->nativeData.size(), 1u);
         }},
        {source(33, true, -4), AdNetwork::GDT, AdFormat::Native, nullptr, "native",
         [&](AdHandle&) { EXPECT_EQ(last(AdNetwork::GDT, AdFormat::Native)->values()["count"], 1); }},
        {source(34, true, 3), AdNetwork::GDT, AdFormat::Native, nullptr, "native",
         [&](AdHandle&) { EXPECT_EQ(owner->nativeData.size(), 3u); }},
        {source(60, true), AdNetwork::InMobi, AdFormat::Native, nullptr, "native",
         [&](AdHandle&) { EXPECT_TRUE(owner->nativeData["screenshots"].is_object()); }},
        {source(61, true), AdNetwork::InMobi, AdFormat::Native, nlohmann::json::array({"{not json"}), "native",
         [&](AdHandle&) { EXPECT_EQ(owner->nativeData, nlohmann::json::object()) << "content that is not JSON"; }},
        {source(55, true), AdNetwork::Baidu, AdFormat::Native, nlohmann::json::array(), "native",
         [&](AdHandle&) { EXPECT_TRUE(owner->nativeData.empty()); }},
        {source(64, true), AdNetwork::InMobi, AdFormat::Native, nullptr, "ad",
         [&](AdHandle& ad) {
             // Source 64 is the only case that ends in the ad event: its native content arrives as
             // a banner inside the container at the phone's 50 points.
             ASSERT_TRUE(ad.nativeBanner());
             EXPECT_TRUE(ad.nativeBanner()->isDescendantOf(ad.currentAdView().get()));
             EXPECT_EQ(ad.nativeBanner()->frame().height(), 50);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.dump());
        backend().setSlotData("native_detail", 0, nlohmann::json::array({c.source}));
        owner->events.clear();
        auto ad = slot("native_detail", 0, false);
        loadList(ad);
        // A null items value lets the network fill with its placeholders; otherwise the given
        // items are what the owner is expected to receive or reject.
        AdNetworks::shared().fill(last(c.network, c.format), c.items);
        idle();
        EXPECT_EQ(owner->events, (std::vector<std::string>{"config", c.event}));
        if (c.check) c.check(*ad);
        // The slot is cancelled so that nothing from this case reaches the next.
        ad->cancelAll();
    }
}

TEST_F(AdHandleTest, AFailedNativeSourceLoadsTheNextOnALaterTurnNotInsideTheFailure) {
    backend().setSlotData("vod_end", 0, nlohmann::json::array({source(46, true, 1), source(22)}));
    // Starts as true so the check fails if the native error never arrives.
    bool nextLoadedDuringFailure = true;
    owner->onEvent = [&](const std::string& event) {
        // Records, at the moment the owner hears of the failure, whether the next source's
        // interstitial already exists.
        if (event == "native error") nextLoadedDuringFailure = last(AdNetwork::GDT, AdFormat::Interstitial) != nullptr;
    };
    auto ad = slot("vod_end", 0);
    loadList(ad);
    AdNetworks::shared().fail(last(AdNetwork::GDT, AdFormat::Native));
    idle();
    EXPECT_FALSE(nextLoadedDuringFailure);
    ASSERT_TRUE(last(AdNetwork::GDT, AdFormat::Interstitial));
    // Only the native error event reaches the owner; the second source is loading, not yet
    // reporting.
    EXPECT_EQ(owner->events, (std::vector<std::string>{"config", "native error"}));
}

TEST_F(AdHandleTest, InterstitialPresentsOnlyWhenReadyAndItsCloseKeepsTheIndex) {
    backend().setSlotData("chaping", 0, nlohmann::json::array({source(51), source(17)}));
    auto screen = std::make_shared<ui::ViewController>();
    show(screen);
    auto ad = slot("chaping", 0);
    ad->setRootViewController(screen);
    // With takesConfig set, the owner keeps the list and decides when to load.
    owner->takesConfig = true;
    loadList(ad);
    EXPECT_FALSE(last(AdNetwork::Baidu, AdFormat::Interstitial)) << "the owner loads when it likes";
    ad->loadAd();
    auto baidu = std::dynamic_pointer_cast<services::AdInterstitial>(last(AdNetwork::Baidu, AdFormat::Interstitial));
    ASSERT_TRUE(baidu);
    EXPECT_EQ(baidu->values()["interstitialType"], 5);
    // Nothing can be presented before the network fills.
    EXPECT_FALSE(ad->presentInterstitial());
    AdNetworks::shared().fill(baidu);
    idle();
    // interstitialFinish reports the fill.
    EXPECT_TRUE(ad->interstitialFinish());
    ASSERT_TRUE(ad->presentInterstitial());
    savePng("ads_interstitial_baidu");
    EXPECT_EQ(ad->currentAdIndex(), 0u);
    AdNetworks::shared().click(baidu);
    idle();
    EXPECT_TRUE(ad->interstitialClick()) << "a click on a player slot is marked";
    EXPECT_EQ(ad->currentAdIndex(), 1u) << "a click moves on to the next source";
    // The loads are counted here so the check after the close shows that no reload started.
    const size_t loads = AdNetworks::shared().callsNamed("load").size();
    AdNetworks::shared().dismiss(baidu);
    // A second passes, so any delayed step would have run by now.
    advance(1);
    EXPECT_EQ(owner->events, (std::vector<std::string>{"config", "ad", "click", "close"}));
    // The close clears the finished mark.
    EXPECT_FALSE(ad->interstitialFinish());
    EXPECT_EQ(ad->currentAdIndex(), 1u) << "the close leaves the index where the click put it";
    // The index already points at source 17, but the current source stays 51 until the next load.
    EXPECT_EQ(ad->currentAdConfig()->adId, 51u);
    EXPECT_EQ(AdNetworks::shared().callsNamed("load").size(), loads) << "nothing loads until the owner asks";

    // A close without a click keeps the index too: the owner's next load takes the same source.
    ad->loadAd();
    auto google = last(AdNetwork::Google, AdFormat::Interstitial);
    ASSERT_TRUE(google);
    AdNetworks::shared().fill(google);
    idle();
    // Presenting succeeds once the Google interstitial has filled.
    ASSERT_TRUE(ad->presentInterstitial());
    AdNetworks::shared().dismiss(google);
    advance(1);
    EXPECT_EQ(ad->currentAdIndex(), 1u);
    EXPECT_EQ(ad->currentAdConfig()->adId, 17u);
}

TEST_F(AdHandleTest, CancelledSlotGetsNoReplyNoNoticeAndNoDelayedStep) {
    backend().setSlotData("banner", 4, nlohmann::json::array({source(21), source(5)}));
    auto ad = slot("banner", 4);
    loadList(ad);
    auto gdt = last(AdNetwork::GDT, AdFormat::Banner);
    AdNetworks::shared().fill(gdt);
    idle();
    // Called for its side effect of building the container, as in the click test.
    ad->adView();
    AdNetworks::shared().click(gdt);
    idle();
    owner->events.clear();
    // Cancelling after the click must stop the pending move to the next source.
    ad->cancelAll();
    advance(1);
    EXPECT_FALSE(last(AdNetwork::Google, AdFormat::Banner)) << "the 0.3 s reload stopped";
    // After the cancel, neither a load nor a new list request has any effect.
    ad->loadAd();
    ad->loadAdConfig();
    EXPECT_FALSE(last(AdNetwork::Google, AdFormat::Banner));

    // A list still in flight when the slot ends reaches nobody.
    backend().fail("adv_config_v3.php", "slow", {{"seconds", "0.3"}});
    auto late = slot("banner", 4);
    late->loadAdConfig();
    // Two requests so far, the first slot's and this one; waiting for the second shows that the
    // request left before the cancel.
    ASSERT_TRUE(waitFor([&] { return backend().requestsTo("adv_config_v3.php").size() == 2; }));
    late->cancelAll();
    // The predicate never holds, so this only waits 0.6 s, long enough for the slow reply to
    // arrive.
    waitFor([] { return false; }, 0.6);
    // The late reply neither filled the list nor told the owner anything.
    EXPECT_TRUE(late->adConfigArr().empty());
    EXPECT_TRUE(owner->events.empty());
}

TEST_F(AdHandleTest, AFailedOrMalformedListShowsNothingAndReportsNothing) {
    struct Case {
        std::string mode;  // a failure switch of the backend, or "" for a data override
        nlohmann::json data;
    };
    // The cases are an error status, a body that is not JSON, an object in place of a list, a list
    // without any object, and an empty list.
    for (const Case& c : std::vector<Case>{{"status", nullptr},
                                           {"notjson", nullptr},
                                           {"", nlohmann::json::object({{"id", 21}})},
                                           {"", nlohmann::json::array({1, "21", nullptr})},
                                           {"", nlohmann::json::array()}}) {
        SCOPED_TRACE(c.mode + c.data.dump());
        // Reset per case so that each case counts exactly one list request.
        backend().reset();
        if (!c.mode.empty()) backend().fail("adv_config_v3.php", c.mode);
        else backend().setSlotData("banner", 3, c.data);
        auto ad = slot("banner", 3);
        ad->loadAdConfig();
        // Waits until the slot no longer awaits a reply, so the checks below see the failure after
        // it has been handled.
        ASSERT_TRUE(waitFor([&] { return !ad->isWaitingForReply(); })) << "the list was never answered";
        EXPECT_EQ(backend().requestsTo("adv_config_v3.php").size(), 1u);
        EXPECT_TRUE(ad->adConfigArr().empty());
        EXPECT_TRUE(owner->events.empty());
        // No network loader was created.
        EXPECT_TRUE(AdNetworks::shared().ads().empty());
    }
}

TEST_F(AdHandleTest, TwoInMobiSourcesSetTheNetworkUpEachWithItsOwnAccount) {
    backend().setSlotData("vod_switch", 0, nlohmann::json::array({source(11), source(30)}));
    auto ad = slot("vod_switch", 0);
    loadList(ad);
    // Failing the first InMobi source moves the slot on to the second.
    AdNetworks::shared().fail(last(AdNetwork::InMobi, AdFormat::Interstitial));
    idle();
    // Each InMobi source sets the network up again with its own key, in list order.
    const auto setups = AdNetworks::shared().callsNamed("initialize");
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[0].values, "key-11");
    EXPECT_EQ(setups[1].values, "key-30");
}

namespace {
// A screen that allows both portrait and landscape, like one that hosts a Baidu ad.
class TurningScreen : public ui::ViewController {
public:
    // Defaults to portrait and both landscapes; a case can narrow it.
    ui::InterfaceOrientationMask mask = ui::OrientationMask::AllButUpsideDown;
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
};
}  // namespace

TEST_F(AdHandleTest, BaiduClicksTurnTheDeviceOnlyWhereTheTopScreenAllows) {
    struct Case {
        int id;
        AdFormat format;
        ui::InterfaceOrientation from;
        ui::InterfaceOrientationMask mask;
        ui::InterfaceOrientation expected;
    };
    using O = ui::InterfaceOrientation;
    namespace M = ui::OrientationMask;
    // A banner click turns a landscape device back to portrait. An interstitial click turns a
    // portrait device to landscape right, but only when the top screen allows landscape.
    for (const Case& c : std::vector<Case>{{50, AdFormat::Banner, O::LandscapeRight, M::AllButUpsideDown, O::Portrait},
                                           {51, AdFormat::Interstitial, O::Portrait, M::AllButUpsideDown, O::LandscapeRight},
                                           {51, AdFormat::Interstitial, O::Portrait, M::Portrait, O::Portrait}}) {
        SCOPED_TRACE(c.id);
        backend().setSlotData("banner", 2, nlohmann::json::array({source(c.id)}));
        auto screen = std::make_shared<TurningScreen>();
        show(screen, false);
        // The starting orientation and the allowed mask are in place before the slot loads and the
        // click happens.
        ui::Device::current().setOrientation(c.from);
        screen->mask = c.mask;
        auto ad = slot("banner", 2);
        ad->setRootViewController(screen);
        loadList(ad);
        auto baidu = last(AdNetwork::Baidu, c.format);
        AdNetworks::shared().fill(baidu);
        idle();
        AdNetworks::shared().click(baidu);
        idle();
        EXPECT_EQ(ui::Device::current().orientation(), c.expected);
        EXPECT_EQ(owner->events.back(), "close") << "the click was reported";
        // The slot is cancelled and the device reset, so each case starts from its own
        // orientation.
        ad->cancelAll();
        ui::Device::current().reset();
    }
}
