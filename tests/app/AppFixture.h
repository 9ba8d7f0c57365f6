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
#include "support/ScreenFixture.h"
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

// The setting-up and tearing-down is the screen fixture's: one suite-wide sample backend, a fresh
// sandbox and application per test, the network on WiFi.
class AppFixture : public ScreenFixture {
protected:
    void TearDown() override {
        app.reset();
        ScreenFixture::TearDown();
    }

    // Launches the whole app the way main() does and lets the first posted work run.
    std::shared_ptr<RecordingAppDelegate> launch(const nlohmann::json& options = nlohmann::json::object()) {
        app = std::make_shared<RecordingAppDelegate>();
        AppLauncher::launch(options, app);
        main->runUntilIdle();
        return app;
    }

    std::shared_ptr<RecordingAppDelegate> app;
};
