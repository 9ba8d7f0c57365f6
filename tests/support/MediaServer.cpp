#include "support/MediaServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <httplib.h>

namespace testing_support {

namespace {

// "bytes=N-" or "bytes=N-M" → [first, last]; anything else is no range.
bool parseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last) {
    // Only the "bytes=N-" and "bytes=N-M" forms pass: the suffix form "bytes=-500" fails because
    // the dash comes first, and a non-numeric start makes stoll throw, which is caught below as no
    // range.
    if (header.rfind("bytes=", 0) != 0) return false;
    const std::string spec = header.substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    try {
        first = std::stoll(spec.substr(0, dash));
        // Text after the dash is the last byte; none means up to the end, so "bytes=100-" on 1000
        // bytes gives [100, 999].
        last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : size - 1;
    } catch (...) {
        return false;
    }
    // An end past the body is clamped, so "bytes=100-5000" on 1000 bytes gives [100, 999]; a start
    // past it, as "bytes=1200-", leaves first > last and fails.
    last = std::min(last, size - 1);
    return first >= 0 && first <= last;
}

}  // namespace

MediaServer::MediaServer() : server_(std::make_unique<httplib::Server>()) {
    server_->set_tcp_nodelay(true);
    // As a CDN does: a client that keeps its connection gets many answers on it, not five.
    server_->set_keep_alive_max_count(1000);
    server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Entry entry;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the lookup and the delay, so unknown paths that answer 404 are
            // recorded and counted too.
            requests_.push_back({req.path, req.get_header_value("Range"), req.get_header_value("User-Agent"),
                                 req.get_header_value("Accept"), req.get_header_value("Accept-Encoding"),
                                 req.get_header_value("If-Range"), req.remote_port});
            auto it = files_.find(req.path);
            if (it != files_.end()) {
                // The entry is copied while locked; the body is shared, so a later addFile or
                // removeFile leaves this answer's bytes intact.
                entry = it->second;
                found = true;
            }
        }
        // Ranges are answered here, so the library must not cut the body a second time.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // Waits in short slices, so a stopping server or a reply changed meanwhile ends the wait.
        const auto start = std::chrono::steady_clock::now();
        // The delay is re-read from the current entry on every 5 ms slice, so a setReply with a
        // shorter delay, or removing the path (delay 0), ends the wait; the rest of the answer
        // still uses the copy taken above.
        while (!stopping_) {
            double delay = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = files_.find(req.path);
                if (it != files_.end()) delay = it->second.reply.delaySeconds;
            }
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= delay) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!entry.reply.location.empty()) {
            // A set 3xx status is kept; any other status, 200 included, becomes 302.
            res.status = entry.reply.status / 100 == 3 ? entry.reply.status : 302;
            res.set_header("Location", entry.reply.location);
            return;
        }
        // Any other status than 200, such as 206 or 500, gets a short text body and none of the
        // range handling below.
        if (entry.reply.status != 200) {
            res.status = entry.reply.status;
            res.set_content("status " + std::to_string(entry.reply.status), "text/plain");
            return;
        }
        if (entry.reply.endless) {
            // 64 KiB of '#' written over and over; returning false once stopping_ is set or a
            // write fails ends the response.
            auto chunk = std::make_shared<const std::string>(64 * 1024, '#');
            res.set_chunked_content_provider("application/octet-stream", [this, chunk](size_t, httplib::DataSink& sink) {
                return !stopping_ && sink.write(chunk->data(), chunk->size());
            });
            return;
        }
        const auto body = entry.body;
        const int64_t size = static_cast<int64_t>(body->size());
        int64_t first = 0;
        int64_t last = size - 1;
        res.status = 200;
        const Reply& reply = entry.reply;
        if (!reply.etag.empty()) res.set_header("ETag", reply.etag);
        if (!reply.lastModified.empty()) res.set_header("Last-Modified", reply.lastModified);
        const auto contentRange = [&](int64_t from, int64_t to) {
            return "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size);
        };
        // An If-Range that names another version of the body asks for all of it.
        const std::string& validator = reply.etag.empty() ? reply.lastModified : reply.etag;
        // A request without If-Range counts as the same version; one with it must equal the ETag,
        // or Last-Modified when no ETag is set, or its Range is ignored and the whole body comes
        // with 200.
        const bool sameVersion = !req.has_header("If-Range") || req.get_header_value("If-Range") == validator;
        const bool asked = req.has_header("Range") && sameVersion;
        using Answer = RangeAnswer;
        // Every request, with or without Range, gets 206 with the whole body and no Content-Range.
        if (reply.ranges && reply.rangeAnswer == Answer::WithoutContentRange) {
            res.status = 206;
        } else if (reply.ranges && reply.rangeAnswer == Answer::FirstBlockOnly && size > 0) {
            res.status = 206;
            // For 1000 bytes and rangeBytes 256, last is 255 and the header reads "bytes
            // 0-255/1000", whatever was asked.
            last = std::min(size, reply.rangeBytes) - 1;
            res.set_header("Content-Range", contentRange(first, last));
        } else if (reply.ranges) {
            res.set_header("Accept-Ranges", "bytes");
            // With ranges off none of these branches run, so a Range header is ignored and the
            // whole body comes with 200.
            if (asked && size > 0 && parseRange(req.get_header_value("Range"), size, first, last)) {
                res.status = 206;
                if (reply.rangeAnswer == Answer::OffsetAsSize) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(first));
                    res.set_content("", "text/plain");
                    return;
                }
                // From first 100, rangeBytes 256 and last 999, last becomes 355.
                if (reply.rangeAnswer == Answer::Capped) last = std::min(last, first + reply.rangeBytes - 1);
                // From first 300 and rangeBytes 256, first moves back to 256 while last stays
                // where it was.
                if (reply.rangeAnswer == Answer::FromBlockStart) first -= first % reply.rangeBytes;
                res.set_header("Content-Range", contentRange(first, last));
            } else if (asked && size > 0) {
                // A Range that fails to parse or starts past the end, as "bytes=1000-" on 1000
                // bytes, gets 416 naming the real size.
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", "text/plain");
                return;
            } else if (!req.has_header("Range") && size > 0 && reply.rangeAnswer == Answer::WholeAsPart) {
                res.status = 206;
                res.set_header("Content-Range", contentRange(0, size - 1));
            }
        }
        // An empty body has last -1, so its length is taken as 0 rather than computed.
        const int64_t length = size == 0 ? 0 : last - first + 1;
        const int64_t drop = entry.reply.dropAfterBytes;
        const int64_t stall = entry.reply.stallAfterBytes;
        const std::string path = req.path;
        if (length == 0) {
            res.set_content("", "application/octet-stream");
            return;
        }
        const double seconds = entry.reply.trickleSeconds;
        // Drop and stall points are not applied on this path, only by the provider further down.
        if (seconds > 0 || !entry.reply.announceLength) {
            // Without trickling, a chunked reply writes all remaining bytes in one call.
            const size_t step = seconds > 0 ? entry.reply.trickleBytes : static_cast<size_t>(length);
            const size_t end = static_cast<size_t>(length);
            auto piece = [this, body, first, seconds, step, end](size_t offset, httplib::DataSink& sink) {
                // Each call first waits `seconds` in 5 ms slices (none when 0), then writes up to
                // step bytes: a 10-byte body with step 4 goes out as 4, 4 and 2.
                const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
                while (!stopping_ && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return !stopping_ && sink.write(body->data() + first + offset, std::min(step, end - offset));
            };
            if (entry.reply.announceLength) {
                // The length is announced, so the library keeps calling the provider with growing
                // offsets until end bytes are written.
                res.set_content_provider(end, "application/octet-stream",
                                         [piece](size_t offset, size_t, httplib::DataSink& sink) {
                                             return piece(offset, sink);
                                         });
            } else {
                res.set_chunked_content_provider("application/octet-stream",
                                                 [piece, end](size_t offset, httplib::DataSink& sink) {
                                                     // A chunked provider must end the body itself once
                                                     // every byte has been written.
                                                     if (offset >= end) {
                                                         sink.done();
                                                         return true;
                                                     }
                                                     return piece(offset, sink);
                                                 });
            }
            return;
        }
        res.set_content_provider(
            static_cast<size_t>(length), "application/octet-stream",
            [this, body, first, drop, stall = int64_t{stall}, path](size_t offset, size_t want,
                                                                    httplib::DataSink& sink) mutable {
                // At most 64 KiB per call, so drop and stall points are reached within a few
                // calls.
                size_t n = std::min<size_t>(want, 64 * 1024);
                // A reply with a later stall point lets the held answer on to that point only.
                while (stall >= 0 && static_cast<int64_t>(offset) >= stall) {
                    while (!stopping_) {
                        {
                            std::lock_guard<std::mutex> lock(mutex_);
                            auto it = files_.find(path);
                            if (it == files_.end() || it->second.reply.stallAfterBytes != stall) {
                                const int64_t next = it == files_.end() ? -1 : it->second.reply.stallAfterBytes;
                                stall = next > stall ? next : -1;
                                break;
                            }
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    // Returning false aborts the response, so a held answer ends when the server
                    // stops.
                    if (stopping_) return false;
                }
                // Caps the write so the answer stops exactly at the stall point.
                if (stall >= 0) n = std::min<size_t>(n, static_cast<size_t>(stall - static_cast<int64_t>(offset)));
                if (drop >= 0) {
                    // Once the offset reaches the drop point the connection closes: a 1000-byte
                    // answer with drop 300 sends 300 bytes and ends.
                    if (static_cast<int64_t>(offset) >= drop) return false;
                    n = std::min<size_t>(n, static_cast<size_t>(drop - static_cast<int64_t>(offset)));
                }
                sink.write(body->data() + first + offset, n);
                return true;
            });
    });
    // Binding first makes port_ known before the listening thread starts; the loop below lets a
    // test connect as soon as construction returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MediaServer::~MediaServer() {
    // stopping_ is set first so waits and providers still running end, letting the server's
    // threads finish before the join.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string MediaServer::url(const std::string& path) const {
    // No slash is inserted, so path must start with "/".
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void MediaServer::addFile(const std::string& path, std::string body) { addFile(path, std::move(body), Reply()); }

void MediaServer::addFile(const std::string& path, std::string body, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier body and reply at this path.
    files_[path] = Entry{std::make_shared<const std::string>(std::move(body)), reply};
}

void MediaServer::setReply(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown path gets an entry with an empty body, so it answers with this reply; a known
    // path keeps its body.
    auto& entry = files_[path];
    if (!entry.body) entry.body = std::make_shared<const std::string>();
    entry.reply = reply;
}

void MediaServer::removeFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
}

std::string MediaServer::body(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    // An unknown path gives an empty string, the same as an empty body.
    return it == files_.end() ? std::string() : *it->second.body;
}

std::string MediaServer::directoryOf(const std::string& path) const {
    const auto slash = path.rfind('/');
    // "/v/index.m3u8" gives "/v/"; a path without a slash gives "/".
    return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

std::string MediaServer::addMaster(const std::string& path, const std::vector<Variant>& variants,
                                   const std::string& lineEnd) {
    std::string text = "#EXTM3U" + lineEnd;
    for (const auto& v : variants) {
        // With default attributes a line reads "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=800000"
        // followed by the variant's URI on its own line.
        text += "#EXT-X-STREAM-INF:" + v.before + "BANDWIDTH=" + std::to_string(v.bandwidth) + v.after + lineEnd;
        text += v.uri + lineEnd;
    }
    addFile(path, text);
    return text;
}

std::vector<std::string> MediaServer::addMediaPlaylist(const std::string& path, const std::vector<size_t>& sizes) {
    return addMediaPlaylist(path, sizes, MediaOptions());
}

std::vector<std::string> MediaServer::addMediaPlaylist(const std::string& path, const std::vector<size_t>& sizes,
                                                       const MediaOptions& options) {
    const std::string& nl = options.lineEnd;
    const std::string dir = directoryOf(path);
    std::string text = "#EXTM3U" + nl + "#EXT-X-PLAYLIST-TYPE:VOD" + nl + "#EXT-X-TARGETDURATION:10" + nl;
    std::vector<std::string> addresses;
    addresses.reserve(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Segments are named prefix + index + ".ts" in the playlist's directory, and each is
        // served with a pattern body seeded by its index.
        const std::string name = options.segmentPrefix + std::to_string(i) + ".ts";
        const std::string segmentPath = dir + name;
        // The duration text is used as given, so it must carry its own trailing comma.
        const std::string duration = i < options.durations.size() ? options.durations[i] : "10.0,";
        text += "#EXTINF:" + duration + nl;
        text += (options.absoluteUris ? url(segmentPath) : name) + nl;
        // The returned addresses are absolute whether or not the playlist itself lists absolute
        // URIs.
        addresses.push_back(url(segmentPath));
        addFile(segmentPath, patternBody(sizes[i], static_cast<int>(i)));
    }
    if (options.endList) text += "#EXT-X-ENDLIST" + nl;
    // The playlist is added after its segments, so any segment it names is already served.
    addFile(path, text);
    return addresses;
}

std::string MediaServer::patternBody(size_t size, int seed) {
    std::string body(size, '\0');
    uint32_t x = seedState(seed);
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step from the seed's first state; each byte is bits 16 to 23 of
        // the state, so the same size and seed always give the same body.
        x = x * 1103515245u + 12345u;
        body[i] = static_cast<char>(x >> 16);
    }
    return body;
}

std::vector<MediaServer::Request> MediaServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the list can be read while new requests arrive.
    return requests_;
}

int MediaServer::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts recorded requests whose path matches exactly, 404s included.
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [&](const Request& r) { return r.path == path; }));
}

void MediaServer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

}  // namespace testing_support
