#pragma once
// What the player tells the screen that presented it, once its dismissal has finished.
// Both operations are optional.

#include <memory>

class SiteInfo;
class VideoInfo;
class VideoPlay;

class PlayerDelegate {
public:
    virtual ~PlayerDelegate() = default;

    // Every close, with the video, site and episode as they were at the end.
    virtual void playCompleted(const std::shared_ptr<VideoInfo>& videoInfo, const std::shared_ptr<SiteInfo>& site,
                               const std::shared_ptr<VideoPlay>& vplay) {}
    // Right after playCompleted, only when the user closed the player by picking another site.
    virtual void playOverChangeSite(const std::shared_ptr<SiteInfo>& siteInfo) {}
};
