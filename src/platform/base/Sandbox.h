#pragma once
// The app's sandbox folders under one root: Documents, Library/Caches, Library/Preferences, tmp.
//
// The root is the setting "sandbox_root" (APP_SANDBOX_ROOT), else ~/.local/share/reelcache.
// Tests point it at a temporary folder with setRoot(). Folders are made when first asked for.

#include <string>

namespace base {

class Sandbox {
public:
    static std::string root();
    static void setRoot(const std::string& path);

    static std::string documents();
    static std::string caches();
    static std::string preferences();
    static std::string temporary();

    // Removes the temporary files that writes killed part-way left in Documents and
    // Library/Preferences, where the stores keep their files; run at launch, before any store is
    // used. Episode folders are cleaned when their download resumes.
    static void removeStaleTemporaryFiles();
};

}  // namespace base
