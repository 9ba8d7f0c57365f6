#include "player/LocalDurationReader.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "net/NSString_MD5.h"
#include "pipeline/SqliteHandle.h"
#include "platform/http/HttpRequest.h"

namespace {

constexpr std::string_view kExtinf = "#EXTINF:";
constexpr std::string_view kPending = "#CUSTOMER";

double durationOf(std::string_view extinf) {
    std::string_view value = extinf.substr(kExtinf.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    double seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || !std::isfinite(seconds) || seconds < 0) return 0;
    return seconds;
}

// The md5 name of a live entry's segment: its address's last part without ".ts".
std::string md5OfUri(std::string_view uri) {
    const size_t slash = uri.rfind('/');
    if (slash != std::string_view::npos) uri.remove_prefix(slash + 1);
    if (uri.ends_with(".ts")) uri.remove_suffix(3);
    return std::string(uri);
}

}  // namespace

std::optional<std::string> LocalDurationReader::read(const std::string& url) {
    auto request = http::HttpRequest::make(url);
    request->setTimeout(kTimeoutSeconds);
    request->setOnHeaders([](http::HttpRequest& r, const http::HeaderMap&) {
        if (r.contentLength() > kMaxBytes) r.cancel();
    });
    request->startSynchronous();
    if (request->error() || request->isCancelled() || request->responseStatusCode() != 200) return std::nullopt;
    std::string body = request->responseData();
    if (static_cast<long long>(body.size()) > kMaxBytes) return std::nullopt;
    return body;
}

std::optional<LocalDurationReader::Lengths> LocalDurationReader::lengths(const std::string& text,
                                                                         const std::set<std::string>& pending) {
    if (!text.starts_with("#EXTM3U")) return std::nullopt;
    Lengths lengths;
    bool cut = false;
    // The duration of a live "#EXTINF" line waiting for its address line.
    std::optional<double> open;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view view(line);
        if (view.starts_with(kPending)) {
            const size_t at = view.find(kExtinf);
            if (at == std::string_view::npos) continue;
            const std::string md5(view.substr(kPending.size(), at - kPending.size()));
            lengths.full += durationOf(view.substr(at));
            if (pending.contains(md5)) cut = true;
            continue;
        }
        if (view.starts_with(kExtinf)) {
            open = durationOf(view);
            lengths.full += *open;
            continue;
        }
        if (open && !view.empty() && !view.starts_with("#")) {
            if (pending.contains(md5OfUri(view))) cut = true;
            if (!cut) lengths.playable += *open;
            open.reset();
        }
    }
    return lengths;
}

std::set<std::string> LocalDurationReader::pendingSegments(const std::string& m3u8Md5) {
    std::set<std::string> out;
    const auto rows = SqliteHandle::tsByM3u8Md5(m3u8Md5);
    if (!rows.is_array()) return out;
    for (const auto& row : rows) {
        if (!row.is_object()) continue;
        const auto url = row.find("url");
        const auto status = row.find("status");
        if (url == row.end() || !url->is_string() || status == row.end() || !status->is_number()) continue;
        if (status->get<double>() == 0) out.insert(MD5Hash(url->get<std::string>()));
    }
    return out;
}
