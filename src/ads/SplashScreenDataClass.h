#pragma once
// One InMobi splash ad as the splash screen shows it.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class SplashScreenDataClass {
public:
    nlohmann::json main_image;                 // the ad's "screenshots"; its "url" is the image address
    std::string landingURL;
    std::vector<std::string> click_trackers;
    std::vector<std::string> render_trackers;
    std::string mainImageData;                 // the image bytes
};
