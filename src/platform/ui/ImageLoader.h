#pragma once
// Loads pictures by address into image views through the HTTP client, with a memory cache and
// a disk cache under the sandbox's caches folder.
//
//   ImageLoader::shared().setImageWithURL(poster, url, Image::named("poster_placeholder"),
//                                         ImageLoaderOption::RetryFailed, done);
//
// The placeholder shows at once; the picture replaces it when it arrives, on the main thread.
// A view asked for another address (a reused cell) never shows the late picture of the first
// one, and its first completion is not called. An address that failed is not asked again
// unless the options say RetryFailed. Requests for one address share one transfer.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/http/HttpRequest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace ui {

using ImageLoaderOptions = uint32_t;
namespace ImageLoaderOption {
constexpr ImageLoaderOptions None = 0;
constexpr ImageLoaderOptions RetryFailed = 1u << 0;
}  // namespace ImageLoaderOption

class ImageLoader : public std::enable_shared_from_this<ImageLoader> {
public:
    using Completion =
        std::function<void(std::shared_ptr<Image> image, std::optional<base::Error> error, const std::string& url)>;
    static constexpr size_t kMemoryCapacity = 200;

    // Held by a shared pointer so that transfers call back through a weak one. Its transfers are
    // cancelled with base::stopWorkers().
    static ImageLoader& shared();
    ImageLoader();
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                         std::shared_ptr<Image> placeholder = {}, ImageLoaderOptions options = ImageLoaderOption::None,
                         Completion completion = {});
    // Forgets the view's running load: its picture will not be shown.
    void cancelCurrentImageLoad(const ImageView& view);
    // Loads without a view.
    void loadImage(const std::string& url, ImageLoaderOptions options, Completion completion);

    std::shared_ptr<Image> imageFromMemoryCache(const std::string& url) const;
    std::shared_ptr<Image> imageFromDiskCache(const std::string& url);
    std::string diskCachePath(const std::string& url) const;
    bool isFailedURL(const std::string& url) const { return failed_.count(url) > 0; }
    void clearMemory();
    void clearDisk();
    // Cancels every transfer: no completion of them is called and nothing of them is cached.
    void cancelAll();
    // Cancels every transfer and forgets everything but the disk (tests).
    void reset();

private:
    struct Pending {
        http::HttpRequest::Ptr request;
        std::vector<Completion> waiters;
    };
    void remember(const std::string& url, std::shared_ptr<Image> image);
    void finish(const std::string& url, std::shared_ptr<Image> image, std::optional<base::Error> error);

    std::map<std::string, Pending> pending_;
    std::map<const ImageView*, std::pair<std::weak_ptr<ImageView>, uint64_t>> views_;
    uint64_t nextToken_ = 1;
    std::list<std::pair<std::string, std::shared_ptr<Image>>> memory_;
    std::map<std::string, std::list<std::pair<std::string, std::shared_ptr<Image>>>::iterator> memoryIndex_;
    std::set<std::string> failed_;
};

}  // namespace ui
