// The test programs' entry point: the environment every test expects, whether the program is run
// by ctest or by hand, then the tests.

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Headless, and the web engine's own sandbox off (tests run as root here).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           "--disable-background-timer-throttling --disable-renderer-backgrounding --disable-gpu", 0);
    setenv("APP_SAMPLE_BACKEND", APP_SAMPLE_BACKEND_PATH, 0);
    setenv("APP_TEST_FIXTURES", APP_TEST_FIXTURES_DIR, 0);
    setenv("APP_TEST_OUTPUT", APP_TEST_OUTPUT_DIR, 0);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
