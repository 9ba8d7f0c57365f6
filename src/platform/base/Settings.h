#pragma once
// Launch settings: built-in values the app may be pointed away from.
//
// A key "frontend_base" is looked up, in order, in a value set by code (tests), the environment
// variable APP_FRONTEND_BASE, and the JSON object in the file named by APP_CONFIG; the caller's
// default stands when none has it. The file is read again when APP_CONFIG names another one.

#include <optional>
#include <string>

namespace base {

class Settings {
public:
    static std::string value(const std::string& key, const std::string& fallback);
    static std::optional<std::string> find(const std::string& key);
    static double number(const std::string& key, double fallback);
    // Where find() takes the key's value from, as the user wrote it: "APP_FRONTEND_BASE", or
    // "\"frontend_base\" in /path/to/config.json"; the key itself for a value set by code. The
    // environment variable's name when nothing sets it.
    static std::string origin(const std::string& key);

    // What keeps the file named by APP_CONFIG from giving values: it is missing, is a folder, a
    // device or a pipe, is larger than 1 MiB, cannot be read, or does not hold a JSON object.
    // Such a file gives none. Nothing when APP_CONFIG is unset or
    // empty, or names a good file.
    struct FileProblem {
        std::string path;
        std::string problem;  // follows the quoted path: "it is not JSON"
    };
    static std::optional<FileProblem> fileProblem();

    // Overrides for tests; an empty optional removes the override.
    static void set(const std::string& key, std::optional<std::string> value);
    static void clearOverrides();
};

}  // namespace base
