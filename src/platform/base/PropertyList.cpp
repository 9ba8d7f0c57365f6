#include "platform/base/PropertyList.h"

#include <plist/plist.h>

#include "platform/base/Files.h"

namespace base {

namespace {

plist_t toNode(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        plist_t dict = plist_new_dict();
        for (auto it = value.begin(); it != value.end(); ++it) {
            plist_dict_set_item(dict, it.key().c_str(), toNode(it.value()));
        }
        return dict;
    }
    case nlohmann::json::value_t::array: {
        plist_t array = plist_new_array();
        for (const auto& item : value) plist_array_append_item(array, toNode(item));
        return array;
    }
    case nlohmann::json::value_t::string:
        return plist_new_string(value.get_ref<const std::string&>().c_str());
    case nlohmann::json::value_t::boolean:
        return plist_new_bool(value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
        // libplist has no signed constructor; the two's-complement bits read back through a signed cast.
        return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
        return plist_new_uint(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return plist_new_real(value.get<double>());
    default:
        return plist_new_string("");
    }
}

nlohmann::json fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            object[key ? key : ""] = fromNode(item);
            free(key);
        }
        free(iter);
        return object;
    }
    case PLIST_ARRAY: {
        nlohmann::json array = nlohmann::json::array();
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) array.push_back(fromNode(plist_array_get_item(node, i)));
        return array;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        std::string s = text ? text : "";
        free(text);
        return s;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return static_cast<int64_t>(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01.
        return 978307200.0 + sec + usec / 1e6;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::string s(bytes ? bytes : "", bytes ? length : 0);
        free(bytes);
        return s;
    }
    default:
        return nullptr;
    }
}

}  // namespace

std::optional<nlohmann::json> PropertyList::parse(const std::string& xml) {
    if (xml.empty()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return std::nullopt;
    nlohmann::json value = fromNode(root);
    plist_free(root);
    return value;
}

std::string PropertyList::serialize(const nlohmann::json& value) {
    plist_t root = toNode(value);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out(xml ? xml : "", xml ? length : 0);
    free(xml);
    plist_free(root);
    return out;
}

std::optional<nlohmann::json> PropertyList::readFile(const std::string& path) {
    auto text = Files::readText(path);
    if (!text) return std::nullopt;
    return parse(*text);
}

bool PropertyList::writeFile(const std::string& path, const nlohmann::json& value) {
    return Files::writeAtomically(path, serialize(value));
}

}  // namespace base
