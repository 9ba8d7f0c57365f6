#pragma once
// LocalPlaylist: the local playlist of one cached HLS episode, the one model of its dialect.
//
//   fromSource(text, md5OfUri, tagAddress)
//                               the fetched media playlist rewritten with every segment pending
//   fromLocal(text), readFile   a local playlist read back (the downloader's resume, the player)
//   markStored, complete        a segment stored; the episode complete
//   render, writeFile           the text, byte for byte as the dialect's text edits give it
//   entries, totalDuration, firstPendingEntry, playableDuration
//                               what the player needs to know of the episode's length
//   sourceEntries, hasEntry, chooseVariant, audioApart, tagFiles, attribute, entrySeconds
//                               the reading rules of fetched playlists
//
// Entries are read as HLS reads them: an "#EXTINF" line's address is the next line that is neither
// blank nor begins with "#"; blank lines, comments and tags (a byte range) may stand between.
//
// The dialect: every "#EXTINF" line and its address line become
//     #CUSTOMER<md5>#EXTINF:...
//     (the lines between, unchanged)
//     #<md5>
// (the line end after the URI line stays). Where they stand as their own tag lines,
// "#EXT-X-ENDLIST" becomes "#CUSTONER END LIST" and "#EXT-X-PLAYLIST-TYPE:VOD" goes (its line stays,
// empty); inside another line neither is touched, so no text is joined into a new tag. A stored
// segment's lines turn live again, its URI line pointing at the local server; completion
// restores "#EXT-X-ENDLIST". An "#EXTINF" line with no address before the next one or the end (a
// hole) gets a "#<md5>" line of its own right after it, so it stays pending.
//
// A key (METHOD other than NONE) or init map names a file of its own: its URI attribute is
// rewritten at once to the local address of that file (md5 of its address + ".ts", as a segment).
// It can point there from the start because an entry that needs it stays commented out until its
// own segment and every file in force at its address line are stored: each key in force there (a
// key stays in force until the next one of its KEYFORMAT, or one of METHOD=NONE), the map in force
// there and each key in force at that map's tag. So no live entry ever names a file that is not
// there, and the text alone says which entries are live. Keys and maps are never commented out: a
// live entry after them must not lose its key.
//
// Only markers the rewrite wrote are markers: a pending "#CUSTOMER"+md5 tag line and the first
// line after it that is exactly "#"+that md5, before its address would come; the disguised end tag
// on a line of its own. A source line that would read as one of them gets a space after its "#"
// (it is a comment either way). Nothing else is touched, line ends included, so CR LF sources
// stay CR LF.
//
// The text is held cut at every marker, so storing a segment costs the same at segment 10 as at
// segment 3,000, and every reading here runs in time linear in the text's length: a playlist comes
// from a site the app does not control.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class LocalPlaylist {
public:
    static constexpr const char* kPendingPrefix = "#CUSTOMER";
    static constexpr const char* kDisguisedEndList = "#CUSTONER END LIST";
    static constexpr const char* kEndList = "#EXT-X-ENDLIST";
    static constexpr const char* kPlaylistTypeVod = "#EXT-X-PLAYLIST-TYPE:VOD";
    static constexpr const char* kKeyTag = "#EXT-X-KEY:";
    static constexpr const char* kMapTag = "#EXT-X-MAP:";

    // --- reading fetched playlists ---

    // One entry of a playlist text: the "#EXTINF" line from its "#EXTINF:" on (a CR before its LF
    // stays in it) and its address line up to its CR or LF. A hole, an "#EXTINF" line with no
    // address line before the next "#EXTINF" or the end, has an empty `uri`.
    struct Entry {
        std::string extinf;
        std::string uri;
        // Where the address line begins (a hole: where its tag's line ends).
        size_t uriAt = 0;
    };
    static std::vector<Entry> sourceEntries(std::string_view text);
    // At least one entry that is no hole.
    static bool hasEntry(std::string_view text);

    struct VariantChoice {
        // The text has at least one "#EXT-X-STREAM-INF" line with its URI line (the next line that
        // is neither blank nor begins with "#", before the next "#EXT-X-STREAM-INF").
        bool isMaster = false;
        // The URI line of the variant of highest BANDWIDTH (the first of equals; 0 is never chosen).
        std::optional<std::string> uri;
        // That variant's AUDIO group.
        std::optional<std::string> audioGroup;
    };
    // LF or CR LF line ends; BANDWIDTH may stand anywhere among the attributes.
    static VariantChoice chooseVariant(std::string_view text);
    // The master's "#EXT-X-MEDIA" renditions of TYPE=AUDIO in the group exist and each names a URI
    // of its own: the variant's stream carries no sound.
    static bool audioApart(std::string_view master, std::string_view group);

    // A key whose METHOD is other than NONE, or an init map: a file the segments after it need.
    struct TagFile {
        bool isKey = false;
        // Its URI attribute; none when it has none.
        std::optional<std::string> uri;
        // Where its line begins.
        size_t at = 0;
    };
    // Every such tag of a media playlist, in order.
    static std::vector<TagFile> tagFiles(std::string_view text);
    // One attribute of an attribute list ("A=1,URI=\"x\""), a quoted string without its quotes;
    // none when the list does not have it or is broken before it.
    static std::optional<std::string> attribute(std::string_view attributes, std::string_view name);

    // The whole seconds right after "#EXTINF:" (beyond 64 bits: the largest); none without digits.
    static std::optional<long long> entrySeconds(std::string_view extinf);
    // The entry's duration in seconds, fraction included; 0 when it reads as no positive number.
    static double entryDuration(std::string_view extinf);

    // --- the local playlist ---

    LocalPlaylist() = default;
    // The fetched playlist rewritten; `md5OfUri` gives the md5 of an entry's segment address from
    // its URI line (the caller resolves the line against its base address and hashes the result;
    // a line that is no address is still rewritten, and a hole's is asked for with an empty line).
    // `tagAddress` gives the local address that takes the place of a key's or map's URI; none (or
    // no function) leaves the tag as it stands.
    using TagAddress = std::function<std::optional<std::string>(const std::string& uri)>;
    static LocalPlaylist fromSource(std::string_view source,
                                    const std::function<std::string(const std::string& uri)>& md5OfUri,
                                    const TagAddress& tagAddress = {});
    static LocalPlaylist fromLocal(std::string text);
    // None when the file cannot be read.
    static std::optional<LocalPlaylist> readFile(const std::string& path);

    // The segment's lines turn live, its URI line `localAddress`. False when nothing changed (no
    // such segment, or stored already).
    bool markStored(const std::string& md5, const std::string& localAddress);
    bool isStored(const std::string& md5) const;
    // "#CUSTONER END LIST" back to "#EXT-X-ENDLIST". False when it was complete already.
    bool complete();
    bool isComplete() const { return complete_; }
    // A key or map names a file that is no local copy (a playlist written before keys and maps
    // were stored): such a copy never plays whole.
    bool namesForeignFiles() const { return foreign_; }

    std::string render() const;
    // Replaced whole through a temporary file and a rename, without a sync to the disk.
    bool writeFile(const std::string& path) const;
    // Size of the text as it was read or last written; a measure for how often to write it.
    size_t sizeHint() const { return text_.size(); }

    // One "#EXTINF" entry of the local playlist, in order.
    struct LocalEntry {
        double duration = 0;
        // The segment is still commented out.
        bool pending = false;
        // The md5 of a pending entry's segment; empty for a live one.
        std::string md5;
    };
    std::vector<LocalEntry> entries() const;
    // Every entry's duration, pending ones included.
    double totalDuration() const;
    // The first entry whose segment is pending; none when every entry is live.
    std::optional<size_t> firstPendingEntry() const;
    // The durations of the entries before the first pending one: how much plays without a gap.
    double playableDuration() const;

    // complete() applied to a playlist file, written back atomically. False (and nothing written)
    // when the file cannot be read or written.
    static bool completeFile(const std::string& path);

private:
    enum class Kind { Literal, Pending, Uri, End };
    // A pending entry's markers and the files it waits for: its segment and what is in force at
    // its address line, the context (the last key or map tag before it; -1: none).
    struct Piece {
        Kind kind;
        size_t begin;
        size_t length;
        int slot;
        int context = -1;
    };
    struct EntryAt {
        double duration;
        int slot;  // the pending segment's slot, -1 for a live entry
        int context = -1;
    };
    // A key or map tag: the slot of its file (-1: needs none here) and a key's KEYFORMAT.
    struct TagAt {
        enum Kind { Key, KeyNone, Map } kind;
        int slot = -1;
        int format = -1;
    };

    void index();
    // For each tag: every file in force after it is stored.
    std::vector<char> contextsReady() const;
    bool live(int slot, int context, const std::vector<char>& ready) const {
        return stored_[slot] && (context < 0 || ready[context]);
    }

    std::string text_;
    std::vector<Piece> pieces_;
    std::vector<EntryAt> entries_;
    std::vector<TagAt> tags_;
    int formats_ = 0;
    std::unordered_map<std::string, int> slots_;
    std::vector<std::string> md5s_;
    std::vector<bool> stored_;
    std::vector<std::string> local_;
    bool complete_ = false;
    bool foreign_ = false;
};
