#include "pipeline/LocalPlaylist.h"

#include <memory>

#include <unicode/regex.h>
#include <unicode/utext.h>

#include "platform/base/Files.h"
#include "platform/base/Text.h"

namespace {

struct Match {
    size_t start = 0;
    size_t end = 0;
    std::string extinf;
    std::string uri;
};

// Every match of the entry pattern with byte offsets into the UTF-8 text. The matcher reads the
// text in place, so the bytes between matches are copied through untouched.
std::vector<Match> findEntries(const std::string& text) {
    std::vector<Match> matches;
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode compileStatus = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(LocalPlaylist::kEntryPattern), 0, compileStatus));
        return U_SUCCESS(compileStatus) ? std::move(compiled) : nullptr;
    }();
    if (!pattern) return matches;

    UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return matches;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_SUCCESS(status) && matcher) {
        matcher->reset(input);
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int64_t start = matcher->start64(status);
            const int64_t end = matcher->end64(status);
            const int64_t start1 = matcher->start64(1, status);
            const int64_t end1 = matcher->end64(1, status);
            const int64_t start2 = matcher->start64(2, status);
            const int64_t end2 = matcher->end64(2, status);
            if (U_FAILURE(status)) break;
            Match match;
            match.start = static_cast<size_t>(start);
            match.end = static_cast<size_t>(end);
            match.extinf = text.substr(static_cast<size_t>(start1), static_cast<size_t>(end1 - start1));
            match.uri = text.substr(static_cast<size_t>(start2), static_cast<size_t>(end2 - start2));
            matches.push_back(std::move(match));
        }
    }
    matcher.reset();
    utext_close(input);
    return matches;
}

}  // namespace

std::vector<LocalPlaylist::Entry> LocalPlaylist::entries(const std::string& playlist) {
    std::vector<Entry> out;
    for (auto& match : findEntries(playlist)) out.push_back({std::move(match.extinf), std::move(match.uri)});
    return out;
}

std::string LocalPlaylist::prepare(const std::string& playlist,
                                   const std::function<std::string(const std::string& uri)>& md5OfUri) {
    std::string out;
    out.reserve(playlist.size() + playlist.size() / 2);
    size_t last = 0;
    for (const Match& match : findEntries(playlist)) {
        out.append(playlist, last, match.start - last);
        const std::string md5 = md5OfUri(match.uri);
        out += kPendingPrefix;
        out += md5;
        out += match.extinf;
        out += "\n#";
        out += md5;
        last = match.end;
    }
    out.append(playlist, last, std::string::npos);
    out = base::Text::replaceAll(std::move(out), kEndList, kDisguisedEndList);
    return base::Text::replaceAll(std::move(out), kPlaylistTypeVod, "");
}

std::string LocalPlaylist::segmentStored(const std::string& playlist, const std::string& tsUrlMd5,
                                         const std::string& localAddress) {
    if (tsUrlMd5.empty()) return playlist;
    std::string out = base::Text::replaceAll(playlist, kPendingPrefix + tsUrlMd5, "");
    return base::Text::replaceAll(std::move(out), "#" + tsUrlMd5, localAddress);
}

std::string LocalPlaylist::complete(const std::string& playlist) {
    return base::Text::replaceAll(playlist, kDisguisedEndList, kEndList);
}

bool LocalPlaylist::completeFile(const std::string& path) {
    const auto text = base::Files::readText(path);
    if (!text) return false;
    return base::Files::writeAtomically(path, complete(*text));
}
