#pragma once
// The player screen in a real window on the manual main loop, presented the way the detail and
// downloads screens present it, over the sample backend, with a real download database and libmpv.
//
//   auto player = present(online(episode));       // inputs filled, presented, loop run to the first load
//   ASSERT_TRUE(waitFor([&] { return !player->firstLoading(); }));
//   tap(player->btn_close.get());
//
// Built on the shared screen fixture (window, backend, touches, pictures). Real playback runs in
// real time; waitFor allows its limits several times over, since every test program may run at
// once. The virtual clock (advance) drives timers, delayed steps and the player's periodic observer.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "model/SiteInfo.h"
#include "model/SiteSubMovie.h"
#include "model/VideoInfo.h"
#include "model/VideoPlay.h"
#include "net/ApiServerConfig.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadReachability.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/services/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Painter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/SharedApplication.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Window.h"
#include "platform/web/WebEngine.h"
#include "player/PlayerDelegate.h"
#include "player/PlayerViewController.h"
#include "platform/base/Files.h"
#include "support/MediaServer.h"
#include "support/SampleBackend.h"
#include "support/ScreenFixture.h"
#include "support/TestSandbox.h"

namespace player_test {

// What the presenting screen hears back.
class DelegateLog : public PlayerDelegate {
public:
    void playCompleted(const std::shared_ptr<VideoInfo>&, const std::shared_ptr<SiteInfo>& site,
                       const std::shared_ptr<VideoPlay>& vplay) override {
        calls.push_back("playCompleted:" + site->site.value_or("") + ":" + std::to_string(vplay->number));
    }
    void playOverChangeSite(const std::shared_ptr<SiteInfo>& siteInfo) override {
        calls.push_back("playOverChangeSite:" + siteInfo->site.value_or(""));
    }
    std::vector<std::string> calls;
};

// The inputs a presenting screen fills.
struct Inputs {
    std::shared_ptr<VideoInfo> videoInfo = std::make_shared<VideoInfo>();
    std::shared_ptr<SiteInfo> siteInfo = std::make_shared<SiteInfo>();
    std::shared_ptr<VideoPlay> videoPlay = std::make_shared<VideoPlay>();
    std::vector<std::shared_ptr<SiteInfo>> sites;
    bool isLocal = false;
    bool localCompleted = false;
};

// The presenting screen of the tests: it opens the player through "toPlay" and fills its inputs in
// prepareForSegue, as the detail and downloads screens do.
class PlayerHost : public ui::ViewController {
public:
    static constexpr const char* kStoryboardId = "PlayerTestHost";

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any&) override {
        auto screen = std::dynamic_pointer_cast<PlayerViewController>(segue.destinationViewController());
        if (segue.identifier() != "toPlay" || !screen) return;
        screen->setVideoInfo(inputs.videoInfo);
        screen->setSiteInfo(inputs.siteInfo);
        screen->setVideoPlay(inputs.videoPlay);
        screen->setSites(inputs.sites);
        screen->setIsLocal(inputs.isLocal);
        screen->setLocalCompleted(inputs.localCompleted);
        screen->setDelegate(delegate);
        presented = screen;
    }

    Inputs inputs;
    std::weak_ptr<PlayerDelegate> delegate;
    std::shared_ptr<PlayerViewController> presented;
};

class PlayerFixture : public ScreenFixture {
protected:
    static constexpr const char* kSite = "xingguang.example";

    static void SetUpTestSuite() {
        // The page resolver's engine must be prepared before the Qt application exists.
        if (!QCoreApplication::instance()) web::WebEngine::prepare();
        ScreenFixture::SetUpTestSuite();
    }

    void SetUp() override {
        ScreenFixture::SetUp();
        base::Settings::set("media_audio_output", "null");
        DownloadReachability::setCurrent(std::make_shared<DownloadReachability::Fixed>(true, true));
        media::AudioSession::sharedInstance().resetForTesting();
        ui::Device::current().reset();
        ui::Screen::main().setBounds({0, 0, 375, 667});
        SqliteHandle::initDatabase();
        app = std::make_shared<AppDelegate>();
        AppDelegate::setShared(app);
        auto storyboard = MainStoryboard::load();
        storyboard->registerScreen(PlayerHost::kStoryboardId, [] { return std::make_shared<PlayerHost>(); });
        host = std::dynamic_pointer_cast<PlayerHost>(storyboard->instantiateViewControllerWithIdentifier(PlayerHost::kStoryboardId));
        show(host, false);
    }

    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        if (player && !player->isClosed()) player->event_touch_close();
        main->advance(1);
        player.reset();
        auto control = DownloadControl::sharedInstance();
        control->cancelAllDownloads();
        auto idle = std::make_shared<std::atomic<bool>>(false);
        control->addQueue().async([idle] { *idle = true; });
        main->waitUntil([&] { return idle->load(); }, 10.0);
        control->cancelAllDownloads();
        DownloadReachability::setCurrent(nullptr);
        base::Settings::set("media_audio_output", std::nullopt);
        ScreenFixture::TearDown();
        ui::Screen::main().setBounds({0, 0, 375, 667});
    }

    std::string media(const std::string& path) const { return backend().frontBase() + "media/" + path; }

    // An online episode of a movie on one site, playing an address directly.
    Inputs online(const std::string& address, const std::string& vid = "10011001") {
        Inputs in;
        in.videoInfo->vid = "1001";
        in.videoInfo->title = "长河落日";
        in.videoInfo->vtype = "movie";
        in.siteInfo->site = kSite;
        in.siteInfo->title = "星光视频";
        in.videoPlay->vid = vid;
        in.videoPlay->title = "正片";
        in.videoPlay->number = 1;
        in.videoPlay->m3u8 = address;
        in.videoPlay->vodurl = media("web/play.html?ep=" + vid);
        return in;
    }

    // A cached copy, as the downloads screen fills it.
    Inputs local(const std::string& vid, const std::string& site, uint64_t number, bool mp4, bool completed) {
        Inputs in;
        in.videoInfo->vid = vid;
        in.videoInfo->title = "本地片";
        in.siteInfo->site = site;
        in.videoPlay->number = number;
        in.videoPlay->title = "第" + std::to_string(number) + "集";
        in.videoPlay->vodurl = "http://127.0.0.1/page/" + vid;
        in.videoPlay->isMp4 = mp4;
        in.isLocal = true;
        in.localCompleted = completed;
        return in;
    }

    // Opens the player from the host through "toPlay" with these inputs.
    std::shared_ptr<PlayerViewController> present(const Inputs& in) {
        host->inputs = in;
        host->delegate = delegate;
        host->presented.reset();
        EXPECT_TRUE(host->performSegueWithIdentifier("toPlay"));
        auto screen = std::exchange(host->presented, nullptr);
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        main->advance(0.31);
        player = screen;
        return screen;
    }

    // Presents and waits (real time) for the first ready status.
    std::shared_ptr<PlayerViewController> presentAndPlay(const Inputs& in) {
        auto screen = present(in);
        main->advance(0.6);
        EXPECT_TRUE(waitFor([&] { return !screen->firstLoading() || screen->isError(); }, 10));
        main->runUntilIdle();
        return screen;
    }

    // Real playback waits allow their limits several times over: every test program may run at once.
    bool waitFor(std::function<bool()> done, double realSeconds = 10) {
        return ScreenFixture::waitFor(std::move(done), realSeconds * 6);
    }
    // Real seconds the page resolver may take on the web engine (runLive) while every test program
    // runs at once, and the clock's pace meanwhile: a resolve that polls out its 31-second budget
    // ends in about ten seconds.
    static constexpr double kEngineSeconds = 60;
    static constexpr double kResolverClockRate = 3;
    // A 90-second mp4 (long enough for the 60-second rules) on a loopback media server.
    std::string serveLongMp4() { return serveMp4("player-long-90s.mp4", "90", 20, "/long.mp4"); }
    // An mp4 of the test pattern, made once with ffmpeg into the tests' output folder and served on
    // the loopback media server under `path`.
    std::string serveMp4(const std::string& name, const std::string& seconds, int keyframeInterval, const std::string& path) {
        const std::string out = testing_support::outputPath(name);
        if (!std::filesystem::exists(out)) {
            const std::string command =
                "ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=160x90:rate=10:duration=" + seconds +
                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " + std::to_string(keyframeInterval) +
                " -movflags +faststart '" + out + ".tmp.mp4' && mv '" + out + ".tmp.mp4' '" + out + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        mediaServer.addFile(path, base::Files::readText(out).value_or(""));
        return mediaServer.url(path);
    }
    // Episodes 1 to count of one site for the strip, copies of `like`: the vid is the prefix and the
    // number in two digits, the title the number between the given texts.
    static std::shared_ptr<SiteSubMovie> episodes(const VideoPlay& like, int count, const std::string& vidPrefix,
                                                  const std::string& titleBefore = "", const std::string& titleAfter = "") {
        auto group = std::make_shared<SiteSubMovie>();
        for (int n = 1; n <= count; ++n) {
            auto episode = std::make_shared<VideoPlay>(like);
            episode->vid = vidPrefix + (n < 10 ? "0" : "") + std::to_string(n);
            episode->number = static_cast<uint64_t>(n);
            episode->title = titleBefore + std::to_string(n) + titleAfter;
            group->subMovies.push_back(episode);
        }
        return group;
    }
    // Lets the gesture tip count as shown, so taps reach the video from the first one.
    static void skipGestureTip() {
        base::UserDefaults::standard().setBool(PlayerViewController::kFirstOpenKey, true);
    }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<PlayerHost> host;
    std::shared_ptr<DelegateLog> delegate = std::make_shared<DelegateLog>();
    std::shared_ptr<PlayerViewController> player;
    testing_support::MediaServer mediaServer;
};

}  // namespace player_test
