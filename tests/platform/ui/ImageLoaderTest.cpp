// The image loader against the sample backend's posters: placeholder first, the picture on the
// main loop, caches, failed addresses and a reused view that must not show a late picture.

#include <gtest/gtest.h>

#include <map>

#include <QBuffer>
#include <QImage>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/http/HttpRequest.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/QtBridge.h"
#include "support/LoopbackServer.h"
#include "support/SampleBackend.h"
#include "support/TestSandbox.h"

using namespace ui;

namespace {

// The shared loader is reset on both sides, so memory cache, in-flight loads and failed addresses
// never carry over between tests.
class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ImageLoader::shared().reset(); }
    void TearDown() override { ImageLoader::shared().reset(); }
    std::string poster(const std::string& id) { return backend.frontBase() + "img/poster/" + id + ".png"; }
    // Counts requests the backend actually received for that poster. The tests use it to prove
    // that a cache or a shared transfer spared a fetch.
    size_t requestsFor(const std::string& id) { return backend.requestsTo("img/poster/" + id + ".png").size(); }

    base::ScopedManualMainLoop loop;
    testing_support::TestSandbox sandbox;
    testing_support::SampleBackend backend;
    ImageLoader& loader = ImageLoader::shared();
};

TEST_F(ImageLoaderTest, PlaceholderThenPictureThenCaches) {
    auto view = std::make_shared<ImageView>();
    // A 4×4 placeholder lets the real poster be told apart by a width greater than 4.
    auto placeholder = makeImage(QImage(4, 4, QImage::Format_ARGB32_Premultiplied), 1.0);
    int done = 0;
    std::shared_ptr<Image> got;
    loader.setImageWithURL(view, poster("1001"), placeholder, ImageLoaderOption::None,
                           [&](std::shared_ptr<Image> image, std::optional<base::Error> error, const std::string&) {
                               EXPECT_TRUE(base::RunLoop::isMainThread());
                               EXPECT_FALSE(error);
                               got = image;
                               ++done;
                           });
    // The placeholder is set synchronously, before any loop run.
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(loop->waitUntil([&] { return done == 1; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(view->image(), got);
    EXPECT_GT(got->size().width, 4);
    EXPECT_TRUE(base::Files::exists(loader.diskCachePath(poster("1001"))));

    // Memory, then disk: no more requests.
    auto second = std::make_shared<ImageView>();
    // A memory hit is synchronous: the very same image object is on the view right after the call,
    // with no loop run.
    loader.setImageWithURL(second, poster("1001"));
    EXPECT_EQ(second->image(), got);
    // This empties only memory. The third view then gets an image read from disk, with no loop
    // run, and of equal size though not the same object.
    loader.clearMemory();
    auto third = std::make_shared<ImageView>();
    loader.setImageWithURL(third, poster("1001"));
    ASSERT_TRUE(third->image());
    EXPECT_EQ(third->image()->size(), got->size());
    EXPECT_EQ(requestsFor("1001"), 1u);
}

TEST_F(ImageLoaderTest, AReusedViewNeverShowsTheLateImage) {
    // The backend delays this poster by one second, so its transfer is still in flight when the
    // cell is reused.
    backend.fail("img/poster/1002.png", "slow", {{"seconds", "1"}});
    auto cell = std::make_shared<ImageView>();
    int firstDone = 0;
    loader.setImageWithURL(cell, poster("1002"), nullptr, ImageLoaderOption::None,
                           [&](std::shared_ptr<Image>, std::optional<base::Error>, const std::string&) { ++firstDone; });
    // The cell is reused for another row before the slow picture arrives.
    int secondDone = 0;
    // The second request replaces the first for the same view, and the first completion never
    // runs.
    loader.setImageWithURL(cell, poster("1003"), nullptr, ImageLoaderOption::None,
                           [&](std::shared_ptr<Image>, std::optional<base::Error>, const std::string&) { ++secondDone; });
    ASSERT_TRUE(loop->waitUntil([&] { return secondDone == 1; }));
    auto shown = cell->image();
    ASSERT_TRUE(shown);
    // Wait for the slow transfer itself to land in the cache.
    ASSERT_TRUE(loop->waitUntil([&] { return loader.imageFromMemoryCache(poster("1002")) != nullptr; }, 10));
    // Drains any main-loop work the late arrival posted, so a wrong image would be on the view by
    // now.
    loop->runUntilIdle();
    EXPECT_EQ(cell->image(), shown);
    EXPECT_EQ(cell->image(), loader.imageFromMemoryCache(poster("1003")));
    EXPECT_EQ(firstDone, 0);
}

TEST_F(ImageLoaderTest, FailedAddressesAreRetriedOnlyWhenAsked) {
    // The 404 is served only once, so a later fetch of the same address succeeds.
    backend.fail("img/poster/1004.png", "http", {{"code", "404"}, {"times", "1"}});
    auto view = std::make_shared<ImageView>();
    std::optional<base::Error> error;
    int done = 0;
    auto record = [&](std::shared_ptr<Image>, std::optional<base::Error> e, const std::string&) {
        error = e;
        ++done;
    };
    loader.setImageWithURL(view, poster("1004"), nullptr, ImageLoaderOption::None, record);
    ASSERT_TRUE(loop->waitUntil([&] { return done == 1; }));
    EXPECT_TRUE(error);
    EXPECT_FALSE(view->image());
    EXPECT_TRUE(loader.isFailedURL(poster("1004")));

    // A failed address without RetryFailed is answered at once: done reaches 2 with no loop run
    // and no new request.
    loader.setImageWithURL(view, poster("1004"), nullptr, ImageLoaderOption::None, record);
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(error);
    EXPECT_EQ(requestsFor("1004"), 1u);

    // RetryFailed fetches again; the one-time 404 is used up, so this load succeeds and clears the
    // failed mark.
    loader.setImageWithURL(view, poster("1004"), nullptr, ImageLoaderOption::RetryFailed, record);
    ASSERT_TRUE(loop->waitUntil([&] { return done == 3; }));
    EXPECT_FALSE(error);
    EXPECT_TRUE(view->image());
    EXPECT_FALSE(loader.isFailedURL(poster("1004")));

    // Something that is not a picture fails without touching the disk cache.
    const std::string notPicture = backend.frontBase() + "img/poster/none.png";
    loader.setImageWithURL(view, notPicture, nullptr, ImageLoaderOption::None, record);
    ASSERT_TRUE(loop->waitUntil([&] { return done == 4; }));
    EXPECT_TRUE(error);
    EXPECT_FALSE(base::Files::exists(loader.diskCachePath(notPicture)));
}

// All three calls are made before the loop runs, so they find one shared transfer in progress.
TEST_F(ImageLoaderTest, OneTransferServesEveryViewAskingForTheSameAddress) {
    std::vector<std::shared_ptr<ImageView>> tiles;
    int done = 0;
    for (int i = 0; i < 3; ++i) {
        tiles.push_back(std::make_shared<ImageView>());
        loader.setImageWithURL(tiles.back(), poster("1005"), nullptr, ImageLoaderOption::None,
                               [&](std::shared_ptr<Image>, std::optional<base::Error>, const std::string&) { ++done; });
    }
    ASSERT_TRUE(loop->waitUntil([&] { return done == 3; }));
    EXPECT_EQ(requestsFor("1005"), 1u);
    // The views share the same decoded image object, not copies.
    EXPECT_EQ(tiles[0]->image(), tiles[2]->image());
}

// The end of a test or of the app stops the workers with pictures still on their way: none of
// them is shown or cached later, and the loader is not left waiting on a transfer that is gone.
TEST_F(ImageLoaderTest, StoppingTheWorkersDropsLoadsInFlightAndTheNextLoadFetchesAgain) {
    backend.fail("img/poster/1006.png", "slow", {{"seconds", "1"}});
    auto view = std::make_shared<ImageView>();
    int done = 0;
    auto record = [&](std::shared_ptr<Image>, std::optional<base::Error>, const std::string&) { ++done; };
    loader.setImageWithURL(view, poster("1006"), nullptr, ImageLoaderOption::None, record);
    // Waiting until the backend has seen the request makes sure the transfer is in flight when the
    // workers stop.
    ASSERT_TRUE(loop->waitUntil([&] { return requestsFor("1006") == 1; }));

    base::stopWorkers();
    // Drains anything the stopped workers posted, so a late picture would show here.
    loop->runUntilIdle();
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(view->image());
    EXPECT_FALSE(base::Files::exists(loader.diskCachePath(poster("1006"))));

    backend.fail("img/poster/1006.png", "ok");
    loader.setImageWithURL(view, poster("1006"), nullptr, ImageLoaderOption::None, record);
    ASSERT_TRUE(loop->waitUntil([&] { return done == 1; }));
    EXPECT_TRUE(view->image());
    // A second request proves the stopped transfer was neither left marked in progress nor
    // recorded as a failure.
    EXPECT_EQ(requestsFor("1006"), 2u);
}

// Pictures have no deadline: a large one on a slow but steady link shows however long it takes,
// while one that trickles fails at about the HTTP client's time-out, and the loads after it go on.
TEST_F(ImageLoaderTest, ASteadySlowPictureShowsATricklingOneFailsAndTheNextLoadGoesOn) {
    // Shortens the HTTP client's default time-out to 1 s for this test and restores the previous
    // value on scope exit, so later tests keep it.
    struct ShortTimeOut {
        double previous = http::HttpClient::defaultTimeout();
        ShortTimeOut() { http::HttpClient::setDefaultTimeout(1); }
        ~ShortTimeOut() { http::HttpClient::setDefaultTimeout(previous); }
    } shortTimeOut;
    // Noise barely compresses: some 120 KB, about 4 s at 30 KB/s, four time-outs.
    QImage noise(200, 200, QImage::Format_RGB32);
    // A linear congruential step: each pixel gets the next state, giving noise that PNG can barely
    // compress.
    uint32_t state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, state = state * 1664525u + 1013904223u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
    const std::string bytes(png.constData(), static_cast<size_t>(png.size()));
    // More than 100 000 bytes ensures the steady transfer outlasts several one-second time-outs.
    ASSERT_GT(bytes.size(), 100000u);
    using Reply = testing_support::LoopbackServer::Response;
    testing_support::LoopbackServer server;
    server.on("/steady.png", Reply::text(bytes).withContentType("image/png").trickling(0.1, 3000));
    server.on("/trickle.png", Reply::text(bytes).withContentType("image/png").trickling(0.05));
    std::map<std::string, std::pair<std::shared_ptr<Image>, std::optional<base::Error>>> ends;
    auto load = [&](const std::string& url) {
        loader.loadImage(url, ImageLoaderOption::None,
                         [&ends](std::shared_ptr<Image> image, std::optional<base::Error> error, const std::string& u) {
                             ends[u] = {image, error};
                         });
    };
    load(server.url("steady.png"));
    load(server.url("trickle.png"));
    ASSERT_TRUE(loop->waitUntil([&] { return ends.count(server.url("trickle.png")) > 0; }, 60));
    const auto& trickled = ends[server.url("trickle.png")];
    EXPECT_FALSE(trickled.first);
    ASSERT_TRUE(trickled.second);
    // The trickling reply must fail with the HTTP request's time-out code, not some other error.
    EXPECT_EQ(trickled.second->code, http::HttpRequest::kErrorTimedOut);
    // The next load goes on.
    load(poster("1007"));
    // A load started after the time-out must still finish, showing the loader is not stuck.
    ASSERT_TRUE(loop->waitUntil([&] { return ends.count(poster("1007")) > 0; }, 30));
    EXPECT_TRUE(ends[poster("1007")].first);

    ASSERT_TRUE(loop->waitUntil([&] { return ends.count(server.url("steady.png")) > 0; }, 60));
    const auto& steady = ends[server.url("steady.png")];
    // The description is streamed only when the check fails, which is when an error exists.
    EXPECT_FALSE(steady.second) << steady.second->description;
    ASSERT_TRUE(steady.first);
    // A width of 200 shows that the whole picture arrived and was decoded.
    EXPECT_EQ(steady.first->size().width, 200);
}

}  // namespace
