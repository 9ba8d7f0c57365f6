/*
 * Filesystem helpers that report failure as false, -1 or nothing rather than throwing, using
 * error_code overloads. writeAtomically writes to a temporary file named "<path>.tmp-<pid>-<n>",
 * optionally syncs it, and renames it over the target, so readers see the old or the new content
 * whole. removeStaleTemporaryFiles parses those same names and deletes only those whose writing
 * process no longer exists. keepAside moves a damaged file to a name stamped with local time,
 * numbered to avoid existing names.
 */
#include "platform/base/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <fcntl.h>

#include "platform/base/Clock.h"

namespace fs = std::filesystem;

namespace base {

namespace {

// The one rule for a temporary file's name, both for writing it and for recognising it later.
constexpr std::string_view kTemporaryMarker = ".tmp-";

// Process id plus a per-process counter, e.g. "a.plist.tmp-412-7".
std::string temporaryPath(const std::string& path, uint64_t n) {
    return path + std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" + std::to_string(n);
}

bool allDigits(std::string_view text) {
    // Empty text does not count as digits, so "a.tmp--7" is refused.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in a name writeAtomically makes ("<name>.tmp-<pid>-<n>"), or nothing for any
// other name.
std::optional<pid_t> temporaryFileWriter(std::string_view name) {
    const size_t at = name.rfind(kTemporaryMarker);
    // rfind takes the last marker; a marker at the start has no file name before it, which
    // writeAtomically never produces.
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::string_view rest = name.substr(at + kTemporaryMarker.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, dash);
    // At most nine digits keeps the value within long and pid_t; "a.tmp-412-7" gives 412, while
    // "a.tmp-412-x" gives nothing.
    if (!allDigits(pid) || !allDigits(rest.substr(dash + 1)) || pid.size() > 9) return std::nullopt;
    const long value = std::stol(std::string(pid));
    // Zero is refused because kill with pid 0 would test the caller's process group rather than
    // one process.
    if (value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

// A process that exists (even one of another user) may still be writing.
bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool Files::exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool Files::isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Files::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // Success is judged by the directory existing afterwards, so one that already existed counts.
    return fs::is_directory(path, ec);
}

std::optional<std::string> Files::readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // An empty file gives an empty string, not nothing.
    if (in.bad()) return std::nullopt;
    return out.str();
}

bool Files::writeAtomically(const std::string& path, const std::string& bytes, Sync sync) {
    // A name of its own per call, so concurrent writers of one file never share a temporary file.
    static std::atomic<uint64_t> counter{0};
    const std::string temp = temporaryPath(path, counter++);
    // O_TRUNC empties any leftover file of the same name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes at the offset; on error the
    // temporary file is removed.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // With Sync::Yes the data reaches the disk before the rename, so a crash cannot leave the
    // target naming unwritten bytes.
    if ((sync == Sync::Yes && ::fsync(fd) != 0) || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename replaces the target in one step; on failure the target keeps its old content.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void Files::removeStaleTemporaryFiles(const std::string& folder) {
    std::error_code ec;
    // Stops at the first iteration error; a missing folder removes nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto writer = temporaryFileWriter(it->path().filename().string());
        if (!writer || isRunning(*writer)) continue;
        std::error_code entryError;
        // Only regular files are removed; links or directories with matching names are left.
        if (it->symlink_status(entryError).type() == fs::file_type::regular) fs::remove(it->path(), entryError);
    }
}

bool Files::remove(const std::string& path) {
    std::error_code ec;
    // False both when nothing existed and when removal failed.
    return fs::remove(path, ec);
}

bool Files::removeAll(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // A missing path also succeeds, since remove_all reports no error for it.
    return !ec;
}

bool Files::move(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

bool Files::copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    // An existing target is overwritten.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

int64_t Files::size(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    // -1 keeps failure apart from an empty file of size 0.
    return ec ? -1 : static_cast<int64_t>(n);
}

bool Files::isInside(const std::string& path, const std::string& root) {
    std::error_code ec;
    // Symlinks in the existing part of each path are resolved before comparing, so a link cannot
    // make an outside path look inside.
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal();
    const fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec).lexically_normal();
    auto rel = p.lexically_relative(r);
    // The root itself is not inside it; with root "/a", "/a/b/../c" gives "c" and is inside, "/ab"
    // gives "../ab" and is not.
    if (rel.empty() || rel == ".") return false;
    return *rel.begin() != "..";
}

std::optional<std::string> Files::keepAside(const std::string& path) {
    // Adding the zone offset and formatting as UTC yields local wall time in the stamp.
    const auto seconds = static_cast<std::time_t>(std::floor(Clock::now())) + Clock::timeZoneOffset();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    const std::string stem = path + ".corrupt-" + stamp;
    std::string aside = stem;
    // "x.db.corrupt-<stamp>" is tried first, then "-2", "-3" and so on until a free name is found.
    for (int n = 2; exists(aside); ++n) aside = stem + "-" + std::to_string(n);
    // Nothing when the move fails; the file then stays where it was.
    if (!move(path, aside)) return std::nullopt;
    return aside;
}

}  // namespace base
