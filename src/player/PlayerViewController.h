#pragma once
// The full-screen landscape player. The presenting screen fills the inputs, then presents it
// ("toPlay"); the player finds the episode's address, plays it, and tells its delegate once it has
// been dismissed.
//
// Sections of this header:
//   1. Inputs          video, site, episode, other sites, cached copy, delegate
//   2. Playback        the choice of address, the local server, the media player, status, end
//   3. Closing         event_touch_close and the return to the app
//   4. Controls        bars, time labels, slider, jumps, play/pause, volume, gestures, definition menu
//   5. Episode strip   episodes of the site, switching, the other-site buttons
//   6. Reports         play reports and the notice marquee
//   7. Local sync      the playable length of a cached episode still downloading
//   8. State           read by tests and by the ad slots
//
// A length that is not known yet (0, or not finite) is never divided by: the slider stays at 0,
// the labels read "--:--:--", jumps and seeks are ignored and the start position waits for it.
// Once the screen is closed, every later step, reply, timer and alert answer does nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewController.h"
#include "app/LivePlayer.h"
#include "app/PlayerInputs.h"
#include "net/RequestDelegate.h"
#include "pipeline/M3u8ParserDelegate.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/TaskGroup.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/CollectionView.h"

class Communication;
class M3u8Parser;
class PlayerAdSlots;
class PlayerDelegate;
class SiteInfo;
class VideoInfo;
class VideoPlay;

namespace base {
class Timer;
}
namespace http {
class HttpFileServer;
}
namespace media {
class PlayerItem;
class PlayerLayer;
class QueuePlayer;
}  // namespace media
namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class LayoutConstraint;
class ProgressHud;
class Slider;
}  // namespace ui

class PlayerViewController : public BaseViewController,
                             public PlayerInputs,
                             public LivePlayer,
                             public M3u8ParserDelegate,
                             public RequestDelegate,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate,
                             public ui::AlertViewDelegate {
public:
    static constexpr const char* kStoryboardId = "PlayerViewController";
    static constexpr const char* kDefinitionKey = "playDefinition";
    static constexpr const char* kFirstOpenKey = "isFirstOpenMoviePlayerViewController";
    static constexpr const char* kLoadingText = "正在加载中...";
    static constexpr const char* kResolvingText = "正在获取视频地址...";
    static constexpr const char* kRetryText = "本次加载失败，您可以重新尝试或告诉我们！";
    static constexpr const char* kOtherSiteText = "本次加载失败，您可以尝试其它站点片源播放！";
    static constexpr double kBarsHideSeconds = 5;
    static constexpr double kSyncInterval = 10;
    static constexpr double kMarqueeInterval = 0.04;

    PlayerViewController();
    ~PlayerViewController() override;

    // 1. Inputs -----------------------------------------------------------------------------
    void setVideoInfo(std::shared_ptr<VideoInfo> videoInfo) override { videoInfo_ = std::move(videoInfo); }
    void setSiteInfo(std::shared_ptr<SiteInfo> siteInfo) override { siteInfo_ = std::move(siteInfo); }
    void setVideoPlay(std::shared_ptr<VideoPlay> videoPlay) override { videoPlay_ = std::move(videoPlay); }
    void setSites(std::vector<std::shared_ptr<SiteInfo>> sites) { sites_ = std::move(sites); }
    void setIsLocal(bool isLocal) override { isLocal_ = isLocal; }
    void setLocalCompleted(bool localCompleted) override { localCompleted_ = localCompleted; }
    void setDelegate(std::weak_ptr<PlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<VideoInfo>& videoInfo() const { return videoInfo_; }
    const std::shared_ptr<SiteInfo>& siteInfo() const { return siteInfo_; }
    const std::shared_ptr<VideoPlay>& videoPlay() const { return videoPlay_; }
    const std::vector<std::shared_ptr<SiteInfo>>& sites() const { return sites_; }
    bool isLocal() const { return isLocal_; }
    bool localCompleted() const { return localCompleted_; }

    // 2. Playback ---------------------------------------------------------------------------
    void playVideo();
    void getPlayUrl();
    // False (and the load failure shown) when the server cannot listen on its port.
    bool startLocalHttpServer();
    void fetchPlayUrl();
    void fetchMp4Section();
    void createAvPlayer();
    void replacePlayerItem();
    void playerTime();
    void loadFailed();
    void loadingTip(bool hide, bool isError);
    void showLoadingView(const std::optional<std::string>& text, bool background);
    void hideLoadingView();
    void m3u8ParseWillStartParse(M3u8Parser& parser) override;
    void m3u8ParseDidCompleted(M3u8Parser& parser, const std::optional<std::string>& errorInfo) override;

    // 3. Closing ----------------------------------------------------------------------------
    void event_touch_close() override;
    void playerDidBecomeActive() override;
    // The watch-history entry of the current episode.
    void addHistory();
    std::optional<float> queryHistory(const std::string& key) const;

    // 4. Controls ---------------------------------------------------------------------------
    void event_touch_vplay();
    void event_touch_vcontrol(ui::Control& sender);
    void event_touch_changeDefinition();
    void volumeSliderValueChanged(ui::Control& sender);
    void scrubbingDidBegin();
    void scrubbing();
    void scrubbingDidEnd();
    void controlBarDisplay(bool show);
    void scrubberIsScrolling();
    void movieProgressAdd(double seconds);
    void updateProfressTimeLable();
    void volumeAdd(float step);
    void volumeImageChange(float volume);
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;
    // The button title of a definition key: "流畅", "高清", "原画", or the key itself.
    static std::string definitionTitle(const std::string& key);

    // 5. Episode strip ----------------------------------------------------------------------
    void viewValues();
    void playOther();
    void buildOtherSite();
    void event_touch_changeSite(ui::Control& sender);
    long collectionViewNumberOfItemsInSection(ui::CollectionView& view, long section) override;
    std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(ui::CollectionView& view,
                                                                                 const ui::IndexPath& path) override;
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView& view, const ui::IndexPath& path) override;

    // 6. Reports ----------------------------------------------------------------------------
    void reportAction(const std::string& action);
    void loadServerTip();
    void serverTipMarquee();
    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;

    // 7. Local sync -------------------------------------------------------------------------
    void syncM3u8Time();

    // 8. State ------------------------------------------------------------------------------
    const std::string& currentPlayUrl() const { return currentPlayUrl_; }
    const std::shared_ptr<media::QueuePlayer>& player() const { return player_; }
    double movieLength() const { return movieLength_; }
    float itemTime() const { return itemTime_; }
    bool isPlaying() const { return isPlaying_; }
    bool isError() const { return isError_; }
    bool firstLoading() const { return firstLoading_; }
    bool isClosed() const { return closed_; }
    bool changeSite() const { return changeSite_; }
    bool canChooseOther() const { return canChooseOther_; }
    const std::vector<std::shared_ptr<VideoPlay>>& subMovies() const { return subMovies_; }
    size_t currentVideoIndex() const { return currentVideoIndex_; }
    const std::shared_ptr<base::Timer>& syncLocalTimer() const { return syncLocalTimer_; }
    bool isWaitingForData() const { return dataWaitTimer_ != nullptr; }
    // A request of the screen (notice, section, report) has not ended yet: its reply is still to come.
    bool isRequestRunning() const;
    const std::shared_ptr<base::Timer>& marqueeTimer() const { return marqueeTimer_; }
    const std::shared_ptr<http::HttpFileServer>& httpServer() const { return httpServer_; }
    const std::shared_ptr<PlayerAdSlots>& adSlots() const { return adSlots_; }
    bool showInterstitial() const;
    double marqueeOffset() const;
    float tipShowTime() const { return tipShowTime_; }
    int gestureType() const { return gestureType_; }
    const std::shared_ptr<ui::ProgressHud>& loadingView() const { return loadingView_; }

    // Views, by their designed names.
    std::shared_ptr<ui::View> view_nav;
    std::shared_ptr<ui::Button> btn_close;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<ui::Button> btn_definition;
    std::shared_ptr<ui::View> view_volume;
    std::shared_ptr<ui::Slider> sl_volume;
    std::shared_ptr<ui::ImageView> img_volume;
    std::shared_ptr<ui::View> view_bottom;
    std::shared_ptr<ui::Button> btn_backward;
    std::shared_ptr<ui::Button> btn_play;
    std::shared_ptr<ui::Button> btn_forward;
    std::shared_ptr<ui::Label> lb_current;
    std::shared_ptr<ui::Label> lb_remaining;
    std::shared_ptr<ui::Slider> sl_progress;
    std::shared_ptr<ui::View> view_progress;
    std::shared_ptr<ui::Label> lb_progress_top;
    std::shared_ptr<ui::Label> lb_progress_bottom;
    std::shared_ptr<ui::View> view_player_tip;
    std::shared_ptr<ui::View> view_tip;
    std::shared_ptr<ui::ActivityIndicatorView> tip_spinner;
    std::shared_ptr<ui::ImageView> img_warning;
    std::shared_ptr<ui::Label> lb_tip;
    std::shared_ptr<ui::View> view_site;
    std::shared_ptr<ui::View> view_server_tip;
    std::shared_ptr<ui::Label> lb_server_tip;
    std::shared_ptr<ui::View> view_submovies;
    std::shared_ptr<ui::CollectionView> cv_submovies;
    std::shared_ptr<ui::LayoutConstraint> topViewCon;
    std::shared_ptr<ui::LayoutConstraint> bottomViewCon;
    std::shared_ptr<ui::LayoutConstraint> marqueeConstraint;

    // --- screen ---
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return false; }
    ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

private:
    std::shared_ptr<PlayerViewController> self();
    template <class F>
    base::Task guarded(F step);
    void viewsetup();
    void buildTopBar();
    void buildVolumeBar();
    void buildBottomBar();
    void buildProgressOverlay();
    void buildLoadingTip();
    void buildNoticeBar();
    void buildStrip();
    void showPlayerTip();
    void observeItem(const std::shared_ptr<media::PlayerItem>& item);
    void stopObservingItem();
    void removeCurrentItem();
    void itemStatusChanged(const std::shared_ptr<media::PlayerItem>& item, int status);
    void itemReady();
    void applyStartPosition();
    void playerItemDidReachEnd(uint64_t itemId);
    void playerItemFaildReachEnd(uint64_t itemId, const nlohmann::json& userInfo);
    bool isCurrentItemId(uint64_t itemId) const;
    void updateProgress(double seconds);
    void returnToDefinitionPosition();
    void becomeActive();
    void systemVolumeChanged();
    void stopMarquee();
    void startSyncTimer();
    bool isUnfinishedLocalHls() const;
    // An unfinished cached copy ended this far before its length: it ran out of downloaded data.
    bool endsBeforeItsLength() const;
    // The episode's download is in the manager and transferring (not waiting its turn).
    bool downloadIsRunning() const;
    // An unfinished HLS copy whose download is not running is served with an end tag after its
    // last stored segment, so the media player ends there instead of waiting for more as it does
    // for a playlist without one. Read afresh at the start, at every sync and before a reopen.
    void refreshPlaylistEnd();
    // The end of an item as designed: history, then the next episode of the strip or the close.
    void finishEpisode();
    // Out of data while the download runs: wait for more, then reopen at the place reached.
    void waitForData();
    void checkForMoreData();
    void reopenAtPlaceReached();
    void stopWaitingForData();
    int64_t partialMp4Size() const;
    // The cached copy's folder, and whether its mp4 has been renamed to its final name.
    std::string episodeFolder() const;
    bool mp4Finished() const;
    std::string episodeKey() const;
    std::string numberText() const;
    std::string vid() const;
    std::string site() const;
    std::string localMp4Path() const;

    // Inputs.
    std::shared_ptr<VideoInfo> videoInfo_;
    std::shared_ptr<SiteInfo> siteInfo_;
    std::shared_ptr<VideoPlay> videoPlay_;
    std::vector<std::shared_ptr<SiteInfo>> sites_;
    bool isLocal_ = false;
    bool localCompleted_ = false;
    std::weak_ptr<PlayerDelegate> delegate_;

    // Playback.
    std::string currentPlayUrl_;
    std::shared_ptr<media::QueuePlayer> player_;
    uint64_t timeObserver_ = 0;
    std::shared_ptr<media::PlayerLayer> playerLayer_;
    std::shared_ptr<media::PlayerItem> observedItem_;
    uint64_t statusToken_ = 0;
    double movieLength_ = 0;
    float itemTime_ = 0;
    // The sum of every entry of an unfinished local playlist, pending ones included.
    double fullLength_ = 0;
    bool isPlaying_ = false;
    bool isError_ = false;
    bool firstLoading_ = true;
    // The current item has been ready to play at least once: only then is history written.
    bool everReady_ = false;
    // The first item's start position waits for a known length.
    bool startPending_ = false;
    // The playhead's last reported place, kept because an item that ended reports none.
    double lastPlayedSeconds_ = 0;
    // A copy out of data waits for its download: the place reached, and the playable seconds
    // (HLS) or file bytes (mp4) there were when it stopped.
    std::shared_ptr<base::Timer> dataWaitTimer_;
    double placeReached_ = 0;
    double dataMark_ = 0;
    // A reopened item goes back to this place once it is ready.
    std::optional<double> resumeAt_;
    bool closed_ = false;
    bool changeSite_ = false;
    bool changeDefinition_ = false;
    float currentPlaytime_ = 0;
    std::shared_ptr<M3u8Parser> parser_;
    std::shared_ptr<http::HttpFileServer> httpServer_;
    // Whether the local server ends the playlist (read on the server's threads).
    std::shared_ptr<std::atomic<bool>> playlistEnded_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Communication> comm_;
    std::shared_ptr<Communication> reportComm_;
    std::shared_ptr<ui::ProgressHud> loadingView_;
    std::shared_ptr<base::Timer> syncLocalTimer_;
    std::shared_ptr<base::Timer> marqueeTimer_;
    std::shared_ptr<PlayerAdSlots> adSlots_;

    // Strip.
    std::vector<std::shared_ptr<VideoPlay>> subMovies_;
    size_t currentVideoIndex_ = 0;
    bool canChooseOther_ = false;

    // Controls.
    int gestureType_ = 0;
    ui::Point originalLocation_;
    float ProgressBeginToMove_ = 0;
    bool showTip_ = false;
    std::shared_ptr<ui::AlertView> definitionAlert_;

    // Reports.
    bool showServerTip_ = true;
    std::string serverTipTitle_;
    float serverTipSec_ = 0;
    ui::Size lbServerTipSize_;
    float tipShowTime_ = 0;

    // Delayed calls on the screen itself (cancelled by a failed item, a switch and the close),
    // and main-queue schedules (item replacement, strip scroll), cancelled only by the close.
    base::TaskGroup tasks_;
    base::TaskGroup schedules_;
    base::TaskId hideBarsTask_ = 0;
    base::Observation endObservation_;
    base::Observation failObservation_;
    base::Observation volumeObservation_;
    base::Observation activeObservation_;
};
