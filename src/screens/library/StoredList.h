#pragma once
// The records of one array property-list file ("Favorite.plist", "History.plist") as a list
// screen shows them, each kept with the file entry it was read from.
//
// The record reader skips entries that are not maps, so row i is not always entry i of the file:
// a row is deleted by removing its own entry from the file, never the entry at the row's index.
// An unreadable file reads as empty; a change then keeps it aside, as the store does.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/PListHandle.h"

template <class Record>
class StoredList {
public:
    explicit StoredList(std::string file) : file_(std::move(file)) {}

    // Reads the whole file again.
    void load() {
        records_.clear();
        entries_.clear();
        const nlohmann::json values = PListHandle::getAllValues(file_, -1);
        if (!values.is_array()) return;
        for (const auto& entry : values) {
            if (auto record = Record::initWithDic(entry)) {
                records_.push_back(std::move(record));
                entries_.push_back(entry);
            }
        }
    }

    const std::vector<std::shared_ptr<Record>>& records() const { return records_; }
    size_t size() const { return records_.size(); }
    std::shared_ptr<Record> at(size_t row) const { return row < records_.size() ? records_[row] : nullptr; }

    // Takes the row's own entry out of the file, then the row out of the list; false, the row
    // kept, for a row that is not there or when the file could not be written.
    bool removeRow(size_t row) {
        if (row >= records_.size()) return false;
        const nlohmann::json& entry = entries_[row];
        const bool stored = PListHandle::removeValueWithBlock(
            file_, [&entry](const nlohmann::json& candidate, size_t, bool&) { return candidate == entry; });
        if (!stored) return false;
        records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(row));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
        return true;
    }

    // Writes an empty array over the file and empties the list. An unreadable file is kept aside
    // first rather than overwritten. When the file could not be written the list is read again,
    // so it shows what is stored; false then.
    bool clear() {
        bool stored = true;
        if (!PListHandle::getAllValues(file_, 0).is_array()) {
            stored = PListHandle::removeValueWithBlock(file_,
                                                       [](const nlohmann::json&, size_t, bool&) { return false; });
        }
        stored = stored && PListHandle::cleanPlist(file_, PListHandle::kArrayType);
        if (!stored) {
            load();
            return false;
        }
        records_.clear();
        entries_.clear();
        return true;
    }

private:
    std::string file_;
    std::vector<std::shared_ptr<Record>> records_;
    std::vector<nlohmann::json> entries_;
};
