#pragma once
// The whole app launched against the sample backend, on the manual main loop.
//
//   class MyTest : public AppFixture {};
//   TEST_F(MyTest, ...) { backend().setData("init.php", {...}); launch(); ... }
//
// One sample backend serves every test of a suite; each test starts from a reset backend, a
// fresh sandbox, a fresh application object and the network on WiFi.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppLauncher.h"
#include "net/ApiServerConfig.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Settings.h"
#include "platform/services/Analytics.h"
#include "platform/services/ChatShare.h"
#include "platform/services/PushService.h"
#include "platform/services/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/SharedApplication.h"
#include "support/SampleBackend.h"
#include "support/TestSandbox.h"

// An application delegate that lets a test see the start-up steps and the splash call.
class RecordingAppDelegate : public AppDelegate {
public:
    std::vector<LaunchStep> steps;
    std::function<void(LaunchStep)> onStep;
    int splashes = 0;

protected:
    void launchStepDone(LaunchStep step) override {
        steps.push_back(step);
        if (onStep) onStep(step);
    }
    void startLaunchSplash() override { ++splashes; }
};

class AppFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { backend_ = new testing_support::SampleBackend(); }
    static void TearDownTestSuite() {
        delete backend_;
        backend_ = nullptr;
    }

    void SetUp() override {
        ui::Application::ensure();
        backend().reset();
        base::Settings::set("frontend_base", backend().frontBase());
        base::Settings::set("backend_base", backend().backBase());
        ApiServerConfig::resetForTesting();
        services::Reachability::setSimulatedStatus(services::NetworkStatus::ReachableViaWiFi);
        services::Analytics::umeng().clearRecords();
        services::Analytics::google().clearRecords();
        services::PushService::shared().reset();
        services::ChatShare::wechat().reset();
        services::ChatShare::weibo().reset();
        ui::SharedApplication::shared().reset();
    }

    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        app.reset();
        AppDelegate::setShared(nullptr);
        ui::SharedApplication::shared().reset();
        services::Reachability::setSimulatedStatus(std::nullopt);
        services::PushService::shared().reset();
        SqliteHandle::closeDatabaseForTesting();
        base::Settings::set("frontend_base", std::nullopt);
        base::Settings::set("backend_base", std::nullopt);
        ApiServerConfig::resetForTesting();
    }

    static testing_support::SampleBackend& backend() { return *backend_; }

    // Launches the whole app the way main() does and lets the first posted work run.
    std::shared_ptr<RecordingAppDelegate> launch(const nlohmann::json& options = nlohmann::json::object()) {
        app = std::make_shared<RecordingAppDelegate>();
        AppLauncher::launch(options, app);
        main->runUntilIdle();
        return app;
    }

    base::ScopedManualMainLoop main;
    testing_support::TestSandbox sandbox;
    std::shared_ptr<RecordingAppDelegate> app;

private:
    static inline testing_support::SampleBackend* backend_ = nullptr;
};
