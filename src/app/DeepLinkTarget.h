#pragma once
// A screen that a push notification can open for one video: the "DetailView" screen of the
// "Main" storyboard implements it, and the app delegate hands it the video id before pushing it.

#include <string>

class DeepLinkTarget {
public:
    virtual ~DeepLinkTarget() = default;
    virtual void setVid(const std::string& vid) = 0;
};
