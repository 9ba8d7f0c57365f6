#include "platform/http/HttpTransfer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/base/Bundle.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Text.h"
#include "platform/http/BandwidthMeter.h"

namespace http {

namespace {

constexpr double kProgressSpacingSeconds = 0.25;

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (base::Text::toLower(key) == base::Text::toLower(name)) return true;
    }
    return false;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += base::Text::percentEncode(name);
        body += '=';
        body += base::Text::percentEncode(value);
    }
    return body;
}

// The first byte of "bytes N-M/T", or -1 when the header is missing or malformed.
int64_t contentRangeStart(const HeaderMap& headers) {
    auto it = headers.find("Content-Range");
    if (it == headers.end()) return -1;
    const std::string& value = it->second;
    const auto digits = value.find_first_of("0123456789");
    if (value.compare(0, 6, "bytes ") != 0 || digits == std::string::npos) return -1;
    return std::strtoll(value.c_str() + digits, nullptr, 10);
}

bool moveFile(const std::string& from, const std::string& to, std::string& failure) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(to);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Another file system: copy, then drop the temporary file.
    std::error_code copyError;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, copyError);
    if (copyError) {
        failure = "Could not move the downloaded file into place: " + copyError.message();
        return false;
    }
    fs::remove(from, copyError);
    return true;
}

}  // namespace

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpRequest::Transfer::Transfer(HttpRequest& owner) : owner(owner) {}

HttpRequest::Transfer::~Transfer() {
    closeFile();
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
}

bool HttpRequest::Transfer::prepare(Delivery how) {
    ensureCurlGlobalInit();
    delivery = how;
    easy = curl_easy_init();
    if (!easy) {
        completeWithoutTransfer({"http", CURLE_FAILED_INIT, "Could not make a transfer"});
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        effectiveUrl = owner.url_;
    }
    // libcurl refuses some addresses outright (one longer than it takes): the request fails here
    // rather than running without an address.
    if (const CURLcode code = curl_easy_setopt(easy, CURLOPT_URL, owner.url_.c_str()); code != CURLE_OK) {
        completeWithoutTransfer({"http", code, curl_easy_strerror(code)});
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Addresses come from outside data (replies, playlists, redirects): only the web's two
    // schemes, or a "file:" address would read a local file and "succeed" with its bytes.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // The time-out is the window of the rate floor: a trickle ends, a slow but steady link goes
    // on. The progress callback keeps the watch over a sliding window of its own; libcurl's
    // low-speed check judges an average of its last few seconds, so after a burst it would
    // notice a trickle only seconds late, and it does not count what goes up.
    double timeout = owner.timeout_ > 0 ? owner.timeout_ : HttpClient::defaultTimeout();
    if (timeout <= 0) timeout = 10;
    rateFloor.emplace(timeout, HttpClient::kMinimumBytesPerSecond, BandwidthMeter::steadyNow());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    if (const double deadline = owner.deadline(); deadline > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(deadline * 1000)));
    }
    bodyLimit = owner.maxBodyBytes();
    fileLimitWithoutLength = owner.maxFileBytesWithoutLength();

    if (!owner.keepAlive_) {
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }

    const auto& own = owner.requestHeaders_;
    for (const auto& [name, value] : own) {
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    }
    if (!hasHeader(own, "User-Agent")) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, HttpClient::defaultUserAgent().c_str());
    }
    if (!owner.keepAlive_ && !hasHeader(own, "Connection")) {
        headerList = curl_slist_append(headerList, "Connection: close");
    }
    // Bodies go out at once; no "Expect: 100-continue" round trip.
    if (!hasHeader(own, "Expect")) headerList = curl_slist_append(headerList, "Expect:");

    if (!owner.postValues_.empty()) {
        const std::string body = formBody(owner.postValues_);
        if (!hasHeader(own, "Content-Type")) {
            headerList = curl_slist_append(headerList,
                                           "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
        }
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        if (owner.method_ != "GET" && owner.method_ != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, owner.method_.c_str());
        }
    } else if (owner.method_ == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (owner.method_ != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, owner.method_.c_str());
    }

    fileDownload = owner.isFileDownload();
    if (fileDownload) {
        std::error_code ec;
        const auto existing = std::filesystem::file_size(owner.temporaryPath_, ec);
        resumeOffset = (!ec && owner.allowResume_) ? static_cast<int64_t>(existing) : 0;
        bytesRead = resumeOffset;
        resumedFrom = resumeOffset;
        if (resumeOffset > 0) {
            // A plain range header rather than libcurl's resume, which fails on a 200 answer.
            const std::string range = std::to_string(resumeOffset) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        }
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    return true;
}

void HttpRequest::Transfer::emit(void (HttpRequest::*deliver)()) {
    if (delivery == Delivery::Direct) {
        (owner.*deliver)();
        return;
    }
    auto self = owner.shared_from_this();
    base::postToMain([self, deliver] { ((*self).*deliver)(); });
}

void HttpRequest::Transfer::emitProgress(int64_t received, int64_t expected) {
    if (!owner.onProgress_) return;
    if (delivery == Delivery::Direct) {
        owner.deliverProgress(received, expected);
        return;
    }
    if (expected >= 0 && received >= expected) {
        // The whole body is in and the end event follows at once: it carries this one too.
        std::lock_guard<std::mutex> lock(mutex);
        finalProgress = std::make_pair(received, expected);
        return;
    }
    auto self = owner.shared_from_this();
    base::postToMain([self, received, expected] { self->deliverProgress(received, expected); });
}

std::optional<std::pair<int64_t, int64_t>> HttpRequest::Transfer::takeFinalProgress() {
    std::lock_guard<std::mutex> lock(mutex);
    auto last = finalProgress;
    finalProgress.reset();
    return last;
}

size_t HttpRequest::Transfer::headerCallback(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t length = size * count;
    return transfer->onHeaderLine(data, length) ? length : 0;
}

size_t HttpRequest::Transfer::writeCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->onBody(data, size * count);
}

int HttpRequest::Transfer::progressCallback(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                                            curl_off_t uploaded) {
    // Called about once a second while nothing happens too, so a cancel from another thread or
    // a silent server ends the transfer.
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->owner.isCancelled()) return 1;
    // A counter that went down started again on a redirect hop: all it holds is new.
    const auto moved = [](curl_off_t now, curl_off_t& last) {
        const curl_off_t delta = now >= last ? now - last : now;
        last = now;
        return static_cast<int64_t>(delta);
    };
    transfer->moved += moved(downloaded, transfer->lastDownloaded) + moved(uploaded, transfer->lastUploaded);
    if (transfer->rateFloor && !transfer->rateFloor->keepsUp(transfer->moved, BandwidthMeter::steadyNow())) {
        transfer->timedOut = true;
        return 1;
    }
    return 0;
}

bool HttpRequest::Transfer::onHeaderLine(const char* data, size_t length) {
    if (owner.isCancelled()) return false;
    moved += static_cast<int64_t>(length);
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (headersComplete) return true;  // trailers
    if (line.rfind("HTTP/", 0) == 0) {
        const auto space = line.find(' ');
        blockStatus = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        blockHeaders.clear();
        return true;
    }
    if (line.empty()) return onHeaderBlockEnd();
    const auto colon = line.find(':');
    if (colon == std::string::npos) return true;
    const std::string name = base::Text::trim(line.substr(0, colon));
    const std::string value = base::Text::trim(line.substr(colon + 1));
    auto [it, inserted] = blockHeaders.emplace(name, value);
    if (!inserted) it->second += ", " + value;
    return true;
}

bool HttpRequest::Transfer::onHeaderBlockEnd() {
    // Interim answers and redirect hops that libcurl follows are not the answer.
    if (blockStatus >= 100 && blockStatus < 200) return true;
    if (isRedirectStatus(blockStatus) && blockHeaders.count("Location")) return true;

    headersComplete = true;
    int64_t length = -1;
    if (auto it = blockHeaders.find("Content-Length"); it != blockHeaders.end()) {
        length = std::strtoll(it->second.c_str(), nullptr, 10);
    }
    answerLength = length;
    const char* url = redirectedUrl();
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = blockStatus;
        headers = blockHeaders;
        contentLength = length;
        if (url) effectiveUrl = url;
    }
    if (fileDownload && !openDownloadFile()) return false;
    if (owner.onHeaders_) emit(&HttpRequest::deliverHeaders);
    return !owner.isCancelled();
}

const char* HttpRequest::Transfer::redirectedUrl() {
    // libcurl reports the address it asked normalized ("http://host" as "http://host/", dot
    // segments resolved); only a redirect makes it another address.
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects <= 0) return nullptr;
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return url;
}

bool HttpRequest::Transfer::openDownloadFile() {
    const std::string& path = owner.temporaryPath_;
    const char* mode = nullptr;
    if (blockStatus == 206 && resumeOffset > 0) {
        const int64_t start = contentRangeStart(blockHeaders);
        if (start >= 0 && start != resumeOffset) {
            // Appending another part would corrupt the file; leave it as it is.
            fileError = "The server answered a different byte range than asked for";
            return false;
        }
        // The file is cut back to the length the range was asked from: a write of a transfer
        // cancelled a moment before this one started may have landed after that length was read.
        std::error_code sizeError;
        const auto size = std::filesystem::file_size(path, sizeError);
        if (sizeError || static_cast<int64_t>(size) < resumeOffset) {
            fileError = "The partial file changed while it was continued";
            return false;
        }
        if (static_cast<int64_t>(size) > resumeOffset) {
            std::filesystem::resize_file(path, static_cast<uintmax_t>(resumeOffset), sizeError);
            if (sizeError) {
                fileError = "Could not cut the partial file back: " + sizeError.message();
                return false;
            }
        }
        mode = "ab";
        fileBase = resumeOffset;
    } else if (blockStatus == 200 || (blockStatus == 206 && contentRangeStart(blockHeaders) <= 0)) {
        mode = "wb";
        fileBase = 0;
    } else {
        // Any other answer leaves the partial file alone; its body stays in memory.
        return true;
    }
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    file = std::fopen(path.c_str(), mode);
    if (!file) {
        fileError = "Could not open the download file: " + std::string(std::strerror(errno));
        return false;
    }
    // Unbuffered: every byte that came is in the file at once, so a kill loses nothing received,
    // and no buffered write follows a cancel into a partial file that the next request continues.
    std::setvbuf(file, nullptr, _IONBF, 0);
    writeToFile = true;
    bytesRead = fileBase;
    return true;
}

size_t HttpRequest::Transfer::onBody(const char* data, size_t length) {
    if (owner.isCancelled()) return 0;
    BandwidthMeter::shared().record(static_cast<int64_t>(length), BandwidthMeter::steadyNow());
    if (writeToFile) {
        // A file without an announced length might never end: it stops at its bound, the part
        // before it kept as after any failure.
        if (fileLimitWithoutLength > 0 && answerLength < 0 &&
            bytesRead.load() + static_cast<int64_t>(length) > fileLimitWithoutLength) {
            bodyTooLarge = true;
            return 0;
        }
        if (std::fwrite(data, 1, length, file) != length) {
            fileError = "Could not write the download file: " + std::string(std::strerror(errno));
            return 0;
        }
    } else {
        std::lock_guard<std::mutex> lock(mutex);
        if (bodyLimit > 0 && static_cast<int64_t>(body.size() + length) > bodyLimit) {
            bodyTooLarge = true;
            return 0;
        }
        body.append(data, length);
    }
    // The body of an answer that is not the file stays out of the file's count.
    const int64_t received = (writeToFile || !fileDownload)
                                 ? bytesRead.fetch_add(static_cast<int64_t>(length)) + static_cast<int64_t>(length)
                                 : bytesRead.load();
    const double now = BandwidthMeter::steadyNow();
    if (owner.onProgress_ && now - lastProgressAt >= kProgressSpacingSeconds) {
        lastProgressAt = now;
        int64_t expected = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (contentLength >= 0) expected = (writeToFile ? fileBase : 0) + contentLength;
        }
        emitProgress(received, expected);
    }
    return length;
}

void HttpRequest::Transfer::closeFile() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

void HttpRequest::Transfer::complete(CURLcode code) {
    closeFile();
    long responseCode = 0;
    const char* url = nullptr;
    if (easy) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
        url = redirectedUrl();
    }
    std::optional<base::Error> failure;
    if (owner.isCancelled()) {
        failure = base::Error{"http", kErrorCancelled, "The request was cancelled"};
    } else if (bodyTooLarge) {
        failure = base::Error{"http", kErrorBodyTooLarge, "The answer is larger than allowed"};
    } else if (!fileError.empty()) {
        failure = base::Error{"http", kErrorFile, fileError};
    } else if (timedOut || code == CURLE_OPERATION_TIMEDOUT) {
        failure = base::Error{"http", kErrorTimedOut, "The request timed out"};
    } else if (code != CURLE_OK) {
        failure = base::Error{"http", code, errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)};
    } else if (writeToFile && (responseCode == 200 || responseCode == 206)) {
        std::string moveFailure;
        if (!moveFile(owner.temporaryPath_, owner.destinationPath_, moveFailure)) {
            failure = base::Error{"http", kErrorFile, moveFailure};
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) {
            status = static_cast<int>(responseCode);
            if (url) effectiveUrl = url;
        }
        error = failure;
    }
    owner.finished_ = true;
}

void HttpRequest::Transfer::completeWithoutTransfer(base::Error failure) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        error = std::move(failure);
    }
    owner.finished_ = true;
}

}  // namespace http
