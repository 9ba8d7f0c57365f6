#pragma once
// The launch splash of the start-up reply's first "adv" entry: its id picks a GDT splash ad (26),
// the app's own alert with a link (28), a Baidu splash ad (59) or the InMobi splash screen (69).
// A network splash loads over the device's launch image. A shown splash, or the own alert's
// other button, is reported to the backend like an ad click, on the start-up request's client.
//
// The application delegate starts one per process and keeps it.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/InMobiSplashViewController.h"
#include "net/Communication.h"
#include "platform/services/AdSplash.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class LaunchSplash : public services::AdDelegate,
                     public InMobiSplashViewControllerDelegate,
                     public ui::AlertViewDelegate,
                     public std::enable_shared_from_this<LaunchSplash> {
public:
    // Starts the splash of `entry` (id as received in `adIdStr`); none when the id has no kind.
    static std::shared_ptr<LaunchSplash> start(const nlohmann::json& entry, const std::string& adIdStr,
                                               std::shared_ptr<ui::Window> window,
                                               std::shared_ptr<ui::ViewController> root,
                                               std::shared_ptr<Communication> comm);

    // "long,short,scale,major version,p|l" of the main screen and device.
    static std::string launchImageKey();
    // The bundle file for a key; none for a key the table lacks.
    static std::optional<std::string> launchImageFile(const std::string& key);
    static std::shared_ptr<ui::Image> launchImage();

    void loadGDTSplash();
    void loadBaiduSplash();
    void loadInMobiSplash();
    void customSplash();
    void reportAdClick();

    const nlohmann::json& currentAdConfig() const { return currentAdConfig_; }
    const std::string& adIdStr() const { return adIdStr_; }
    const std::shared_ptr<services::AdSplash>& gdt_splash() const { return gdt_splash_; }
    const std::shared_ptr<services::AdSplash>& baidu_splash() const { return baidu_splash_; }
    const std::shared_ptr<ui::View>& baidu_customSplashView() const { return baidu_customSplashView_; }
    const std::shared_ptr<InMobiSplashViewController>& inmobiSplashVC() const { return inmobiSplashVC_; }
    const std::shared_ptr<ui::View>& inmobi_splash_view() const { return inmobi_splash_view_; }
    const std::shared_ptr<ui::AlertView>& alert() const { return alert_; }

    // services::AdDelegate (GDT and Baidu splash notices and questions)
    void adNotice(services::AdObject& ad, services::AdNotice notice, const std::optional<base::Error>& error) override;
    std::optional<std::string> publisherId(services::AdObject& ad) override;
    std::optional<bool> enableLocation(services::AdObject& ad) override { return false; }
    // InMobiSplashViewControllerDelegate
    void inMobiSplashViewControllerDidSplashAdLoad(InMobiSplashViewController& splash, bool loaded) override;
    void inMobiSplashViewControllerDidSplashAdDismiss(InMobiSplashViewController& splash, bool clicked) override;
    // The own alert's buttons.
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, long buttonIndex) override;

private:
    std::string entryText(const std::string& key) const;
    void removeInMobiPlaceholder();

    nlohmann::json currentAdConfig_;
    std::string adIdStr_;
    ui::Color adBgColor_ = ui::Color::clear();
    std::shared_ptr<ui::Window> window_;
    std::weak_ptr<ui::ViewController> root_;
    std::shared_ptr<Communication> comm_;
    std::shared_ptr<services::AdSplash> gdt_splash_;
    std::shared_ptr<services::AdSplash> baidu_splash_;
    std::shared_ptr<ui::View> baidu_customSplashView_;
    std::shared_ptr<InMobiSplashViewController> inmobiSplashVC_;
    std::shared_ptr<ui::View> inmobi_splash_view_;
    std::shared_ptr<ui::AlertView> alert_;
};
