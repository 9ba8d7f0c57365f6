/*
 * Fetches remote pictures for image views and plain callers through three layers: a memory LRU of
 * up to kMemoryCapacity images, files named by an MD5 of the address under the caches folder, and
 * HTTP transfers. loadImage tries these in order and merges concurrent requests for one address
 * into a single Pending entry. finish hands the result to every waiter and records success in
 * memory or failure in failed_. setImageWithURL tags each view's request with a fresh token, so
 * only the latest request for a view may set its image. Callbacks hold weak pointers to the loader
 * and the view.
 */
#include "platform/ui/ImageLoader.h"

#include "platform/base/Crypto.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Sandbox.h"

namespace ui {

namespace {

std::string cacheFolder() { return base::Sandbox::caches() + "/ImageCache"; }

}  // namespace

ImageLoader& ImageLoader::shared() {
    // Built once and never released. The worker-stop hook holds only a weak pointer, so it cancels
    // transfers without keeping the loader alive.
    static const std::shared_ptr<ImageLoader> loader = [] {
        auto made = std::make_shared<ImageLoader>();
        base::addWorkerStop([weak = std::weak_ptr<ImageLoader>(made)] {
            if (auto self = weak.lock()) self->cancelAll();
        });
        return made;
    }();
    return *loader;
}

ImageLoader::ImageLoader() = default;

ImageLoader::~ImageLoader() { cancelAll(); }

// The address's MD5 hex names the file, so any characters in the address are safe in a path.
std::string ImageLoader::diskCachePath(const std::string& url) const { return cacheFolder() + "/" + base::Crypto::md5Hex(url); }

std::shared_ptr<Image> ImageLoader::imageFromMemoryCache(const std::string& url) const {
    auto it = memoryIndex_.find(url);
    return it == memoryIndex_.end() ? nullptr : it->second->second;
}

std::shared_ptr<Image> ImageLoader::imageFromDiskCache(const std::string& url) {
    const std::string path = diskCachePath(url);
    if (!base::Files::exists(path)) return nullptr;
    auto bytes = base::Files::readText(path);
    if (!bytes) return nullptr;
    // Disk files are decoded at scale 1, the same scale used for network downloads.
    auto image = Image::fromData(*bytes, 1.0);
    if (!image) {
        // A damaged file is dropped so the picture loads again.
        base::Files::remove(path);
        return nullptr;
    }
    // A disk hit is promoted to memory, so the next lookup skips the file read.
    remember(url, image);
    return image;
}

void ImageLoader::remember(const std::string& url, std::shared_ptr<Image> image) {
    // An address already present is unlinked first, so it appears once at the front and the list
    // never holds duplicates.
    if (auto it = memoryIndex_.find(url); it != memoryIndex_.end()) memory_.erase(it->second);
    memory_.emplace_front(url, std::move(image));
    memoryIndex_[url] = memory_.begin();
    // The back holds the least recently used entry. With a 201st image, one entry is evicted and
    // its index key removed.
    while (memory_.size() > kMemoryCapacity) {
        memoryIndex_.erase(memory_.back().first);
        memory_.pop_back();
    }
}

void ImageLoader::clearMemory() {
    memory_.clear();
    memoryIndex_.clear();
}

void ImageLoader::clearDisk() { base::Files::removeAll(cacheFolder()); }

void ImageLoader::cancelAll() {
    // Moving the map out and clearing the member means a callback that arrives later finds no
    // Pending entry in finish and does nothing. Its waiters are dropped without a call.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [url, p] : pending) {
        if (p.request) p.request->cancel();
    }
}

void ImageLoader::reset() {
    cancelAll();
    views_.clear();
    failed_.clear();
    clearMemory();
}

void ImageLoader::cancelCurrentImageLoad(const ImageView& view) { views_.erase(&view); }

void ImageLoader::setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url,
                                  std::shared_ptr<Image> placeholder, ImageLoaderOptions options, Completion completion) {
    if (!view) return;
    // Every call gets a new token, even for the same view, so a second call on a cell supersedes
    // the first.
    const uint64_t token = nextToken_++;
    // Registered before loadImage because a memory or disk hit calls the completion at once, and
    // that call must find this entry.
    views_[view.get()] = {view, token};
    // The placeholder replaces the current image even when it is null, so a reused cell does not
    // keep showing the old picture.
    view->setImage(std::move(placeholder));
    std::weak_ptr<ImageView> weak = view;
    std::weak_ptr<ImageLoader> loader = weak_from_this();
    loadImage(url, options, [loader, weak, token, completion](std::shared_ptr<Image> image,
                                                              std::optional<base::Error> error, const std::string& u) {
        auto self = loader.lock();
        auto v = weak.lock();
        if (!self || !v) return;
        auto it = self->views_.find(v.get());
        // The view has since been asked for another address (or cancelled): drop this one.
        if (it == self->views_.end() || it->second.second != token) return;
        self->views_.erase(it);
        if (image) v->setImage(image);
        if (completion) completion(image, error, u);
    });
}

void ImageLoader::loadImage(const std::string& url, ImageLoaderOptions options, Completion completion) {
    if (url.empty()) {
        if (completion) completion(nullptr, base::Error{"ImageLoader", -1, "empty address"}, url);
        return;
    }
    // A memory hit is re-remembered to move it to the front of the LRU order.
    if (auto image = imageFromMemoryCache(url)) {
        remember(url, image);
        if (completion) completion(image, std::nullopt, url);
        return;
    }
    // This runs before the disk lookup, so an address that failed is refused even if a file for it
    // exists. RetryFailed skips only this check.
    if (failed_.count(url) && !(options & ImageLoaderOption::RetryFailed)) {
        if (completion) completion(nullptr, base::Error{"ImageLoader", -2, "address failed before"}, url);
        return;
    }
    if (auto image = imageFromDiskCache(url)) {
        if (completion) completion(image, std::nullopt, url);
        return;
    }
    auto& pending = pending_[url];
    pending.waiters.push_back(std::move(completion));
    // A transfer is already running, so this caller only joins the waiters that finish will call.
    if (pending.request) return;
    auto request = http::HttpRequest::make(url);
    // A picture larger than this is not a picture any screen wants in memory.
    request->setMaxBodyBytes(16 * 1024 * 1024);
    pending.request = request;
    std::weak_ptr<ImageLoader> weak = weak_from_this();
    request->setOnFinished([weak, url](http::HttpRequest& r) {
        auto self = weak.lock();
        if (!self) return;
        const int status = r.responseStatusCode();
        const std::string bytes = r.responseData();
        // Any status other than 200 counts as failure without decoding. The error code is then the
        // status itself, while an undecodable 200 reply gets -3.
        auto image = status == 200 ? Image::fromData(bytes, 1.0) : nullptr;
        if (!image) {
            self->finish(url, nullptr,
                         base::Error{"ImageLoader", status == 200 ? -3 : status,
                                     status == 200 ? "not a picture" : "status " + std::to_string(status)});
            return;
        }
        base::Files::createDirectories(cacheFolder());
        // Bytes are written to disk only after they decode, so the disk cache holds only data that
        // fromData accepts.
        base::Files::writeAtomically(self->diskCachePath(url), bytes);
        self->finish(url, image, std::nullopt);
    });
    request->setOnFailed([weak, url](http::HttpRequest& r) {
        if (auto self = weak.lock()) {
            self->finish(url, nullptr, r.error().value_or(base::Error{"ImageLoader", -4, "request failed"}));
        }
    });
    request->startAsynchronous();
}

void ImageLoader::finish(const std::string& url, std::shared_ptr<Image> image, std::optional<base::Error> error) {
    auto it = pending_.find(url);
    if (it == pending_.end()) return;
    // Waiters are taken and the entry erased before any is called, so a waiter that asks for the
    // same address starts a new transfer instead of joining this finished one.
    auto waiters = std::move(it->second.waiters);
    pending_.erase(it);
    if (image) {
        // A success clears an earlier failure, so the address is no longer refused.
        failed_.erase(url);
        remember(url, image);
    } else {
        failed_.insert(url);
    }
    for (auto& w : waiters) {
        if (w) w(image, error, url);
    }
}

}  // namespace ui
