#pragma once
// An index path carried by a button, so one action can serve the buttons of many rows.

#include <optional>

#include "platform/ui/Button.h"
#include "platform/ui/IndexPath.h"

// The button keeps the index path for as long as it lives; a later call replaces it.
void setIndexPath(ui::Button& button, const ui::IndexPath& indexPath);
// The index path given to the button, or none.
std::optional<ui::IndexPath> indexPath(const ui::Button& button);
