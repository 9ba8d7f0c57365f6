#pragma once
// The sample backend's content: JSON files of one folder, answered per endpoint.
//
// Folder layout (every text may hold "{front}" and "{back}", replaced by the server's own base
// addresses once both listen):
//   init.json        the start-up data
//   focus.json       focus pictures of the home screen
//   home.json        home sections: [{"title": ..., "ids": [video id, ...]}]
//   channels.json    the channel list
//   videos/*.json    one video each, in the shape of the detail data
//   notices.json     episode notices by episode id, with a "default" entry
//   ads.json         ad sources by "type:position" or by "type"
//   inmobi.json      the splash ad data (answered unencrypted)
//   img/, media/     pictures and small media served as files
// Keys starting with "_" in a video file are the catalogue's own (popularity) and never answered.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class Catalogue {
public:
    using Params = std::map<std::string, std::string>;

    // Loads every file; throws std::runtime_error naming the file that is missing or not JSON.
    explicit Catalogue(const std::string& dir);

    // Replaces "{front}" and "{back}" in every loaded text.
    void setBases(const std::string& front, const std::string& back);

    // The whole reply object {"status": ..., "data": ...} of a content endpoint (file name such as
    // "detail.php"), or nothing when the name is not one the catalogue answers.
    std::optional<nlohmann::ordered_json> reply(const std::string& endpoint, const Params& query) const;

    // The file under img/ or media/ for a request path such as "img/poster/1001.png"; nothing for
    // paths outside those folders, traversal attempts and missing files.
    std::optional<std::string> filePath(const std::string& path) const;

    const std::string& dir() const { return dir_; }

private:
    nlohmann::ordered_json listItem(const nlohmann::ordered_json& video) const;
    nlohmann::ordered_json detail(const std::string& id) const;
    nlohmann::ordered_json homeLists() const;
    nlohmann::ordered_json rankedList(const Params& query) const;
    nlohmann::ordered_json search(const std::string& q) const;
    nlohmann::ordered_json suggestions(const std::string& q) const;
    nlohmann::ordered_json notice(const std::string& subid) const;
    nlohmann::ordered_json adSources(const Params& query) const;
    nlohmann::ordered_json inmobiSplash() const;

    std::string dir_;
    nlohmann::ordered_json init_, focus_, home_, channels_, notices_, ads_, inmobi_;
    std::vector<nlohmann::ordered_json> videos_;  // sorted by id
};
