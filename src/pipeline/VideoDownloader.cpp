#include "pipeline/VideoDownloader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "net/NSString_MD5.h"
#include "pipeline/DownloadControl.h"
#include "pipeline/DownloadFolder.h"
#include "pipeline/LocalPlaylist.h"
#include "pipeline/SqliteHandle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "util/CommonFunction.h"

namespace {

const char* kVariantLine = "#EXT-X-STREAM-INF:([^\\r\\n]*)\\r?\\n([^\\r\\n]+)";
const char* kBandwidthAttribute = "(?:^|,)BANDWIDTH=(\\d+)";
const char* kEntryDuration = "#EXTINF:(\\d+)";

std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

const icu::RegexPattern* pattern(const char* text) {
    static const auto variant = compile(kVariantLine);
    static const auto bandwidth = compile(kBandwidthAttribute);
    static const auto duration = compile(kEntryDuration);
    if (text == kVariantLine) return variant.get();
    if (text == kBandwidthAttribute) return bandwidth.get();
    return duration.get();
}

std::string groupText(icu::RegexMatcher& matcher, int group) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    matcher.group(group, status).toUTF8String(out);
    return U_SUCCESS(status) ? out : std::string();
}

// Leading digits as a signed 32-bit number; more than that counts as the maximum.
long long leadingNumber(const std::string& digits, long long limit) {
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > limit) return limit;
    }
    return value;
}

bool isLowerHex32(const std::string& text, size_t at) {
    if (at + 32 > text.size()) return false;
    for (size_t i = at; i < at + 32; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

double mainNow() {
    auto loop = base::RunLoop::main();
    return loop ? loop->now() : 0.0;
}

// The whole file replaced through a temporary file and a rename, as the platform's atomic write
// does: a reader, or a process killed midway, sees the old file or the new one, never half of one.
// No fsync: that alone cost 5-8 ms per segment here, more than all the rest of its handling.
bool writeReplacing(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool ok = ::close(fd) == 0 && written == bytes.size() && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// "Content-Range: bytes */N" of a 416 names the size the server has; equal to the partial file's
// size, the partial file is the whole file.
bool partialFileIsWhole(const http::HttpRequest& request) {
    const auto headers = request.responseHeaders();
    const auto it = headers.find("Content-Range");
    if (it == headers.end()) return false;
    static const std::string prefix = "bytes */";
    const std::string value = base::Text::trim(it->second);
    if (value.compare(0, prefix.size(), prefix) != 0 || value.size() == prefix.size()) return false;
    int64_t total = 0;
    for (size_t i = prefix.size(); i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9' || total > INT64_MAX / 10) return false;
        total = total * 10 + (value[i] - '0');
    }
    return total > 0 && base::Files::size(request.temporaryFileDownloadPath()) == total;
}

base::Error makeError(long code, const char* text) { return base::Error{VideoDownloader::kErrorDomain, code, text}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The local playlist of an active download, cut into pieces at every marker of a known segment:
// "#CUSTOMER"+md5 (gone once stored), "#"+md5 (the local address once stored) and the disguised end
// tag. Rendering joins the pieces; it gives byte for byte what the text edits of the dialect give.

class VideoDownloader::Playlist {
public:
    Playlist(std::string text, const std::vector<std::string>& md5s, std::string site, std::string videoid,
             std::string number)
        : text_(std::move(text)), site_(std::move(site)), videoid_(std::move(videoid)), number_(std::move(number)) {
        for (const auto& md5 : md5s) {
            if (slots_.emplace(md5, static_cast<int>(md5s_.size())).second) md5s_.push_back(md5);
        }
        stored_.assign(md5s_.size(), false);
        local_.resize(md5s_.size());
        size_t literal = 0;
        auto cut = [&](size_t at, size_t length, Kind kind, int slot) {
            if (at > literal) pieces_.push_back({Kind::Literal, literal, at - literal, -1});
            pieces_.push_back({kind, at, length, slot});
            literal = at + length;
        };
        static const std::string prefix = LocalPlaylist::kPendingPrefix;
        static const std::string endTag = LocalPlaylist::kDisguisedEndList;
        for (size_t at = text_.find('#'); at != std::string::npos; at = text_.find('#', at)) {
            if (text_.compare(at, prefix.size(), prefix) == 0 && isLowerHex32(text_, at + prefix.size())) {
                auto it = slots_.find(text_.substr(at + prefix.size(), 32));
                if (it != slots_.end()) {
                    cut(at, prefix.size() + 32, Kind::Pending, it->second);
                    at += prefix.size() + 32;
                    continue;
                }
            } else if (isLowerHex32(text_, at + 1)) {
                auto it = slots_.find(text_.substr(at + 1, 32));
                if (it != slots_.end()) {
                    cut(at, 33, Kind::Uri, it->second);
                    at += 33;
                    continue;
                }
            } else if (text_.compare(at, endTag.size(), endTag) == 0) {
                cut(at, endTag.size(), Kind::End, -1);
                at += endTag.size();
                continue;
            }
            ++at;
        }
        if (literal < text_.size()) pieces_.push_back({Kind::Literal, literal, text_.size() - literal, -1});
        size_ = text_.size();
    }

    // True when the segment was pending here.
    bool markStored(const std::string& md5) {
        auto it = slots_.find(md5);
        if (it == slots_.end() || stored_[it->second]) return false;
        stored_[it->second] = true;
        local_[it->second] = DownloadFolder::localSegmentAddress(site_, videoid_, number_, md5);
        dirty_ = true;
        return true;
    }

    void complete() {
        if (!complete_) dirty_ = true;
        complete_ = true;
    }

    std::string render() const {
        std::string out;
        out.reserve(size_ + 64);
        for (const auto& piece : pieces_) {
            switch (piece.kind) {
            case Kind::Literal:
                out.append(text_, piece.begin, piece.length);
                break;
            case Kind::Pending:
                if (!stored_[piece.slot]) out.append(text_, piece.begin, piece.length);
                break;
            case Kind::Uri:
                if (stored_[piece.slot]) out += local_[piece.slot];
                else out.append(text_, piece.begin, piece.length);
                break;
            case Kind::End:
                if (complete_) out += LocalPlaylist::kEndList;
                else out.append(text_, piece.begin, piece.length);
                break;
            }
        }
        return out;
    }

    bool dirty() const { return dirty_; }
    size_t size() const { return size_; }
    void wrote(size_t size) {
        dirty_ = false;
        size_ = size;
        bytesSinceWrite = 0;
        lastWrite = mainNow();
    }

    int64_t bytesSinceWrite = 0;
    double lastWrite = 0;

private:
    enum class Kind { Literal, Pending, Uri, End };
    struct Piece {
        Kind kind;
        size_t begin;
        size_t length;
        int slot;
    };

    std::string text_;
    std::string site_, videoid_, number_;
    std::unordered_map<std::string, int> slots_;
    std::vector<std::string> md5s_;
    std::vector<bool> stored_;
    std::vector<std::string> local_;
    std::vector<Piece> pieces_;
    bool complete_ = false;
    bool dirty_ = false;
    size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------

VideoDownloader::VideoDownloader() = default;
VideoDownloader::~VideoDownloader() = default;

std::shared_ptr<VideoDownloader> VideoDownloader::init() {
    return std::shared_ptr<VideoDownloader>(new VideoDownloader());
}

std::shared_ptr<VideoDownloader> VideoDownloader::initWithM3u8Md5(const std::string& m3u8Md5) {
    auto downloader = init();
    downloader->videoCached_ = SqliteHandle::selectCachedByM3u8Md5(m3u8Md5);
    if (downloader->videoCached_) downloader->videoCached_->m3u8UrlMd5 = m3u8Md5;
    downloader->key_ = m3u8Md5;
    return downloader;
}

std::string VideoDownloader::key() const { return key_; }

void VideoDownloader::main() {
    sendAddResult_ = true;
    if (videoCached_) {
        const std::string key = CommonFunction::m3u8MD5(videoCached_->videoid.value_or(""),
                                                        videoCached_->site.value_or(""),
                                                        videoCached_->number.value_or(""));
        videoCached_->m3u8UrlMd5 = key;
        mp4FileSize_ = videoCached_->filesize ? static_cast<int64_t>(*videoCached_->filesize) : 0;
        download(key);
    } else {
        unsafe_ = true;
    }
    // Not sent yet when the preparation stopped before becoming active or waiting.
    if (sendAddResult_) {
        auto self = shared_from_this();
        base::runOnMainAndWait([self] { self->finishAddDownload(); });
    }
}

void VideoDownloader::finishAddDownload() {
    sendAddResult_ = false;
    std::optional<base::Error> error;
    const bool mp4 = videoCached_ && videoCached_->isMp4;
    if (unsafe_) {
        error = makeError(2, kErrorUnusable);
    } else if (isCompleted()) {
        error = makeError(1, kErrorCompleted);
    } else if ((!mp4 && tsUrlArray_.empty()) || (mp4 && mp4FileSize_ < 1)) {
        error = makeError(2, kErrorUnusable);
    }
    if (auto delegate = addDelegate_.lock()) delegate->addDownloadFinished(shared_from_this(), error);
}

bool VideoDownloader::isCompleted() const {
    if (!videoCached_) return false;
    const std::string videoid = videoCached_->videoid.value_or("");
    const std::string site = videoCached_->site.value_or("");
    const std::string number = videoCached_->number.value_or("");
    return SqliteHandle::tsCountByStatus("0", videoid, site, number) == 0 &&
           SqliteHandle::tsCountByStatus("1", videoid, site, number) > 0;
}

std::string VideoDownloader::fileSavePath() {
    if (!videoCached_) return {};
    return DownloadFolder::createEpisodePath(videoCached_->site.value_or(""), videoCached_->videoid.value_or(""),
                                             videoCached_->number.value_or(""));
}

void VideoDownloader::download(const std::string& m3u8Md5) {
    key_ = m3u8Md5;
    if (!videoCached_) return;
    // Site key, video id and number become folder names: one that would leave the download root
    // is refused before anything is fetched or written.
    if (!DownloadFolder::isSafeEpisode(videoCached_->site.value_or(""), videoCached_->videoid.value_or(""),
                                       videoCached_->number.value_or(""))) {
        unsafe_ = true;
        base::log("VideoDownloader: refused an episode whose folder would leave the download root");
        return;
    }
    if (!DownloadControl::canPlayDownloadByNetworkConfigure() || isCompleted()) return;
    if (videoCached_->isMp4) {
        fetchMp4();
        if (mp4FileSize_ < 1) return;
    } else {
        fetchTsFiles();
        if (tsUrlArray_.empty()) return;
    }
    // Becoming active or waiting, and every request after it, belong to the main thread; the map
    // lock is not held while waiting here.
    // The add result goes out in the same main-thread turn as the first request: a transfer that
    // ends quickly must not be handled before it, or it would be judged complete (code 1), and a
    // delegate set on the add result would miss its report.
    auto self = shared_from_this();
    base::runOnMainAndWait([self] {
        self->activate();
        if (self->sendAddResult_) self->finishAddDownload();
    });
}

void VideoDownloader::activate() {
    if (cancelled_) return;
    auto self = shared_from_this();
    if (!DownloadControl::sharedInstance()->claimActive(key_, self)) return;  // waits, no requests
    lasteUpdate_ = mainNow();
    http::HttpClient::setDefaultUserAgent(kDefaultUserAgent);
    hasQueue_ = true;
    startRequests();
}

void VideoDownloader::applyMediaHeaders(http::HttpRequest& request) const {
    request.addRequestHeader("User-Agent", kMediaUserAgent);
    request.addRequestHeader("Accept", "*/*");
    request.addRequestHeader("Accept-Encoding", "identity");
}

void VideoDownloader::startRequests() {
    std::weak_ptr<VideoDownloader> weak = weak_from_this();
    if (videoCached_->isMp4) {
        const std::string folder = fileSavePath();
        auto request = http::HttpRequest::make(videoCached_->m3u8Url.value_or(""));
        applyMediaHeaders(*request);
        request->setDownloadDestinationPath(DownloadFolder::mp4FilePath(folder, key_));
        request->setTemporaryFileDownloadPath(DownloadFolder::mp4DownloadFilePath(folder, key_));
        request->setAllowResumeForFileDownloads(true);
        const int64_t partial = base::Files::size(request->temporaryFileDownloadPath());
        mp4Continued_ = partial > 0;
        lastReceived_ = std::max<int64_t>(partial, 0);
        request->setOnProgress([weak](http::HttpRequest& r, int64_t received, int64_t) {
            if (auto self = weak.lock()) {
                const int64_t bytes = received - self->lastReceived_;
                self->lastReceived_ = received;
                self->requestDidReceiveBytes(r.shared_from_this(), bytes);
            }
        });
        request->setOnFinished([weak](http::HttpRequest& r) {
            if (auto self = weak.lock()) {
                auto request = r.shared_from_this();
                self->running_.reset();
                self->requestMp4Done(request);
            }
        });
        request->setOnFailed([weak](http::HttpRequest& r) {
            if (auto self = weak.lock()) {
                auto request = r.shared_from_this();
                self->running_.reset();
                self->requestMp4Error(request);
            }
        });
        enqueue(request);
        return;
    }

    // The playlist as it stands, indexed by segment; rows stored before a crash that the file
    // does not show yet are made live here.
    const std::string folder = fileSavePath();
    std::vector<std::string> md5s;
    md5s.reserve(tsUrlArray_.size());
    for (const auto& ts : tsUrlArray_) md5s.push_back(MD5Hash(ts.url));
    if (auto text = base::Files::readText(folder + "/" + DownloadFolder::kPlaylistFileName)) {
        playlist_ = std::make_unique<Playlist>(std::move(*text), md5s, videoCached_->site.value_or(""),
                                               videoCached_->videoid.value_or(""),
                                               videoCached_->number.value_or(""));
        for (size_t i = 0; i < tsUrlArray_.size(); ++i) {
            if (tsUrlArray_[i].status == 1) playlist_->markStored(md5s[i]);
        }
        if (playlist_->dirty()) writePlaylist();
    }
    downloadingCount_ = 0;
    for (size_t i = 0; i < tsUrlArray_.size(); ++i) {
        if (tsUrlArray_[i].status != 0) continue;
        pendingMd5s_.insert(md5s[i]);
        pendingSegments_.push_back(i);
        ++downloadingCount_;
    }
    startNext();
}

void VideoDownloader::enqueue(http::HttpRequest::Ptr request) {
    running_ = std::move(request);
    running_->startAsynchronous();
}

// The own queue, width one: the next segment's request starts when the previous one has ended.
void VideoDownloader::startNext() {
    if (cancelled_ || running_ || pendingSegments_.empty()) return;
    const size_t index = pendingSegments_.front();
    pendingSegments_.pop_front();
    auto request = http::HttpRequest::make(tsUrlArray_[index].url);
    applyMediaHeaders(*request);
    std::weak_ptr<VideoDownloader> weak = weak_from_this();
    lastReceived_ = 0;
    request->setOnProgress([weak](http::HttpRequest& r, int64_t received, int64_t) {
        if (auto self = weak.lock()) {
            const int64_t bytes = received - self->lastReceived_;
            self->lastReceived_ = received;
            self->requestDidReceiveBytes(r.shared_from_this(), bytes);
        }
    });
    request->setOnFinished([weak, index](http::HttpRequest& r) {
        if (auto self = weak.lock()) {
            auto request = r.shared_from_this();
            self->running_.reset();
            self->startNext();
            self->requestDone(request, index);
        }
    });
    request->setOnFailed([weak](http::HttpRequest& r) {
        if (auto self = weak.lock()) {
            auto request = r.shared_from_this();
            self->running_.reset();
            self->startNext();
            self->requestFailed(request);
        }
    });
    enqueue(request);
}

void VideoDownloader::requestDone(const http::HttpRequest::Ptr& request, size_t index) {
    if (cancelled_) return;
    auto self = shared_from_this();
    --downloadingCount_;
    if (request->responseStatusCode() != 200) {
        // The segment stays pending. When nothing else is in flight the download cannot go on
        // by itself: it gives up the active place and says so.
        if (downloadingCount_ == 0) {
            base::log("VideoDownloader: segment answered %d, download stops", request->responseStatusCode());
            reportFailure();
            leaveMapWhenIdle();
        }
        return;
    }
    const std::string data = request->responseData();
    const int64_t size = static_cast<int64_t>(data.size());
    const std::string folder = DownloadControl::videoDocFilePathforSite(
        videoCached_->site.value_or(""), videoCached_->videoid.value_or(""), videoCached_->number.value_or(""));
    const std::string md5 = MD5Hash(request->url());
    if (!writeReplacing(folder + "/" + DownloadFolder::segmentFileName(md5), data)) {
        // Left pending, so a resume fetches it again; the playlist does not point at a missing file.
        base::log("VideoDownloader: could not write segment %s", md5.c_str());
        reportFailure();
        if (!cancelled_ && downloadingCount_ == 0) leaveMapWhenIdle();
        return;
    }
    if (playlist_) {
        playlist_->markStored(md5);
        playlist_->bytesSinceWrite += size;
    }
    SqliteHandle::updateTs(md5, size);
    if (index < tsUrlArray_.size()) tsUrlArray_[index].status = 1;
    pendingMd5s_.erase(md5);

    // The in-memory set spares the two counting queries on every segment; the database has the
    // last word once it is empty.
    if (!finished_ && pendingMd5s_.empty() && isCompleted()) {
        finished_ = true;
        if (playlist_) playlist_->complete();
        writePlaylist();
        SqliteHandle::updateVideos(key_);
        if (auto delegate = delegate_.lock()) delegate->downloadFinished(self);
    } else if (playlist_ && playlist_->dirty() &&
               (playlist_->bytesSinceWrite >= static_cast<int64_t>(playlist_->size()) ||
                mainNow() - playlist_->lastWrite >= kProgressSpacing)) {
        writePlaylist();
    }
    if (!cancelled_ && downloadingCount_ == 0) leaveMapWhenIdle();
}

void VideoDownloader::requestFailed(const http::HttpRequest::Ptr& request) {
    if (cancelled_) return;
    auto self = shared_from_this();
    --downloadingCount_;
    reportFailure();
    if (!cancelled_ && downloadingCount_ == 0) leaveMapWhenIdle();
}

void VideoDownloader::requestMp4Done(const http::HttpRequest::Ptr& request) {
    if (cancelled_) return;
    auto self = shared_from_this();
    const int status = request->responseStatusCode();
    // A partial file that already holds every byte (a run stopped before the move) is answered
    // 416 for the bytes after its end; the file is then complete as it stands.
    const bool wholeAlready =
        status == 416 && partialFileIsWhole(*request) &&
        base::Files::move(request->temporaryFileDownloadPath(), request->downloadDestinationPath());
    const bool proper = status == 200 || (status == 206 && mp4Continued_) || wholeAlready;
    if (!proper || !base::Files::exists(request->downloadDestinationPath())) {
        // Not the file: the partial file stays for a later resume.
        base::log("VideoDownloader: mp4 answered %d, not recorded", status);
        requestMp4Error(request);
        return;
    }
    finished_ = true;
    SqliteHandle::updateVideos(key_);
    SqliteHandle::updateTs(MD5Hash(videoCached_->m3u8Url.value_or("")), mp4FileSize_);
    if (auto delegate = delegate_.lock()) delegate->downloadFinished(self);
    if (!cancelled_) leaveMapWhenIdle();
}

void VideoDownloader::requestMp4Error(const http::HttpRequest::Ptr& request) {
    if (cancelled_) return;
    auto self = shared_from_this();
    reportFailure();
    if (!cancelled_) leaveMapWhenIdle();
}

void VideoDownloader::requestDidReceiveBytes(const http::HttpRequest::Ptr& request, int64_t bytes) {
    if (cancelled_) return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    const double now = mainNow();
    if (now - lasteUpdate_ < kProgressSpacing) return;
    lasteUpdate_ = now;
    delegate->downloadDidReceiveBytes(shared_from_this(), bytes);
}

void VideoDownloader::reportFailure() {
    // The playlist on disk catches up with the rows before anyone pauses or deletes the episode.
    if (playlist_ && playlist_->dirty()) writePlaylist();
    if (auto delegate = delegate_.lock()) delegate->downloadFailed(shared_from_this(), std::nullopt);
}

void VideoDownloader::leaveMapWhenIdle() {
    DownloadControl::sharedInstance()->removeDownloader(key_, this);
}

void VideoDownloader::writePlaylist() {
    if (!playlist_) return;
    const std::string text = playlist_->render();
    const std::string folder = DownloadControl::videoDocFilePathforSite(
        videoCached_->site.value_or(""), videoCached_->videoid.value_or(""), videoCached_->number.value_or(""));
    writeReplacing(folder + "/" + DownloadFolder::kPlaylistFileName, text);
    playlist_->wrote(text.size());
}

void VideoDownloader::cancelDownload() {
    cancelled_ = true;
    if (running_) {
        running_->cancel();
        running_.reset();
    }
    pendingSegments_.clear();
    pendingMd5s_.clear();
    if (playlist_ && playlist_->dirty()) writePlaylist();
    playlist_.reset();
    addDelegate_.reset();
    delegate_.reset();
    tsUrlArray_.clear();
    hasQueue_ = false;
}

// ---- preparation ----

void VideoDownloader::fetchTsFiles() {
    tsUrlArray_.clear();
    const nlohmann::json rows = SqliteHandle::tsByM3u8Md5(key_);
    if (rows.is_array()) {
        for (const auto& row : rows) {
            TsUrl ts;
            if (row.contains("url") && row["url"].is_string()) ts.url = row["url"].get<std::string>();
            if (row.contains("status") && row["status"].is_number()) ts.status = row["status"].get<int>();
            tsUrlArray_.push_back(std::move(ts));
        }
    }
    if (!tsUrlArray_.empty()) return;
    auto request = http::HttpRequest::make(videoCached_->m3u8Url.value_or(""));
    request->setTimeout(kPlaylistTimeout);
    request->startSynchronous();
    if (request->error()) return;
    if (auto text = request->responseString()) fetchTsFilesFromM3u8Contents(*text);
}

VideoDownloader::VariantChoice VideoDownloader::chooseVariant(const std::string& playlist,
                                                              const std::string& masterUrl) {
    VariantChoice choice;
    const icu::RegexPattern* variant = pattern(kVariantLine);
    const icu::RegexPattern* bandwidth = pattern(kBandwidthAttribute);
    if (!variant || !bandwidth) return choice;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(playlist);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(variant->matcher(input, status));
    if (U_FAILURE(status)) return choice;
    long long best = 0;
    while (matcher->find()) {
        choice.isMaster = true;
        const icu::UnicodeString attributes = matcher->group(1, status);
        std::string uri = groupText(*matcher, 2);
        UErrorCode attrStatus = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> attr(bandwidth->matcher(attributes, attrStatus));
        if (U_FAILURE(attrStatus) || !attr->find()) continue;
        const long long value = leadingNumber(groupText(*attr, 1), INT_MAX);
        if (value > best) {
            best = value;
            choice.url = segmentAddress(uri, masterUrl);
        }
    }
    return choice;
}

std::optional<long long> VideoDownloader::entrySeconds(const std::string& extinfLine) {
    const icu::RegexPattern* duration = pattern(kEntryDuration);
    if (!duration) return std::nullopt;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(extinfLine);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(duration->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find()) return std::nullopt;
    return leadingNumber(groupText(*matcher, 1), LLONG_MAX / 10);
}

std::string VideoDownloader::segmentAddress(const std::string& uri, const std::string& base) {
    if (uri.rfind("http", 0) == 0) return uri;
    const auto schemeEnd = base.find("://");
    const size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    size_t authorityEnd = base.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = base.size();
    if (!uri.empty() && uri[0] == '/') {
        std::string authority = base.substr(authorityStart, authorityEnd - authorityStart);
        const auto at = authority.rfind('@');
        if (at != std::string::npos) authority = authority.substr(at + 1);
        std::string host = authority;
        std::string port;
        const auto closing = authority.rfind(']');
        const auto colon = authority.rfind(':');
        if (colon != std::string::npos && (closing == std::string::npos || colon > closing)) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        const std::string scheme = schemeEnd == std::string::npos ? std::string() : base.substr(0, schemeEnd);
        return scheme + "://" + host + (port.empty() ? "" : ":" + port) + uri;
    }
    // The base without its query and its last path component; the result ends in "/".
    std::string trimmed = base.substr(0, std::min(base.find_first_of("?#", authorityStart), base.size()));
    std::string path = trimmed.substr(std::min(authorityEnd, trimmed.size()));
    const std::string head = trimmed.substr(0, std::min(authorityEnd, trimmed.size()));
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    path = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
    return head + path + uri;
}

void VideoDownloader::fetchTsFilesFromM3u8Contents(const std::string& contents) {
    const std::string m3u8Url = videoCached_->m3u8Url.value_or("");
    std::optional<std::string> text = contents;
    const VariantChoice choice = chooseVariant(contents, m3u8Url);
    if (choice.isMaster) {
        text.reset();
        if (choice.url) {
            auto request = http::HttpRequest::make(*choice.url);
            request->startSynchronous();
            if (!request->error()) text = request->responseString();
        }
    }
    if (!text) return;
    const std::string base = choice.url.value_or(m3u8Url);
    const std::string folder = fileSavePath();
    if (folder.empty()) return;
    const std::string prepared =
        LocalPlaylist::prepare(*text, [&](const std::string& uri) { return MD5Hash(segmentAddress(uri, base)); });
    writeReplacing(folder + "/" + DownloadFolder::kPlaylistFileName, prepared);

    const auto entries = LocalPlaylist::entries(*text);
    if (entries.empty()) return;
    SqliteHandle::cachedVideo(*videoCached_);
    std::vector<std::string> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) {
        const std::string address = segmentAddress(entry.uri, base);
        const auto seconds = entrySeconds(entry.extinf);
        if (seconds && *seconds < 1) continue;  // shorter than a second: never fetched
        tsUrlArray_.push_back({address, 0});
        rows.push_back(address);
    }
    SqliteHandle::cachedTs(rows, key_);
}

void VideoDownloader::fetchMp4() {
    auto row = SqliteHandle::selectCachedByM3u8Md5(videoCached_->m3u8UrlMd5.value_or(key_));
    if (row) {
        mp4FileSize_ = row->filesize ? static_cast<int64_t>(*row->filesize) : 0;
        return;
    }
    if (mp4FileSize_ > 0) {
        videoCached_->filesize = static_cast<double>(mp4FileSize_);
        SqliteHandle::cachedVideo(*videoCached_);
        SqliteHandle::cachedTs({videoCached_->m3u8Url.value_or("")}, key_);
    }
}
