#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <QCoreApplication>

#include "app/AppLauncher.h"

// main() prepares the process through AppLauncher; the hidden resolver page depends on the web
// engine's switches being in the environment when the engine starts.
TEST(AppLauncher, PrepareProcessSwitchesOffTimerThrottlingAndMakesTheApplication) {
    const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const std::optional<std::string> saved = current ? std::optional<std::string>(current) : std::nullopt;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);

    AppLauncher::prepareProcess();

    const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    EXPECT_NE(flags.find("--disable-background-timer-throttling"), std::string::npos) << flags;
    EXPECT_NE(flags.find("--disable-renderer-backgrounding"), std::string::npos) << flags;
    // Switches already given stay.
    EXPECT_NE(flags.find("--disable-gpu"), std::string::npos) << flags;
    EXPECT_TRUE(QCoreApplication::instance());

    if (saved) setenv("QTWEBENGINE_CHROMIUM_FLAGS", saved->c_str(), 1);
    else unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}
