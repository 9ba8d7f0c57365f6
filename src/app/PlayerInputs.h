#pragma once
// What a screen that opens the player ("toPlay") hands it before the presentation: the video, the
// site, the episode, and whether the cached copy plays. The player screen implements it, so the
// downloads and watch-history screens fill it without knowing the player's own header.

#include <memory>

class SiteInfo;
class VideoInfo;
class VideoPlay;

class PlayerInputs {
public:
    virtual ~PlayerInputs() = default;
    virtual void setVideoInfo(std::shared_ptr<VideoInfo> videoInfo) = 0;
    virtual void setSiteInfo(std::shared_ptr<SiteInfo> siteInfo) = 0;
    virtual void setVideoPlay(std::shared_ptr<VideoPlay> videoPlay) = 0;
    virtual void setIsLocal(bool isLocal) = 0;
    virtual void setLocalCompleted(bool localCompleted) = 0;
};
