/*
 * Builds every path and local-server address of a cached episode from its site, video id and
 * number, and cleans up its folder. The plain path builders only join text and check nothing. The
 * calls that create, delete or measure (createEpisodePath, removeEpisodeFolder, mp4CompletedSize)
 * first pass each component through isSafePathComponent, and the removals also need the path to
 * lie under root(). Partial files are named by adding a download suffix to the final name, so the
 * cleanup routines find them by their endings alone.
 */
#include "pipeline/DownloadFolder.h"

#include <filesystem>

#include "pipeline/DownloadKey.h"
#include "platform/base/Files.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "platform/http/PartialFile.h"

namespace {

// Appended after ".ts", so a partial segment ends in ".ts.download.ts"; removeSegmentDownloadFiles
// matches on that combined ending.
constexpr const char* kSegmentDownloadSuffix = ".download.ts";

}  // namespace

std::string DownloadFolder::root() { return base::Sandbox::documents() + "/http"; }

std::string DownloadFolder::episodePath(const std::string& site, const std::string& videoid,
                                        const std::string& number) {
    // Joins the levels unchecked, so a caller that writes or deletes must validate the components
    // first.
    return base::Sandbox::documents() + "/" + "http" + "/" + site + "/" + videoid + "/" + number;
}

std::string DownloadFolder::createEpisodePath(const std::string& site, const std::string& videoid,
                                              const std::string& number) {
    // An empty result means refusal; callers must not join file names onto it.
    if (!isSafeEpisode(site, videoid, number)) return std::string();
    const std::string path = episodePath(site, videoid, number);
    // The directory check comes first, so repeated calls for the same episode just return the
    // path.
    if (!base::Files::isDirectory(path)) base::Files::createDirectories(path);
    return path;
}

bool DownloadFolder::isSafePathComponent(const std::string& component) {
    if (component.empty() || component == ".") return false;
    // Any "..", even inside a name such as "a..b", is refused, not only the exact ".." component.
    if (component.find("..") != std::string::npos) return false;
    // Control characters (a line feed would split the local playlist's lines) are refused too,
    // the C1 ones (U+0080 to U+009F, UTF-8 C2 80 to C2 9F; U+0085 ends a line for some readers)
    // included. Other text outside ASCII is a fine name.
    for (size_t i = 0; i < component.size(); ++i) {
        const auto c = static_cast<unsigned char>(component[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
        // Example: bytes C2 85 are refused, while "é" (C3 A9) passes; a C2 as the very last byte
        // has no next byte to test and is accepted.
        if (c == 0xc2 && i + 1 < component.size()) {
            const auto next = static_cast<unsigned char>(component[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return false;
        }
    }
    return true;
}

bool DownloadFolder::isSafeEpisode(const std::string& site, const std::string& videoid, const std::string& number) {
    return isSafePathComponent(site) && isSafePathComponent(videoid) && isSafePathComponent(number);
}

std::string DownloadFolder::segmentFileName(const std::string& tsUrlMd5) { return tsUrlMd5 + ".ts"; }

std::string DownloadFolder::segmentDownloadFilePath(const std::string& folder, const std::string& tsUrlMd5) {
    return folder + "/" + segmentFileName(tsUrlMd5) + kSegmentDownloadSuffix;
}

std::string DownloadFolder::mp4FilePath(const std::string& folder, const std::string& m3u8Md5) {
    return folder + "/" + m3u8Md5 + ".mp4";
}

std::string DownloadFolder::mp4DownloadFilePath(const std::string& folder, const std::string& m3u8Md5) {
    return mp4FilePath(folder, m3u8Md5) + ".download.mp4";
}

int64_t DownloadFolder::mp4CompletedSize(const std::string& site, const std::string& videoId,
                                         const std::string& number, bool completed) {
    if (!isSafeEpisode(site, videoId, number)) return 0;
    const std::string folder = episodePath(site, videoId, number);
    // The mp4 is named by the episode's key from DownloadKey::of, so this finds the file the
    // downloader named with the same key.
    const std::string key = DownloadKey::of(EpisodeId{.site = site, .videoid = videoId, .number = number}).text();
    const std::string path = completed ? mp4FilePath(folder, key) : mp4DownloadFilePath(folder, key);
    const int64_t size = base::Files::size(path);
    // A size of zero or below is reported as 0.
    return size > 0 ? size : 0;
}

std::string DownloadFolder::localAddress(const std::string& site, const std::string& videoid,
                                         const std::string& number, const std::string& file) {
    // Each level percent-encoded, as the local server decodes it: a "#", "?", "%" or space in a
    // name from the backend stays part of the path.
    using base::Text;
    return std::string(kLocalServerBase) + "/" + Text::percentEncode(site) + "/" + Text::percentEncode(videoid) + "/" +
           Text::percentEncode(number) + "/" + Text::percentEncode(file);
}

std::string DownloadFolder::localSegmentAddress(const std::string& site, const std::string& videoid,
                                                const std::string& number, const std::string& tsUrlMd5) {
    return localAddress(site, videoid, number, segmentFileName(tsUrlMd5));
}

std::string DownloadFolder::localPlaylistAddress(const std::string& site, const std::string& videoid,
                                                 const std::string& number) {
    return localAddress(site, videoid, number, kPlaylistFileName);
}

bool DownloadFolder::isInsideRoot(const std::string& path) { return base::Files::isInside(path, root()); }

bool DownloadFolder::removeEpisodeFolder(const std::string& site, const std::string& videoid,
                                         const std::string& number) {
    if (!isSafeEpisode(site, videoid, number)) return false;
    const std::string path = episodePath(site, videoid, number);
    // Even with safe components, the assembled path must still lie strictly under the download
    // root before anything is deleted.
    if (!isInsideRoot(path)) return false;
    return base::Files::removeAll(path);
}

void DownloadFolder::removeStaleTemporaryFiles(const std::string& folder) {
    // Folders outside the download root are left untouched.
    if (!isInsideRoot(folder)) return;
    base::Files::removeStaleTemporaryFiles(folder);
    // A partial's record outlives its partial only when a run stopped between the two removals;
    // alone it describes nothing.
    const std::string_view recordSuffix = http::PartialFile::kRecordSuffix;
    std::error_code ec;
    // The error-code overloads make an unreadable folder or a failing step end the loop quietly
    // instead of throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        if (!path.ends_with(recordSuffix)) continue;
        std::error_code partialError;
        const std::string partial = path.substr(0, path.size() - recordSuffix.size());
        // A record is kept when its partial exists or when that cannot be determined; only a
        // record whose partial is known to be absent goes.
        if (std::filesystem::exists(partial, partialError) || partialError) continue;
        std::error_code removeError;
        // Only regular files are removed; a directory that happens to carry the suffix stays.
        if (it->is_regular_file(removeError)) std::filesystem::remove(it->path(), removeError);
    }
}

void DownloadFolder::removeSegmentDownloadFiles(const std::string& folder) {
    if (!isInsideRoot(folder)) return;
    // Example: for md5 "abc" this matches "abc.ts.download.ts" and that name followed by the
    // record suffix.
    const std::string partialSuffix = std::string(".ts") + kSegmentDownloadSuffix;
    const std::string recordSuffix = partialSuffix + http::PartialFile::kRecordSuffix;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Requiring the full two-part ending leaves finished "<md5>.ts" segments and mp4 partials
        // in place.
        if (!name.ends_with(partialSuffix) && !name.ends_with(recordSuffix)) continue;
        std::error_code removeError;
        if (it->is_regular_file(removeError)) std::filesystem::remove(it->path(), removeError);
    }
}
