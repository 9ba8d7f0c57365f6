#pragma once
// The video detail screen: given a video id it asks the detail endpoint, shows the information
// panel, the sources that carry the video, their episode groups and the episode grid, and plays
// or caches the tapped episode.
//
//   detail->setVid("2001");   then push it ("toDetail", or the push deep link's "DetailView")
//
// Its one request client carries the detail request ("API_Detail" address as key), the media-type
// probe ("check_type") and, later, the favourite report; each callback is routed by the key of the
// request it reports. Every delayed step runs through the screen's task group and holds it weakly;
// popping the screen cancels them together with the request and the resolver.
//
// Sections below: entry and set-up; requests and replies; sources, pager and grid; play; cache;
// teardown and the views.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/AdHandle.h"
#include "ads/CustomInterstitial.h"
#include "ads/TopBanner.h"
#include "app/BaseViewController.h"
#include "app/DeepLinkTarget.h"
#include "model/SiteInfo.h"
#include "model/VideoCached.h"
#include "model/VideoInfo.h"
#include "model/VideoPlay.h"
#include "net/RequestDelegate.h"
#include "pipeline/AddDownloadDelegate.h"
#include "pipeline/M3u8ParserDelegate.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/TaskGroup.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/SegmentedPager.h"
#include "player/PlayerDelegate.h"
#include "screens/detail/CornersView.h"
#include "screens/detail/StarLabel.h"
#include "screens/library/DetailFavorite.h"
#include "share/CustomUIActivity.h"
#include "share/ShareManager.h"

class Communication;
class M3u8Parser;
class PlayerViewController;
class Reply;

class DetailViewController : public BaseViewController,
                             public DeepLinkTarget,
                             public RequestDelegate,
                             public M3u8ParserDelegate,
                             public AddDownloadDelegate,
                             public PlayerDelegate,
                             public ui::AlertViewDelegate,
                             public AdHandleDelegate,
                             public CustomInterstitialDelegate,
                             public CustomUIActivityDelegate,
                             public ShareManagerDelegate,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate {
public:
    static constexpr const char* kPageName = "Detail";
    static constexpr const char* kCheckTypeKey = "check_type";
    static constexpr const char* kCellIdentifier = "DetailCellIdentifier";
    static constexpr const char* kDeletedText = "该影片已删除";
    static constexpr const char* kNetworkTitle = "网络异常";
    static constexpr const char* kNetworkMessage = "请稍后再试";
    static constexpr const char* kCacheFailedText = "缓存失败，该资源可能已失效！";
    static constexpr const char* kFavoriteNotSavedText = "收藏未能保存，请稍后再试";
    static constexpr const char* kCacheStartingText = "启动缓存中";
    static constexpr const char* kCacheStartedText = "已开始缓存，请在“本地”中查看";
    static constexpr const char* kNoCacheText = "该资源当前暂时不支持缓存，请随后再试或选择其他方式观看！";
    static constexpr const char* kGateText =
        "您当前的网络状况与设置不允许网络播放和缓存，若要允许非WiFi播放/缓存，请前往“更多”标签设置！";
    // A probe answer at least this long that is not a playlist is cached as an mp4 unread.
    static constexpr int64_t kMp4Threshold = 2097152;
    // The most of a probe body that is read; a longer body is an mp4, or a failure when it was
    // announced as a playlist.
    static constexpr int64_t kProbeBodyCap = 2097152;
    static constexpr double kSelectSiteDelay = 0.2;
    static constexpr double kGridHeightDelay = 0.1;
    static constexpr size_t kDownloadsTab = 2;

    // --- entry and set-up ---
    void setVid(const std::string& vid) override { vid_ = vid; }
    const std::string& vid() const { return vid_; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    ~DetailViewController() override;

    // --- requests and replies ---
    void loadData();
    void apiRequestDidSucceed(const std::shared_ptr<ApiResponse>& response,
                              const std::shared_ptr<Communication>& communication) override;
    void apiRequestDidFailed(const std::shared_ptr<ApiResponse>& response,
                             const std::shared_ptr<Communication>& communication) override;
    void apiRequestdidReceiveResponseHeaders(const std::shared_ptr<Communication>& communication,
                                             const http::HeaderMap& responseHeaders) override;
    void valuesForView();
    void showMask(const std::optional<std::string>& text, bool back);
    void hideMask();
    // The sources of a detail reply's "data", in reply order; those without groups are left out.
    static std::vector<std::shared_ptr<SiteInfo>> sitesFromReply(const Reply& data);
    // The resolver-wrapping rule of a "siteua" entry: a number other than 0; a text whose first
    // character after blanks, a sign and leading zeros is Y, y, T, t or 1 to 9; else false.
    static bool redirectTruth(const Reply& value);

    // --- sources, pager and grid ---
    void btn_event_changeSite(int tag);
    void segmentedControlChangedValue();
    void seg_event_changeMethod();
    void cvHeight();
    // Whether the watch history has an entry with this key, as it stood at the last grid reload.
    bool queryHistory(const std::string& m3u8Md5) const;
    long collectionViewNumberOfItemsInSection(ui::CollectionView& view, long section) override;
    std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(ui::CollectionView& view,
                                                                                 const ui::IndexPath& path) override;
    void collectionViewDidSelectItemAtIndexPath(ui::CollectionView& view, const ui::IndexPath& path) override;
    // Columns of the grid: 1 for "movie" and "tv", else 5.
    long columns() const;
    ui::Size itemSize() const;

    // --- play ---
    bool checkPlayOrDownload();
    void checkPlayMethod(const std::shared_ptr<VideoPlay>& videoPlay);
    void toIntro();
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    void playCompleted(const std::shared_ptr<VideoInfo>& videoInfo, const std::shared_ptr<SiteInfo>& site,
                       const std::shared_ptr<VideoPlay>& vplay) override;
    void playOverChangeSite(const std::shared_ptr<SiteInfo>& siteInfo) override;

    // --- cache ---
    void downloadVideo(const std::shared_ptr<VideoPlay>& videoPlay);
    void m3u8ParseDidCompleted(M3u8Parser& parser, const std::optional<std::string>& errorInfo) override;
    void checkVideoDownloadType();
    void toDownloadVideo(bool isMp4, int64_t mp4FileSize);
    void addDownloadFinished(std::shared_ptr<VideoDownloader> downloader, std::optional<base::Error> errorInfo) override;
    // Whether the probe's body (fetched from `url`) is a master or a media playlist.
    static bool isPlaylistBody(const std::string& body, const std::string& url);

    // --- favourites, update bar and rating prompt ---
    static constexpr const char* kStarImage = "icon_favorite";
    static constexpr const char* kStarSelectedImage = "icon_favorite_selecetd";
    static constexpr const char* kAddFavoriteTitle = "加入收藏";
    static constexpr const char* kRemoveFavoriteTitle = "取消收藏";
    static constexpr double kUpdateBarHeight = 45;
    // Flips the favourite; taps before the reply change nothing (there is no record to keep).
    void btn_event_favorite();
    void changeBtnImage();
    bool isCollected() const { return isCollected_; }
    // The rating prompt's answer, decided by the tapped button's role.
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;
    const std::shared_ptr<ui::AlertView>& ratingAlert() const { return ratingAlert_; }
    const DetailFavorite& favorite() const { return favorite_; }

    // --- sharing and ads ---
    static constexpr double kNativeRowHeight = 65;
    static constexpr double kWebAdHeight = 35;
    static constexpr double kGdtRowDelay = 0.5;
    static constexpr double kEndOfPlayDelay = 1.0;
    static constexpr uint64_t kGdtOverlaySource = 49;
    static constexpr uint64_t kBaiduInlineSource = 58;
    void btn_event_showshare();
    void buttonDidClick(const ui::IndexPath& indexPath) override;
    void activityDidDismiss(CustomUIActivity& sheet) override;
    void shareDidSuccess() override;
    void shareDidError() override;
    bool loadAdConfigCompleted(AdHandle& slot, const std::optional<base::Error>& error) override;
    void loadAdCompleted(AdHandle& slot, const std::optional<base::Error>& error) override;
    void loadNativeAdCompleted(AdHandle& slot, const std::shared_ptr<services::AdNativeLoader>& adObject,
                               const nlohmann::json& adData, const std::optional<base::Error>& error) override;
    void adViewDidClick(AdHandle& slot) override;
    void adViewDidClose(AdHandle& slot) override;
    void customInterstitialDidClick(CustomInterstitial& overlay) override;
    void clickNativeAdView();
    void btn_event_closeAd();
    void buildGDTAdView();
    void buildBaiduAdView();
    // Drops the end-of-play ad: before every segue and at teardown.
    void clearInterstitial();
    void detaiViewBecomeActive();
    void buildWebAd();
    void toAdWeb();
    void closeWebAd();

    // --- state, read by tests ---
    const std::shared_ptr<VideoInfo>& videoInfo() const { return videoInfo_; }
    const std::vector<std::shared_ptr<SiteInfo>>& sites() const { return sites_; }
    const std::shared_ptr<SiteInfo>& currentSite() const { return currentSite_; }
    int64_t currentPageIndex() const { return currentPageIndex_; }
    const std::shared_ptr<VideoCached>& toCached() const { return toCached_; }
    const std::shared_ptr<ui::ProgressHud>& hud_mask() const { return hud_mask_; }
    const std::shared_ptr<Communication>& comm() const { return comm_; }
    const std::shared_ptr<M3u8Parser>& parser() const { return parser_; }
    const nlohmann::json& commentInfo() const { return commentInfo_; }
    bool isTornDown() const { return tornDown_; }
    const std::shared_ptr<AdHandle>& ad() const { return ad_; }
    const std::shared_ptr<AdHandle>& ad2() const { return ad2_; }
    const std::shared_ptr<AdHandle>& ad3() const { return ad3_; }
    const std::shared_ptr<ui::View>& adView() const { return banner_.adView(); }
    const std::shared_ptr<CustomInterstitial>& customAdView() const { return customAdView_; }
    bool readyToPresentAd() const { return readyToPresentAd_; }
    bool closeBaiduNativeInterstitial() const { return closeBaiduNativeInterstitial_; }
    const std::shared_ptr<ShareManager>& shareManager() const { return shareManager_; }
    const std::shared_ptr<CustomUIActivity>& shareSheet() const { return shareSheet_; }
    const nlohmann::json& detailWebAdData() const { return detailWebAdData_; }

    // --- views ---
    std::shared_ptr<ui::ScrollView> pager;
    std::shared_ptr<ui::View> view_info;
    std::shared_ptr<ui::ImageView> img_poster;
    std::shared_ptr<ui::Label> lb_title;
    std::shared_ptr<StarLabel> starLabel;
    std::shared_ptr<ui::Label> lb_rating;
    std::shared_ptr<ui::Label> lb_area, lb_year, lb_director, lb_performer, lb_genres, lb_publish, lb_alias;
    std::shared_ptr<ui::Button> btn_intro;
    std::shared_ptr<ui::Label> lb_intro;
    std::shared_ptr<ui::ImageView> img_arrow;
    std::shared_ptr<ui::View> view_sources;
    std::shared_ptr<ui::ScrollView> scroll_sources;
    std::shared_ptr<ui::View> view_site_bg;
    std::vector<std::shared_ptr<ui::Button>> siteButtons;
    std::shared_ptr<ui::View> view_method;
    std::shared_ptr<ui::SegmentedControl> seg_method;
    std::shared_ptr<CornersView> cornersLayer;
    std::shared_ptr<ui::SegmentedPager> segmentedControl;
    std::shared_ptr<ui::CollectionView> cv_submovies;
    std::shared_ptr<ui::Button> btn_favorite;
    std::shared_ptr<ui::View> view_update;
    std::shared_ptr<ui::View> view_update_content;
    std::shared_ptr<ui::Label> lb_update;
    std::shared_ptr<ui::Button> btn_update_favorite;
    double updateConstraint = 0;
    // The inline native ad row between the pager and the grid.
    std::shared_ptr<ui::View> view_native_ad;
    std::shared_ptr<ui::ImageView> img_native_ad;
    std::shared_ptr<ui::Label> lb_native_title;
    std::shared_ptr<ui::Label> lb_native_desc;
    std::shared_ptr<ui::Label> lb_native_sign;
    std::shared_ptr<ui::ImageView> img_native_sign;
    std::shared_ptr<ui::Button> btn_native_close;
    double nativeAdConstraint = 0;
    // The web-ad strip at the bottom of the screen.
    std::shared_ptr<ui::View> view_web_ad;
    std::shared_ptr<ui::Label> lb_web_ad;
    std::shared_ptr<ui::Button> btn_web_ad_close;
    // The page's distance below the top guide: the placed banner's height, else 0.
    double constraintTop = 0;
    double tbConstraint = 40;
    double segConstraint = 0;

private:
    std::shared_ptr<DetailViewController> self();
    void viewsetup();
    void buildSourceButtons();
    void reloadGrid();
    void layoutContent();
    void detailFailed(bool answered);
    void showRatingPrompt();
    void showUpdateBar();
    void setupAds();
    void setupNativeRow();
    void showNativeRow(const std::string& signImage);
    void closeOverlay();
    void dropAds();
    std::shared_ptr<ui::Image> shareThumbnail() const;
    void probeFailed();
    void teardown();
    std::shared_ptr<VideoPlay> episodeAt(long item) const;
    // The video's id for watched marks and cache records: the reply's, else the presenter's.
    const std::string& videoId() const;
    std::shared_ptr<VideoCached> candidate(const VideoPlay& videoPlay, const std::optional<std::string>& m3u8Url) const;

    std::string vid_;
    std::shared_ptr<Communication> comm_;
    std::shared_ptr<VideoInfo> videoInfo_;
    std::vector<std::shared_ptr<SiteInfo>> sites_;
    std::shared_ptr<SiteInfo> currentSite_;
    int64_t currentPageIndex_ = 0;
    nlohmann::json commentInfo_;
    std::shared_ptr<VideoCached> toCached_;
    std::shared_ptr<M3u8Parser> parser_;
    std::shared_ptr<VideoPlay> parserVideoPlay_;
    // The "m3u8Md5" keys of the watch history, read once per reload of the grid.
    mutable std::optional<std::unordered_set<std::string>> watchedKeys_;
    // The content type the probe's headers announced, lower-cased.
    std::string probeType_;
    bool isBackDisappear_ = false;
    bool isCollected_ = false;
    DetailFavorite favorite_;
    std::optional<DetailFavorite::RatingPrompt> ratingPrompt_;
    std::shared_ptr<ui::AlertView> ratingAlert_;

    std::shared_ptr<AdHandle> ad_, ad2_, ad3_;
    TopBanner banner_;
    std::shared_ptr<CustomInterstitial> customAdView_;
    bool readyToPresentAd_ = false;
    // The player of the latest play: a play that ends while a newer one is up keeps its
    // end-of-play ad to itself.
    std::weak_ptr<PlayerViewController> player_;
    bool closeBaiduNativeInterstitial_ = false;
    std::shared_ptr<services::AdNativeLoader> gdtNative_;
    nlohmann::json gdtAdData_;
    std::shared_ptr<services::AdNativeLoader> baiduNative_;
    nlohmann::json baiduNativeObject_;
    std::shared_ptr<ui::View> baiduNativeAdView_;
    nlohmann::json detailWebAdData_;
    std::shared_ptr<ShareManager> shareManager_;
    std::shared_ptr<CustomUIActivity> shareSheet_;
    std::optional<base::NotificationCenter::Token> activeObserver_;
    bool tornDown_ = false;
    std::shared_ptr<ui::ProgressHud> hud_mask_;
    base::TaskGroup tasks_;
};
