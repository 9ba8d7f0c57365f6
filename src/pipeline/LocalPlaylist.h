#pragma once
// The local playlist dialect: the fetched media playlist with pending segments commented out.
//
// At preparation every "#EXTINF" line and the line after it become
//     #CUSTOMER<md5>#EXTINF:...
//     #<md5>
// (the line end after the URI line stays), "#EXT-X-ENDLIST" becomes "#CUSTONER END LIST" and every
// "#EXT-X-PLAYLIST-TYPE:VOD" is deleted. A stored segment's two lines turn live again, its URI line
// pointing at the local server; completion restores "#EXT-X-ENDLIST". Nothing else is touched,
// line ends included, so CR LF sources stay CR LF.

#include <functional>
#include <string>
#include <vector>

class LocalPlaylist {
public:
    static constexpr const char* kEntryPattern = "(#EXTINF:[^\\n]+)\\n([^\\n\\r]+)";
    static constexpr const char* kPendingPrefix = "#CUSTOMER";
    static constexpr const char* kDisguisedEndList = "#CUSTONER END LIST";
    static constexpr const char* kEndList = "#EXT-X-ENDLIST";
    static constexpr const char* kPlaylistTypeVod = "#EXT-X-PLAYLIST-TYPE:VOD";

    // One match of kEntryPattern: the "#EXTINF" line (a CR before its LF stays in it) and the URI line.
    struct Entry {
        std::string extinf;
        std::string uri;
    };

    // Every match of kEntryPattern, in order.
    static std::vector<Entry> entries(const std::string& playlist);

    // Steps of preparation. `md5OfUri` gives the md5 of an entry's segment address from its URI line
    // (the caller resolves the line against its base address and hashes the result).
    static std::string prepare(const std::string& playlist, const std::function<std::string(const std::string& uri)>& md5OfUri);

    // A stored segment: every "#CUSTOMER"+md5 deleted, every "#"+md5 replaced by its local address.
    static std::string segmentStored(const std::string& playlist, const std::string& tsUrlMd5,
                                     const std::string& localAddress);

    // Every "#CUSTONER END LIST" back to "#EXT-X-ENDLIST".
    static std::string complete(const std::string& playlist);

    // complete() applied to a playlist file, written back atomically. False (and nothing written)
    // when the file cannot be read.
    static bool completeFile(const std::string& path);
};
