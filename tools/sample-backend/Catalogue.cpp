/*
 * Serves a sample backend's API replies from JSON files in one directory. The constructor loads
 * seven fixed files, throwing if any is missing or unparseable, plus every .json file under
 * videos/, sorted by id text. setBases then fills the {front} and {back} placeholders in all of
 * them, so it has to run before replies are served. reply maps an endpoint name to a builder and
 * wraps its data as status 200, gives 404 for an unknown detail id, and gives nothing for an
 * unknown endpoint. Keys starting with "_" never leave the catalogue, although rankedList sorts by
 * "_hot".
 */
#include "Catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base/Base64.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

json readJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    try {
        return json::parse(text.str());
    } catch (const json::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not expanded again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Walks arrays and objects recursively but rewrites only string values; object keys stay as they
// are.
void expand(json& value, const std::string& front, const std::string& back) {
    if (value.is_string()) {
        auto text = value.get<std::string>();
        replaceAll(text, "{front}", front);
        replaceAll(text, "{back}", back);
        value = text;
    } else if (value.is_structured()) {
        for (auto& item : value) expand(item, front, back);
    }
}

// Numbers come out as their JSON text, e.g. 7 gives "7". Booleans, null, arrays and objects give
// an empty string.
std::string textOf(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return {};
}

// A string such as "8.5" gives 8.5, and stod also takes a leading number such as "12abc" as 12.
// Anything unparseable gives 0.
double numberOf(const json& value) {
    if (value.is_number()) return value.get<double>();
    try {
        return std::stod(textOf(value));
    } catch (...) {
        return 0;
    }
}

// The whole value must be a number: "20" gives 20, while "20x" or an empty value gives the
// fallback.
long long integerParam(const Catalogue::Params& query, const std::string& key, long long fallback) {
    auto it = query.find(key);
    if (it == query.end()) return fallback;
    try {
        size_t used = 0;
        long long n = std::stoll(it->second, &used);
        return used == it->second.size() ? n : fallback;
    } catch (...) {
        return fallback;
    }
}

std::string param(const Catalogue::Params& query, const std::string& key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

// A string of only whitespace gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

json ok(json data) { return json{{"status", 200}, {"data", std::move(data)}}; }

// The keys of a detail reply that belong to its sources, not to the video itself.
const char* const kSiteKeys[] = {"sites", "sitetotitle", "siteskip", "sitejs", "siteua", "submovies",
                                 "comment_force_info"};

}  // namespace

Catalogue::Catalogue(const std::string& dir) : dir_(dir) {
    const fs::path root(dir);
    init_ = readJson(root / "init.json");
    focus_ = readJson(root / "focus.json");
    home_ = readJson(root / "home.json");
    channels_ = readJson(root / "channels.json");
    notices_ = readJson(root / "notices.json");
    ads_ = readJson(root / "ads.json");
    inmobi_ = readJson(root / "inmobi.json");
    // The videos folder is optional; without it the catalogue has no videos.
    if (fs::is_directory(root / "videos")) {
        for (const auto& entry : fs::directory_iterator(root / "videos")) {
            if (entry.path().extension() != ".json") continue;
            auto video = readJson(entry.path());
            if (!video.is_object() || !video.contains("id")) {
                throw std::runtime_error(entry.path().string() + ": a video needs an \"id\"");
            }
            videos_.push_back(std::move(video));
        }
    }
    // Ids are compared as text, so "10" comes before "9". Search, suggestions and home lists all
    // follow this order.
    std::sort(videos_.begin(), videos_.end(), [](const json& a, const json& b) {
        return textOf(a["id"]) < textOf(b["id"]);
    });
}

void Catalogue::setBases(const std::string& front, const std::string& back) {
    for (json* value : {&init_, &focus_, &home_, &channels_, &notices_, &ads_, &inmobi_}) {
        expand(*value, front, back);
    }
    for (auto& video : videos_) expand(video, front, back);
}

std::optional<json> Catalogue::reply(const std::string& endpoint, const Params& query) const {
    if (endpoint == "init.php") return ok(init_);
    if (endpoint == "index_focus.php") return ok(focus_);
    if (endpoint == "index_lists.php") return ok(homeLists());
    if (endpoint == "channel.php") return ok(channels_);
    if (endpoint == "list.php") return ok(rankedList(query));
    if (endpoint == "search.php") return ok(search(param(query, "q")));
    if (endpoint == "ac.php") return ok(suggestions(param(query, "q")));
    if (endpoint == "vnotice.php") return ok(notice(param(query, "subid")));
    if (endpoint == "adv_config_v3.php") return ok(adSources(query));
    if (endpoint == "inmobi_splash_request.php") return ok(inmobiSplash());
    if (endpoint == "detail.php") {
        auto data = detail(param(query, "id"));
        if (data.is_null()) {
            return json{{"status", 404}, {"data", {{"message", "影片不存在或已下线"}}}};
        }
        return ok(std::move(data));
    }
    return std::nullopt;
}

std::optional<std::string> Catalogue::filePath(const std::string& path) const {
    const fs::path relative(path);
    auto it = relative.begin();
    // The first path part must be img or media, so "img/a.png" passes and "data/x" gives nothing.
    if (it == relative.end() || (*it != "img" && *it != "media")) return std::nullopt;
    for (const auto& part : relative) {
        // Rejects "." and ".." parts and empty ones, such as the last part of a path ending in a
        // slash.
        if (part == ".." || part == "." || part.empty()) return std::nullopt;
    }
    // The root is canonicalised in the same way as the file, so symbolic links on either side
    // compare in one form.
    const fs::path root = fs::weakly_canonical(fs::path(dir_));
    const fs::path file = fs::weakly_canonical(root / relative);
    // A link inside the catalogue must not lead out of it.
    const auto rel = file.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::error_code error;
    // The error_code overload keeps a missing file from throwing; directories and missing files
    // both give nothing.
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file.string();
}

// List entries leave out source keys, which only detail replies carry, and all "_" keys.
json Catalogue::listItem(const json& video) const {
    json item = json::object();
    for (const auto& [key, value] : video.items()) {
        if (key.starts_with("_")) continue;
        if (std::find(std::begin(kSiteKeys), std::end(kSiteKeys), key) != std::end(kSiteKeys)) continue;
        item[key] = value;
    }
    return item;
}

json Catalogue::detail(const std::string& id) const {
    for (const auto& video : videos_) {
        if (textOf(video["id"]) != id) continue;
        json data = json::object();
        for (const auto& [key, value] : video.items()) {
            if (!key.starts_with("_")) data[key] = value;
        }
        return data;
    }
    return nullptr;
}

json Catalogue::homeLists() const {
    json sections = json::array();
    for (const auto& section : home_) {
        json items = json::array();
        // Ids keep the home file's order. An id with no video is dropped, and each video sharing
        // an id is added.
        for (const auto& id : section.value("ids", json::array())) {
            for (const auto& video : videos_) {
                if (textOf(video["id"]) == textOf(id)) {
                    items.push_back({{"id", video["id"]}, {"img", video.value("poster", "")},
                                     {"title", video.value("title", "")}});
                }
            }
        }
        sections.push_back({{"title", section.value("title", "")}, {"data", std::move(items)}});
    }
    return sections;
}

json Catalogue::rankedList(const Params& query) const {
    const std::string channel = param(query, "channel");
    std::vector<const json*> chosen;
    for (const auto& video : videos_) {
        const std::string type = textOf(video.value("type", json()));
        // The series channel lists series of either kind.
        if (channel == "all" || type == channel || (channel == "tv" && type == "teleplay")) chosen.push_back(&video);
    }
    const std::string order = param(query, "order");
    // Newest first by numeric id; ids that are not numbers count as 0.
    auto byId = [](const json* a, const json* b) { return numberOf((*a)["id"]) > numberOf((*b)["id"]); };
    auto byKey = [&](const char* key) {
        return [key, byId](const json* a, const json* b) {
            const double x = numberOf(a->value(key, json(0))), y = numberOf(b->value(key, json(0)));
            // Ties fall back to id, so two videos rated 8 with ids 3 and 5 come out as 5 then 3.
            return x != y ? x > y : byId(a, b);
        };
    };
    if (order == "id") {
        std::stable_sort(chosen.begin(), chosen.end(), byId);
    } else if (order == "rating") {
        std::stable_sort(chosen.begin(), chosen.end(), byKey("rating"));
    } else {
        // Any other order value, including none, sorts by "_hot"; videos without it count as 0.
        std::stable_sort(chosen.begin(), chosen.end(), byKey("_hot"));
    }
    // A negative offset becomes 0 and limit stays within 0 to 100, defaulting to 20. So offset=40
    // with limit=500 returns items 40 to 139.
    const long long offset = std::max(0LL, integerParam(query, "offset", 0));
    const long long limit = std::clamp(integerParam(query, "limit", 20), 0LL, 100LL);
    json page = json::array();
    for (long long i = offset; i < static_cast<long long>(chosen.size()) && i < offset + limit; ++i) {
        page.push_back(listItem(*chosen[i]));
    }
    return page;
}

json Catalogue::search(const std::string& q) const {
    const std::string term = trimmed(q);
    json found = json::array();
    if (term.empty()) return found;
    for (const auto& video : videos_) {
        // A video is added once even when several fields match. The match is a case-sensitive byte
        // search.
        for (const char* key : {"title", "alias_title", "actor", "director"}) {
            if (textOf(video.value(key, json())).find(term) != std::string::npos) {
                found.push_back(listItem(video));
                break;
            }
        }
    }
    return found;
}

json Catalogue::suggestions(const std::string& q) const {
    const std::string term = trimmed(q);
    json terms = json::array();
    if (term.empty()) return terms;
    for (const auto& video : videos_) {
        const std::string title = textOf(video.value("title", json()));
        if (title.find(term) != std::string::npos) terms.push_back(title);
        // Stops at ten titles; the same title can appear more than once.
        if (terms.size() == 10) break;
    }
    return terms;
}

json Catalogue::notice(const std::string& subid) const {
    // A notice for this subid, else the "default" entry, else null.
    if (notices_.contains(subid)) return notices_[subid];
    return notices_.value("default", json(nullptr));
}

json Catalogue::adSources(const Params& query) const {
    const std::string type = param(query, "t");
    // The slot "t:p" is tried first, then t alone. For t=splash and p=ios that is "splash:ios",
    // then "splash", and otherwise an empty array.
    const std::string slot = type + ":" + param(query, "p");
    if (ads_.contains(slot)) return ads_[slot];
    if (ads_.contains(type)) return ads_[type];
    return json::array();
}

json Catalogue::inmobiSplash() const {
    // The ad content travels as Base64 text of its JSON, so it is encoded after the bases are in.
    json ads = inmobi_;
    for (auto& ad : ads) {
        if (ad.is_object() && ad.contains("pubContent") && ad["pubContent"].is_object()) {
            ad["pubContent"] = base::Base64::encode(ad["pubContent"].dump());
        }
    }
    return ads;
}
