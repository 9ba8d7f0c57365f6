#pragma once
// The class operations every record shares, given once for all through its key table.
// `T` derives from ModelRecord<T> and declares `static const KeyTable<T>& keyTable()`; a record
// that extends another record `P` derives from ModelRecord<T, P> instead.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/BaseModel.h"
#include "model/KeyTable.h"

template <class T, class Parent = BaseModel>
class ModelRecord : public Parent {
    static_assert(std::is_base_of_v<BaseModel, Parent>);

public:
    // A new record from a JSON object, or none when the value is not an object.
    static std::shared_ptr<T> initWithDic(const nlohmann::json& dic) {
        if (!dic.is_object()) return nullptr;
        try {
            auto record = std::make_shared<T>();
            T::keyTable().fill(*record, dic);
            return record;
        } catch (...) {
            return nullptr;
        }
    }

    // The same after parsing JSON text; none when the text is not JSON or not an object.
    static std::shared_ptr<T> initWithJson(const std::string& text) {
        return initWithDic(BaseModel::objectFromJson(text));
    }
    static std::shared_ptr<T> initWithJson(const char* text) {
        return text ? initWithJson(std::string(text)) : nullptr;
    }
    // A map is taken as it is; a JSON string value is parsed as JSON text.
    static std::shared_ptr<T> initWithJson(const nlohmann::json& value) {
        if (value.is_string()) return initWithJson(value.get_ref<const std::string&>());
        return initWithDic(value);
    }

    // The list operation: one record per object of the array, in order; other elements are skipped.
    static std::vector<std::shared_ptr<T>> arrayWithDics(const nlohmann::json& array) {
        std::vector<std::shared_ptr<T>> out;
        if (!array.is_array()) return out;
        for (const auto& item : array) {
            if (auto record = initWithDic(item)) out.push_back(std::move(record));
        }
        return out;
    }

    nlohmann::json toDictionary() const override {
        try {
            return T::keyTable().dictionary(static_cast<const T&>(*this));
        } catch (...) {
            return nlohmann::json::object();
        }
    }
};
