#pragma once
// The user's lists and a few settings, kept as XML property-list files in Documents:
// "SearchHistory.plist", "History.plist", "Favorite.plist" (arrays, newest entry first, each entry
// at most once), and "Wifi3GConfig.plist", "DownloadWhilePlay.plist", "Downloadnums.plist" (arrays
// of exactly one value, rewritten by an insert whose test matches every entry).
//
// Class operations only: every call reads the whole file, changes it in memory and replaces the
// whole file atomically. A failed read gives nothing; a change that could not be written leaves
// the file as it was and answers false, so a caller never shows the user a state that was not
// stored. No lock is taken; all writes come from the main thread.
//
// A file that exists but does not read as an array is never overwritten by a change: it is first
// renamed aside ("History.plist.corrupt-20240501-213000") so the user's list can still be recovered.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class PListHandle {
public:
    // The type argument of the create and clean operations.
    static constexpr int kArrayType = 1;
    static constexpr int kDictionaryType = 2;

    // A test over the entries of an array file, asked in order until it answers true: the entry,
    // its index, and a flag the test may set to end the walk after this entry.
    using Test = std::function<bool(const nlohmann::json& entry, size_t index, bool& stop)>;

    static std::string plistPath(const std::string& file);
    static bool plistFileExist(const std::string& file);

    // When the file is missing: an empty array (type 1) or dictionary (type 2).
    static void createPListFile(const std::string& file, int type);
    // When the file is missing: an array holding the value (type 1), or the value itself when it
    // is a dictionary (type 2).
    static void createPListFileWithData(const std::string& file, int type, const nlohmann::json& value);

    // The file's array, its first `limit` entries when limit is not negative; an empty array when
    // the file is missing, a null value when it does not read as an array.
    static nlohmann::json getAllValues(const std::string& file, int64_t limit);
    // The first entry that passes, or a null value.
    static nlohmann::json getValueByBlock(const std::string& file, const Test& test);

    // The changes below answer whether the file holds the change now: false when it could not be
    // written (or an unreadable file could not be kept aside), the file then as it was.

    // Puts the value first, after removing the first entry equal to it.
    static bool addObjectToArray(const std::string& file, const nlohmann::json& value);
    // Puts the value first, after removing the first entry that passes the test.
    static bool addObjectToArray(const std::string& file, const nlohmann::json& value, const Test& test);

    // Removes the entry at the index; an index outside the array, or a missing file, changes
    // nothing (true: there is no such entry to keep); an unreadable file is left alone (false).
    static bool removeValueForIndex(const std::string& file, int64_t index);
    // Removes the first entry that passes and writes the array back (made when missing).
    static bool removeValueWithBlock(const std::string& file, const Test& test);

    // When the file exists: replaced by an empty array (type 1) or dictionary (type 2). A missing
    // file is already empty (true); an unknown type changes nothing (false).
    static bool cleanPlist(const std::string& file, int type);

private:
    static nlohmann::json readArray(const std::string& path);
    // The array to change: the file's, or an empty one after moving an unreadable file aside;
    // nothing when that file could not be moved, so the change is dropped rather than the file.
    static std::optional<nlohmann::json> arrayForChange(const std::string& path);
    static bool keepAside(const std::string& path);
    static bool write(const std::string& path, const nlohmann::json& value);
    // Index of the first entry that passes, or the array's size when none does.
    static size_t find(const nlohmann::json& array, const Test& test);
};
