/*
 * Runs two loopback HTTP servers, front and back, that share one handler and one mutex-guarded
 * state: failure switches, reply overrides, per-path clear counters and the request log. A normal
 * request is recorded, its fields are merged from the query and then the form body, and it is
 * checked against the switches. It is then answered from an override, the catalogue or a file
 * under the catalogue folder; replies are sealed by the envelope. The front's /__control/
 * endpoints change that shared state. Call bind, then start, then stop; the destructor also calls
 * stop.
 */
#include "Server.h"

#include "platform/base/Base64.h"
#include "platform/http/HttpFileServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <httplib.h>

using json = nlohmann::ordered_json;

namespace {

// Answered only on the back side, and overrides for these names take effect only there.
const std::set<std::string> kReportEndpoints = {"ad_clicked_dovenkar.php", "add_device_dovenkar.php",
                                                "add_fav_dovenkar.php", "movieview.php"};
// The modes /__control/fail accepts; "ok" removes a path's switch instead of setting one.
const std::set<std::string> kModes = {"status", "empty", "badbase64", "undecryptable", "notjson",
                                      "slow", "drop", "http", "trickle", "endless", "ok"};
// Headers the HTTP library adds to a request for its own use.
const std::set<std::string> kPseudoHeaders = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

// Compact text; invalid UTF-8 is replaced instead of throwing, so a reply with bad bytes still
// goes out.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again and cannot loop forever.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// -1 marks a non-hex character, which formDecode uses to leave a broken escape as typed.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a space and "%XY" a byte; a broken escape stays as it is.
std::string formDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Requires two hex digits after '%': "a%2Bb+c" becomes "a+b c", while a trailing "%4"
            // or "%zz" stays literal.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on '&' and keeps order and duplicates, skipping empty parts ("a=1&&b" gives two fields).
// A part without '=' gets an empty value. Only the first '=' splits, so "k=a=b" gives "a=b".
// Because the loop runs while start <= size, text after the last '&' is read; empty text yields no
// fields.
std::vector<std::pair<std::string, std::string>> parseForm(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            if (eq == std::string::npos) {
                fields.emplace_back(formDecode(part), "");
            } else {
                fields.emplace_back(formDecode(part.substr(0, eq)), formDecode(part.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

// Taken from the raw target instead of the library's parsed parameters, so decoding follows
// formDecode; "/x" without '?' gives "".
std::string queryText(const httplib::Request& req) {
    const size_t mark = req.target.find('?');
    return mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
}

// Only a non-empty POST body that has no Content-Type or is urlencoded counts as a form; for
// example, a JSON body adds no fields.
bool hasFormBody(const httplib::Request& req) {
    if (req.method != "POST" || req.body.empty()) return false;
    const std::string type = req.get_header_value("Content-Type");
    return type.empty() || type.starts_with("application/x-www-form-urlencoded");
}

// The first value of a repeated key wins, the same rule handle applies with emplace.
json toObject(const std::vector<std::pair<std::string, std::string>>& fields) {
    json object = json::object();
    for (const auto& [key, value] : fields) {
        if (!object.contains(key)) object[key] = value;
    }
    return object;
}

// The request path without its leading "/": an endpoint's file name, or "img/..." and "media/...".
std::string nameOf(const std::string& path) { return path.empty() ? path : path.substr(1); }

// "img/poster/1001.png" gives "1001.png"; a name without '/' is returned whole.
std::string lastSegment(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Closes the connection that carries a request, so the client gets no answer at all. The HTTP
// library does not hand out its socket, so find it by the connection's two ports.
void dropConnection(const httplib::Request& req) {
    // Skips stdin, stdout and stderr and the directory's own descriptor, and matches IPv4 sockets
    // only. shutdown ends the exchange but leaves the descriptor to the library that still owns
    // it.
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(fds)) continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        if (local.sin_family != AF_INET || peer.sin_family != AF_INET) continue;
        if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
            shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(fds);
}

// Uses only the text after the last dot, so "a.tar.gz" looks up ".gz" and falls back to
// octet-stream.
std::string contentTypeOf(const std::string& file) {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".m3u8", "application/vnd.apple.mpegurl"},
        {".ts", "video/mp2t"},
        {".mp4", "video/mp4"},
        {".html", "text/html; charset=utf-8"},
        {".json", "application/json"},
    };
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) {
        auto it = types.find(file.substr(dot));
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

// A minimal HTML page whose title and heading are the bare code, e.g. "404".
void htmlStatus(httplib::Response& res, int code) {
    res.status = code;
    const std::string text = std::to_string(code);
    res.set_content("<html><head><title>" + text + "</title></head><body><h1>" + text +
                        "</h1></body></html>",
                    "text/html; charset=utf-8");
}

void jsonReply(httplib::Response& res, int code, const json& body) {
    res.status = code;
    res.set_content(dump(body), "application/json; charset=utf-8");
}

// Absent gives nothing. The whole text must parse, so "3s" throws; a conversion error from stod is
// rethrown as invalid_argument, which the caller turns into a 400.
std::optional<double> numberField(const Catalogue::Params& fields, const std::string& key) {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    try {
        size_t used = 0;
        const double n = std::stod(it->second, &used);
        if (used == it->second.size()) return n;
    } catch (...) {
    }
    throw std::invalid_argument("\"" + key + "\" is not a number");
}

}  // namespace

// Both servers get the same setup. The handler captures its side, so one handle method serves both
// ports.
Server::Server(Catalogue catalogue, Envelope envelope)
    : catalogue_(std::move(catalogue)), envelope_(std::move(envelope)) {
    front_ = std::make_unique<httplib::Server>();
    back_ = std::make_unique<httplib::Server>();
    for (auto [server, side] : {std::pair{front_.get(), Side::Front}, std::pair{back_.get(), Side::Back}}) {
        // Without it, small replies wait for Nagle's delay (about 300 answers a second).
        server->set_tcp_nodelay(true);
        // A port in use must fail instead of being shared.
        server->set_socket_options(&http::HttpFileServer::exclusivePortSocketOptions);
        // Slow answers hold a thread each; leave room for many at once.
        server->new_task_queue = [] { return new httplib::ThreadPool(48); };
        server->set_payload_max_length(8 * 1024 * 1024);
        auto handler = [this, side = side](const httplib::Request& req, httplib::Response& res) {
            handle(side, req, res);
        };
        server->Get(".*", handler);
        server->Post(".*", handler);
        // A request with neither Content-Length nor Transfer-Encoding has no body, but the library
        // reads one of these methods' bodies until the client closes, which a client waiting for
        // its answer never does; so they are answered before it reads.
        server->set_pre_routing_handler([this, side = side](const httplib::Request& req, httplib::Response& res) {
            using Handled = httplib::Server::HandlerResponse;
            // Only these methods need the early answer. Any other method, or one with a length or
            // transfer header, goes through normal routing.
            static const std::set<std::string> kMayCarryBody = {"POST", "PUT", "PATCH", "DELETE", "PRI"};
            if (!kMayCarryBody.contains(req.method) || req.has_header("Content-Length") ||
                req.has_header("Transfer-Encoding")) {
                return Handled::Unhandled;
            }
            if (req.method == "POST") {
                handle(side, req, res);
            } else {
                res.status = 404;  // as for these methods with a body: no route takes them
            }
            return Handled::Handled;
        });
    }
}

Server::~Server() { stop(); }

// Port 0 lets the library choose, and the chosen port is stored; a fixed port is stored, or -1 on
// failure. The back server is not tried when the front one fails. The stored ports are what
// frontBase and backBase print.
bool Server::bind(int frontPort, int backPort, std::string& error) {
    auto bindOne = [&](httplib::Server& server, int port, int& bound, const char* what) {
        bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                          : (server.bind_to_port("127.0.0.1", port) ? port : -1);
        if (bound <= 0) {
            error = std::string("cannot listen on 127.0.0.1 for the ") + what + " server" +
                    (port ? " (port " + std::to_string(port) + ")" : std::string());
            return false;
        }
        return true;
    };
    return bindOne(*front_, frontPort, frontPort_, "front") && bindOne(*back_, backPort, backPort_, "back");
}

void Server::start() {
    // Catalogue texts need the real ports, so bind must come first. Bases are set before the
    // serving threads exist, so no request reads the catalogue while it changes.
    catalogue_.setBases(frontBase(), backBase());
    // Counting ended loops lets the wait below give up when a loop returns at once instead of
    // spinning forever.
    frontThread_ = std::thread([this] {
        front_->listen_after_bind();
        ++loopsEnded_;
    });
    backThread_ = std::thread([this] {
        back_->listen_after_bind();
        ++loopsEnded_;
    });
    // The library ignores a stop that comes before its accept loop runs, and a signal can come
    // right after the first line; so report listening only once both loops run.
    while (!(front_->is_running() && back_->is_running()) && loopsEnded_ == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// stopping_ is set under the lock before notifying, so a pause waiting on its predicate sees it.
// The joinable checks let the destructor call this again after an explicit stop.
void Server::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    front_->stop();
    back_->stop();
    if (frontThread_.joinable()) frontThread_.join();
    if (backThread_.joinable()) backThread_.join();
}

std::string Server::frontBase() const { return "http://127.0.0.1:" + std::to_string(frontPort_) + "/"; }
std::string Server::backBase() const { return "http://127.0.0.1:" + std::to_string(backPort_) + "/"; }

// Control requests are front-only and never recorded or switched.
void Server::handle(Side side, const httplib::Request& req, httplib::Response& res) {
    if (side == Side::Front && req.path.starts_with("/__control/")) {
        handleControl(req, res);
        return;
    }
    record(side, req);

    const std::string name = nameOf(req.path);
    Catalogue::Params fields;
    // Query fields go in first and emplace keeps the first value, so a query key beats the same
    // key in the body.
    for (const auto& [key, value] : parseForm(queryText(req))) fields.emplace(key, value);
    if (hasFormBody(req)) {
        for (const auto& [key, value] : parseForm(req.body)) fields.emplace(key, value);
    }

    // Taken once per request; a switch with a "times" count runs down here.
    const auto failure = takeSwitch(name);
    if (failure) {
        const std::string& mode = failure->mode;
        if (mode == "drop") {
            dropConnection(req);
            return;
        }
        if (mode == "endless") {
            endlessBody(res);
            return;
        }
        if (mode == "trickle") {
            answer(side, name, fields, req, res);
            trickle(res, failure->seconds, static_cast<size_t>(failure->bytes));
            return;
        }
        // After the wait, control falls through to the normal answer below.
        if (mode == "slow") {
            pause(failure->seconds, failure->key);
        } else if (mode == "http") {
            htmlStatus(res, failure->code);
            return;
        } else {
            // Broken bodies come with HTTP 200, so the failure shows only once the client reads
            // the body.
            res.status = 200;
            std::string body;
            if (mode == "status") body = envelope_.failure(failure->status);
            if (mode == "badbase64") body = envelope_.badBase64();
            if (mode == "undecryptable") body = envelope_.undecryptable();
            if (mode == "notjson") body = envelope_.notJson();
            res.set_content(body, "text/html; charset=utf-8");
            return;
        }
    }
    answer(side, name, fields, req, res);
}

void Server::answer(Side side, const std::string& name, const Catalogue::Params& fields,
                    const httplib::Request& req, httplib::Response& res) {
    // The resolver address ("m3u8?o=<Base64 of a media address>&sid=..&v=.."): redirects to the
    // media, as the real endpoint may; the media must be on this machine's loopback. A playlist's
    // relative lines then belong to the address the redirect led to, not to this one.
    if (side == Side::Back && name == "m3u8") {
        auto it = fields.find("o");
        std::string o = it == fields.end() ? "" : it->second;
        // The app puts the Base64 text in the query unescaped: a "+" arrives as a space.
        std::replace(o.begin(), o.end(), ' ', '+');
        const auto target = base::Base64::decode(o);
        if (target && target->starts_with("http://127.")) {
            res.set_redirect(*target);
            return;
        }
        htmlStatus(res, 404);
        return;
    }
    const bool report = kReportEndpoints.contains(name);
    std::optional<json> reply;
    {
        std::lock_guard lock(mutex_);
        // The endpoint's own override is the fallback when no slot key applies or it has no entry.
        auto it = overrides_.find(name);
        // A slot's own sources ("t:p") come before the endpoint's.
        if (const auto slot = slotKey(name, fields); !slot.empty() && overrides_.contains(slot)) {
            it = overrides_.find(slot);
        }
        // An override of a name neither side knows makes it a front endpoint (say, another list).
        if (it != overrides_.end() && (report ? side == Side::Back : side == Side::Front)) {
            reply = json{{"status", 200}, {"data", it->second}};
        }
    }
    // Without an override, report names get the fixed back reply and everything else on the front
    // goes to the catalogue; back non-report names stay empty and end in 404.
    if (!reply) {
        if (side == Side::Back && report) {
            reply = json{{"status", 200}, {"data", nullptr}};
        } else if (side == Side::Front) {
            reply = catalogue_.reply(name, fields);
        }
    }
    if (reply) {
        res.status = 200;
        if (name == "inmobi_splash_request.php") {
            // The splash data is the one reply the app reads without decryption.
            res.set_content(dump(*reply), "application/json; charset=utf-8");
        } else {
            res.set_content(envelope_.seal(*reply), "text/html; charset=utf-8");
        }
        return;
    }
    if (side == Side::Front) {
        // Reached only when the catalogue has no reply for the name; filePath limits it to img/
        // and media/.
        if (auto file = catalogue_.filePath(name)) {
            std::ifstream in(*file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            std::string body = bytes.str();
            // A master playlist names its variants by absolute address, so text files may point
            // back at this server the way the JSON files do.
            if (file->ends_with(".m3u8") || file->ends_with(".html")) {
                replaceAll(body, "{front}", frontBase());
                replaceAll(body, "{back}", backBase());
            }
            res.status = 200;
            res.set_content(body, contentTypeOf(*file));
            return;
        }
    }
    htmlStatus(res, 404);
}

// t=splash, p=1 gives "adv_config_v3.php#splash:1", the same key handleControl builds from path
// plus "#" plus slot.
std::string Server::slotKey(const std::string& name, const Catalogue::Params& fields) {
    if (name != "adv_config_v3.php") return "";
    const auto t = fields.find("t");
    const auto p = fields.find("p");
    if (t == fields.end() || p == fields.end()) return "";
    return name + "#" + t->second + ":" + p->second;
}

void Server::handleControl(const httplib::Request& req, httplib::Response& res) {
    // "/__control/reset" gives "reset".
    const std::string action = req.path.substr(std::string("/__control/").size());
    // The log is the only GET action; every other action needs POST.
    if (action == "requests" && req.method == "GET") {
        std::lock_guard lock(mutex_);
        jsonReply(res, 200, requests_);
        return;
    }
    if (req.method != "POST") {
        jsonReply(res, 404, {{"error", "unknown control endpoint"}});
        return;
    }
    if (action == "reset") {
        std::lock_guard lock(mutex_);
        switches_.clear();
        overrides_.clear();
        requests_ = json::array();
        jsonReply(res, 200, {{"ok", true}});
        return;
    }
    if (action == "catalogue") {
        // Parsing without exceptions gives a discarded value for bad text, which is not an object
        // and so gets 400.
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string() ||
            body["path"].get<std::string>().empty() || !body.contains("data")) {
            jsonReply(res, 400, {{"error", "expected {\"path\": name, \"data\": value}"}});
            return;
        }
        std::string path = body["path"].get<std::string>();
        // Stripped so the key matches nameOf, which drops the leading '/' from request paths.
        if (path.starts_with("/")) path.erase(0, 1);
        if (body.contains("slot")) {
            if (!body["slot"].is_string() || body["slot"].get<std::string>().find(':') == std::string::npos) {
                jsonReply(res, 400, {{"error", "expected \"slot\": \"type:position\""}});
                return;
            }
            path += "#" + body["slot"].get<std::string>();
        }
        std::lock_guard lock(mutex_);
        overrides_[path] = body["data"];
        jsonReply(res, 200, {{"ok", true}});
        return;
    }
    if (action == "fail") {
        Catalogue::Params fields;
        // Here the last value wins because of assignment, unlike handle's emplace.
        for (const auto& [key, value] : parseForm(queryText(req))) fields[key] = value;
        if (hasFormBody(req)) {
            for (const auto& [key, value] : parseForm(req.body)) fields[key] = value;
        }
        std::string path = fields["path"];
        if (path.starts_with("/")) path.erase(0, 1);
        Switch entry;
        entry.mode = fields["mode"];
        if (path.empty() || !kModes.contains(entry.mode)) {
            jsonReply(res, 400, {{"error", "expected a \"path\" and a known \"mode\""}});
            return;
        }
        try {
            if (auto n = numberField(fields, "status")) entry.status = static_cast<int>(*n);
            if (auto n = numberField(fields, "seconds")) entry.seconds = *n;
            if (auto n = numberField(fields, "code")) entry.code = static_cast<int>(*n);
            if (auto n = numberField(fields, "times")) entry.remaining = static_cast<int>(*n);
            // Clamped to 0..1e9 before the int conversion so huge numbers stay in range; 0 then
            // fails the check below.
            if (auto n = numberField(fields, "bytes")) entry.bytes = static_cast<int>(std::clamp(*n, 0.0, 1e9));
        } catch (const std::invalid_argument& e) {
            jsonReply(res, 400, {{"error", e.what()}});
            return;
        }
        // The defaults (code 404, seconds 3, bytes 1) pass. Without "times", remaining stays -1
        // and the switch never runs out.
        if (entry.code < 100 || entry.code > 599 || entry.seconds < 0 || entry.seconds > 600 || entry.bytes < 1 ||
            (fields.contains("times") && entry.remaining < 1)) {
            jsonReply(res, 400, {{"error", "\"code\", \"seconds\", \"bytes\" or \"times\" out of range"}});
            return;
        }
        std::lock_guard lock(mutex_);
        // Bumping cleared_ changes the count that pause snapshotted, so slow answers held under
        // this key end early.
        if (entry.mode == "ok") {
            switches_.erase(path);
            ++cleared_[path];
            stopped_.notify_all();
        } else {
            switches_[path] = entry;
        }
        jsonReply(res, 200, {{"ok", true}});
        return;
    }
    jsonReply(res, 404, {{"error", "unknown control endpoint"}});
}

// Repeated headers are joined with ", ". The library's pseudo headers are skipped.
void Server::record(Side side, const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [key, value] : req.headers) {
        if (kPseudoHeaders.contains(key)) continue;
        if (headers.contains(key)) {
            headers[key] = headers[key].get<std::string>() + ", " + value;
        } else {
            headers[key] = value;
        }
    }
    const auto query = parseForm(queryText(req));
    const auto form = hasFormBody(req) ? parseForm(req.body) : decltype(query){};
    json formOrder = json::array();
    // Keeps order and duplicates, which the "form" object loses because it keeps only the first
    // value per key.
    for (const auto& [key, value] : form) formOrder.push_back({key, value});
    json entry = {{"server", side == Side::Front ? "front" : "back"},
                  {"method", req.method},
                  {"path", req.path},
                  {"target", req.target},
                  {"query", toObject(query)},
                  {"form", toObject(form)},
                  {"formOrder", std::move(formOrder)},
                  {"headers", std::move(headers)}};
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(entry));
}

// Lookup order is exact name, then last segment, then "*": "img/poster/1001.png" checks itself,
// "1001.png", then "*". The matched key goes with the copy so that "ok" on that key can wake its
// pause.
std::optional<Server::Switch> Server::takeSwitch(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = switches_.find(path);
    if (it == switches_.end()) it = switches_.find(lastSegment(path));
    if (it == switches_.end()) it = switches_.find("*");
    if (it == switches_.end()) return std::nullopt;
    Switch taken = it->second;
    taken.key = it->first;
    // remaining -1 is never decremented; with times=2 two requests take the switch and the second
    // erases it.
    if (it->second.remaining > 0 && --it->second.remaining == 0) switches_.erase(it);
    return taken;
}

// Snapshots the clear count, then waits until the timeout, stop, or a changed count. Only a stop
// makes it return false.
bool Server::pause(double seconds, const std::string& key) {
    std::unique_lock lock(mutex_);
    const uint64_t cleared = cleared_[key];
    stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return stopping_ || cleared_[key] != cleared; });
    return !stopping_;
}

// The library asks for data at each offset. Each call waits, then writes at most `bytes`: a
// 10-byte body with bytes=4 goes out as 4, 4, 2, one pause before each. The empty pause key is
// never cleared, because control rejects an empty path, so only stop cuts the waits short, and
// returning false ends the response.
void Server::trickle(httplib::Response& res, double seconds, size_t bytes) {
    // The answer as it would have come, its length announced, a few bytes per pause.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type,
                             [this, body, seconds, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (!pause(seconds, {})) return false;
                                 return sink.write(body->data() + offset, std::min(bytes, body->size() - offset));
                             });
}

void Server::endlessBody(httplib::Response& res) {
    // A reply that never ends, sent as fast as the client reads it; it stops when the client
    // hangs up or the server stops.
    res.status = 200;
    // One 64 KiB block of 'A', shared with every call instead of rebuilt each time.
    auto chunk = std::make_shared<std::string>(64 * 1024, 'A');
    res.set_chunked_content_provider("text/html; charset=utf-8", [this, chunk](size_t, httplib::DataSink& sink) {
        {
            std::lock_guard lock(mutex_);
            // Checked before each chunk, so stop ends the body at the next write.
            if (stopping_) return false;
        }
        return sink.write(chunk->data(), chunk->size());
    });
}
