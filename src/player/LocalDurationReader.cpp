/*
 * Fetches a cached episode's local playlist over HTTP, works out from its text how many seconds
 * can be played now and in total, and gathers the md5 names of segments still pending in the
 * download database; lengths combines the output of read and pendingSegments.
 */
#include "player/LocalDurationReader.h"

#include "net/NSString_MD5.h"
#include "pipeline/LocalPlaylist.h"
#include "pipeline/SqliteHandle.h"
#include "platform/http/HttpRequest.h"

std::optional<std::string> LocalDurationReader::read(const std::string& url) {
    auto request = http::HttpRequest::make(url);
    // Also the bound of the whole read from its start: it runs on the main thread.
    request->setTimeout(kTimeoutSeconds);
    request->setDeadline(kTimeoutSeconds);
    request->setMaxBodyBytes(kMaxBytes);
    request->startSynchronous();
    // A transport error or any status other than 200 gives none, never an empty text.
    if (request->error() || request->responseStatusCode() != 200) return std::nullopt;
    return request->responseData();
}

std::optional<LocalDurationReader::Lengths> LocalDurationReader::lengths(const std::string& text,
                                                                         const std::set<std::string>& pending) {
    if (!text.starts_with("#EXTM3U")) return std::nullopt;
    const auto playlist = LocalPlaylist::fromLocal(text);
    Lengths lengths;
    lengths.full = playlist.totalDuration();
    for (const auto& entry : playlist.entries()) {
        if (entry.pending) {
            // Only a pending entry named in the set cuts the count; one not in it is skipped.
            // Example: entries of 10 s, 10 s, pending-in-set, 10 s give playable 20.
            if (pending.contains(entry.md5)) break;
            continue;
        }
        lengths.playable += entry.duration;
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
        // Status 0 marks a segment not stored yet; rows without a string url or numeric status are
        // passed over.
        if (status->get<double>() == 0) out.insert(MD5Hash(url->get<std::string>()));
    }
    return out;
}
