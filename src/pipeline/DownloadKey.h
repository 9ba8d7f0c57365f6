#pragma once
// DownloadKey: the key of one cached episode. SegmentHash: the md5 of one segment's address.
//
// Both are 32 hexadecimal digits in the database and on disk, but they are different things: a
// segment row is found by its hash, everything else of an episode by its key. As two types, one
// cannot be passed where the other is meant. A key is computed in one place, from an episode's
// site, video id and number named field by field, so their order cannot be mixed up either.

#include <string>

class VideoCached;

// The three values that name an episode.
struct EpisodeId {
    std::string site;
    std::string videoid;
    std::string number;
};

class DownloadKey {
public:
    // The md5 of video id, site and number (the backend's and the stored rows' key).
    static DownloadKey of(const EpisodeId& episode);
    // Of the record's site, videoid and number (a missing one counts as the empty text).
    static DownloadKey of(const VideoCached& video);
    // A key computed before: a row's m3u8UrlMd5, the manager's map, a caller of a designed operation.
    static DownloadKey stored(std::string text) { return DownloadKey(std::move(text)); }

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    bool operator==(const DownloadKey& other) const = default;

private:
    explicit DownloadKey(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

class SegmentHash {
public:
    // The md5 of the segment's absolute address, which names its row and its file.
    static SegmentHash ofAddress(const std::string& tsUrl);
    static SegmentHash stored(std::string text) { return SegmentHash(std::move(text)); }

    const std::string& text() const { return text_; }
    bool operator==(const SegmentHash& other) const = default;

private:
    explicit SegmentHash(std::string text) : text_(std::move(text)) {}
    std::string text_;
};
