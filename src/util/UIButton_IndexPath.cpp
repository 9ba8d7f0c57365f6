#include "util/UIButton_IndexPath.h"

#include <map>
#include <memory>

namespace {

// Keyed by the button's control block rather than its address, so a new button made at the
// address of a gone one never finds the old index path.
using Key = std::weak_ptr<const ui::View>;
std::map<Key, ui::IndexPath, std::owner_less<Key>>& table() {
    static std::map<Key, ui::IndexPath, std::owner_less<Key>> paths;
    return paths;
}

}  // namespace

void setIndexPath(ui::Button& button, const ui::IndexPath& indexPath) {
    auto& paths = table();
    std::erase_if(paths, [](const auto& entry) { return entry.first.expired(); });
    paths[button.weak_from_this()] = indexPath;
}

std::optional<ui::IndexPath> indexPath(const ui::Button& button) {
    const auto& paths = table();
    const auto it = paths.find(button.weak_from_this());
    if (it == paths.end()) return std::nullopt;
    return it->second;
}
