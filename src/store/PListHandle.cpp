/*
 * Every call reads the whole file into a JSON value, changes it in memory and writes the whole
 * value back through write, which logs a failed write and answers false. Changes that may meet a
 * missing or unreadable file take their array from arrayForChange. Entries are chosen by find,
 * which walks the array with the caller's test.
 */
#include "store/PListHandle.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"

namespace {

nlohmann::json emptyValue(int type) {
    // Any type but kArrayType gives a dictionary, so callers check knownType first.
    return type == PListHandle::kArrayType ? nlohmann::json::array() : nlohmann::json::object();
}

bool knownType(int type) { return type == PListHandle::kArrayType || type == PListHandle::kDictionaryType; }

}  // namespace

std::string PListHandle::plistPath(const std::string& file) { return base::Sandbox::documents() + "/" + file; }

bool PListHandle::plistFileExist(const std::string& file) { return base::Files::exists(plistPath(file)); }

void PListHandle::createPListFile(const std::string& file, int type) {
    if (!knownType(type)) return;
    const std::string path = plistPath(file);
    if (base::Files::exists(path)) return;
    write(path, emptyValue(type));
}

void PListHandle::createPListFileWithData(const std::string& file, int type, const nlohmann::json& value) {
    const std::string path = plistPath(file);
    if (base::Files::exists(path)) return;
    // The array type wraps the value as the one entry, even when the value is itself an array. The
    // dictionary type writes only an object value, and any other value writes nothing.
    if (type == kArrayType) {
        write(path, nlohmann::json::array({value}));
    } else if (type == kDictionaryType && value.is_object()) {
        write(path, value);
    }
}

nlohmann::json PListHandle::getAllValues(const std::string& file, int64_t limit) {
    const std::string path = plistPath(file);
    if (!base::Files::exists(path)) return nlohmann::json::array();
    nlohmann::json all = readArray(path);
    // Any negative limit means all entries; only -1 is ever passed.
    if (!all.is_array() || limit < 0 || static_cast<uint64_t>(limit) >= all.size()) return all;
    nlohmann::json first = nlohmann::json::array();
    // A limit of 3 over five entries keeps entries 0 to 2; a limit of 0 gives an empty array.
    for (size_t i = 0; i < static_cast<size_t>(limit); ++i) first.push_back(std::move(all[i]));
    return first;
}

nlohmann::json PListHandle::getValueByBlock(const std::string& file, const Test& test) {
    const nlohmann::json all = readArray(plistPath(file));
    const size_t index = find(all, test);
    // A missing or unreadable file reads as null, whose size is 0, so any index from find fails
    // here and null comes back.
    if (index >= all.size()) return nullptr;
    return all[index];
}

bool PListHandle::addObjectToArray(const std::string& file, const nlohmann::json& value) {
    return addObjectToArray(file, value,
                            [&value](const nlohmann::json& entry, size_t, bool&) { return entry == value; });
}

bool PListHandle::addObjectToArray(const std::string& file, const nlohmann::json& value, const Test& test) {
    const std::string path = plistPath(file);
    auto all = arrayForChange(path);
    if (!all) return false;
    const size_t index = find(*all, test);
    // A match moves to the front rather than being duplicated: adding b to [a, b, c] gives [b, a,
    // c]. With no match, the value is simply put first.
    if (index < all->size()) all->erase(all->begin() + static_cast<std::ptrdiff_t>(index));
    all->insert(all->begin(), value);
    return write(path, *all);
}

bool PListHandle::removeValueForIndex(const std::string& file, int64_t index) {
    const std::string path = plistPath(file);
    if (!base::Files::exists(path)) return true;
    nlohmann::json all = readArray(path);
    // Unlike the changes that use arrayForChange, this one neither moves an unreadable file aside
    // nor rewrites it.
    if (!all.is_array()) return false;
    // Callers pass the row of an entry they read a moment ago; a stale row must not reach erase().
    if (index < 0 || static_cast<uint64_t>(index) >= all.size()) return true;
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(index));
    return write(path, all);
}

bool PListHandle::removeValueWithBlock(const std::string& file, const Test& test) {
    const std::string path = plistPath(file);
    auto all = arrayForChange(path);
    if (!all) return false;
    const size_t index = find(*all, test);
    if (index < all->size()) all->erase(all->begin() + static_cast<std::ptrdiff_t>(index));
    return write(path, *all);
}

bool PListHandle::cleanPlist(const std::string& file, int type) {
    // The type is checked before the file, so an unknown type answers false even when there is no
    // file.
    if (!knownType(type)) return false;
    const std::string path = plistPath(file);
    if (!base::Files::exists(path)) return true;
    return write(path, emptyValue(type));
}

nlohmann::json PListHandle::readArray(const std::string& path) {
    auto value = base::PropertyList::readFile(path);
    // A file that holds a dictionary is treated the same as one that cannot be read.
    if (!value || !value->is_array()) return nullptr;
    return std::move(*value);
}

std::optional<nlohmann::json> PListHandle::arrayForChange(const std::string& path) {
    // A missing file starts from an empty array, and the caller's write then creates it.
    if (!base::Files::exists(path)) return nlohmann::json::array();
    nlohmann::json all = readArray(path);
    if (all.is_array()) return all;
    if (!keepAside(path)) return std::nullopt;
    return nlohmann::json::array();
}

bool PListHandle::keepAside(const std::string& path) {
    if (const auto aside = base::Files::keepAside(path)) {
        base::log("PListHandle: %s does not read as an array; kept aside as %s", path.c_str(), aside->c_str());
        return true;
    }
    base::log("PListHandle: %s does not read as an array and could not be kept aside", path.c_str());
    return false;
}

bool PListHandle::write(const std::string& path, const nlohmann::json& value) {
    if (base::PropertyList::writeFile(path, value)) return true;
    base::log("PListHandle: %s could not be written; it keeps what it held", path.c_str());
    return false;
}

size_t PListHandle::find(const nlohmann::json& array, const Test& test) {
    if (!array.is_array() || !test) return array.size();
    bool stop = false;
    for (size_t i = 0; i < array.size(); ++i) {
        // A true answer wins even when the test also set stop; stop only keeps later entries from
        // being asked. A test that sets stop at index 2 and answers false there ends the walk with
        // no match.
        if (test(array[i], i, stop)) return i;
        if (stop) break;
    }
    return array.size();
}
