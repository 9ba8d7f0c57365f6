// The test programs' entry point: the environment every test expects, whether the program is run
// by ctest or by hand, then the tests.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    // A case that needs a machine-wide resource (the local server's fixed port) waits for it here,
    // so two checkouts testing on one machine never meet on it. The lock goes with the process.
    if (const char* resource = std::getenv("APP_TEST_MACHINE_LOCK"); resource && *resource) {
        const std::string path = std::string("/tmp/app-test-") + resource + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) std::perror(path.c_str());
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
