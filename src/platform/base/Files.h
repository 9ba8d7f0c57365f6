#pragma once
// Small file helpers over std::filesystem. None of them throws.

#include <cstdint>
#include <optional>
#include <string>

namespace base {

class Files {
public:
    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path);
    static bool createDirectories(const std::string& path);
    static std::optional<std::string> readText(const std::string& path);
    // Whether a write waits for the disk. Without it a crash still leaves the old file or the new
    // one, but a power loss may lose the last writes.
    enum class Sync { Yes, No };
    // Writes to a temporary file beside the target ("<name>.tmp-<pid>-<n>") and renames it over
    // the target.
    static bool writeAtomically(const std::string& path, const std::string& bytes, Sync sync = Sync::Yes);
    // Removes from the folder (not below it) the temporary files of writeAtomically whose process
    // has ended: what a kill in the middle of a write leaves. A running writer's files, this
    // process's included, and every other name stay.
    static void removeStaleTemporaryFiles(const std::string& folder);
    static bool remove(const std::string& path);
    static bool removeAll(const std::string& path);
    static bool move(const std::string& from, const std::string& to);
    static bool copy(const std::string& from, const std::string& to);
    // Renames a damaged file aside ("History.plist.corrupt-20240501-213000", local time, "-2" and
    // on for more in one second) so a new one can be written without losing it; the new name, or
    // nothing when it could not be moved.
    static std::optional<std::string> keepAside(const std::string& path);
    // Size in bytes, or -1 when the file cannot be read.
    static int64_t size(const std::string& path);
    // True when `path`, made absolute and normal, lies strictly inside `root`.
    static bool isInside(const std::string& path, const std::string& root);
};

}  // namespace base
