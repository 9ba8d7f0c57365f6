/*
 * Computes episode keys and segment hashes as md5 digests. Both overloads of DownloadKey::of end
 * in the one concatenation, so a record and an EpisodeId with the same three values give the same
 * key.
 */
#include "pipeline/DownloadKey.h"

#include "model/VideoCached.h"
#include "net/NSString_MD5.h"

DownloadKey DownloadKey::of(const EpisodeId& episode) {
    // Video id, site and number, in that order and joined by "_": videoid "v1", site "s", number
    // "2" hash the text "v1_s_2".
    return DownloadKey(MD5Hash(episode.videoid + "_" + episode.site + "_" + episode.number));
}

DownloadKey DownloadKey::of(const VideoCached& video) {
    // A missing field becomes empty text, so a record with no number hashes "videoid_site_".
    return of(EpisodeId{.site = video.site.value_or(""),
                        .videoid = video.videoid.value_or(""),
                        .number = video.number.value_or("")});
}

SegmentHash SegmentHash::ofAddress(const std::string& tsUrl) { return SegmentHash(MD5Hash(tsUrl)); }
