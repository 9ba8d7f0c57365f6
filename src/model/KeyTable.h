/*
 * Keeps, for each record class, an ordered list of reader and writer functions, one pair per
 * property, and runs them to fill a record from a JSON object or to build its dictionary form.
 * KeyTable::key looks at the member's type at compile time and picks the ModelValue conversion its
 * two lambdas use; a type with no branch fails to compile. fill goes through the fields in order
 * and skips keys that are absent or null, so a reader never sees null. dictionary runs every
 * writer into one object, so when two fields share a name, the value of the later writer that
 * writes is the one left. A derived table puts the base's fields first.
 */
#pragma once
// The key table of one record class: its properties in order, the JSON key each is read from,
// and how each is converted (ModelValue.h gives the rules). See BaseModel.h for how a record
// declares its table.

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ModelValue.h"

// key() sets both functions in every branch. Each one captures only a member pointer, so one field
// serves every record of the class.
template <class T>
struct KeyField {
    std::string name;     // property name, the key of the dictionary form
    std::string jsonKey;  // the key it is read from when building
    // Stores a present, non-null value; a value of the wrong type leaves the field as it is.
    std::function<void(T&, const nlohmann::json&)> read;
    // Adds name -> value to the dictionary form unless the value is none.
    std::function<void(const T&, nlohmann::json&)> write;
};

namespace model_detail {

// Recognises a member that is one nested record and exposes its element type, so key() can call
// that type's initWithDic and toDictionary.
template <class M>
struct RecordPointer : std::false_type {};
template <class E>
struct RecordPointer<std::shared_ptr<E>> : std::true_type {
    using Element = E;
};

// Recognises a list of nested records, read through the element type's arrayWithDics.
template <class M>
struct RecordArray : std::false_type {};
template <class E>
struct RecordArray<std::vector<std::shared_ptr<E>>> : std::true_type {
    using Element = E;
};

// This is always false but depends on M, so the static_assert in key() fires only when its last
// branch is instantiated, not for every member type.
template <class>
inline constexpr bool unsupported = false;

}  // namespace model_detail

template <class T>
class KeyTable {
public:
    using Field = KeyField<T>;

    // The given order is the reading order in fill and the writing order in dictionary.
    KeyTable(std::initializer_list<Field> fields) : fields_(fields) {}

    // A record that extends `Base`: the base's properties first, then its own.
    template <class Base>
    KeyTable(const KeyTable<Base>& base, std::initializer_list<Field> fields) {
        // The base's functions take Base&, and the wrapping lambdas rely on T& converting to it.
        static_assert(std::is_base_of_v<Base, T>);
        // Each base field is wrapped again because KeyField<Base> and KeyField<T> are different
        // types. The lambdas hold copies of the functions, so the base table need not outlive this
        // one.
        for (const auto& field : base.fields()) {
            fields_.push_back(Field{
                field.name, field.jsonKey,
                [read = field.read](T& record, const nlohmann::json& value) { read(record, value); },
                [write = field.write](const T& record, nlohmann::json& out) { write(record, out); }});
        }
        // The record's own fields come after the base's. On a shared JSON key both read in turn,
        // and the later assignment wins.
        fields_.insert(fields_.end(), fields);
    }

    // One property: its name, the field, and the JSON key when it is read from another key.
    template <class M>
    static Field key(const std::string& name, M T::*member, const std::string& jsonKey = {});

    const std::vector<Field>& fields() const { return fields_; }

    // A non-object leaves the record untouched. Otherwise only fields whose key is present and not
    // null change; {"skip": null} keeps skip at its default.
    void fill(T& record, const nlohmann::json& object) const {
        if (!object.is_object()) return;
        for (const auto& field : fields_) {
            const auto it = object.find(field.jsonKey);
            // Lookup is by the field's JSON key, so two fields that read the same key both see its
            // value.
            if (it == object.end() || it->is_null()) continue;
            field.read(record, *it);
        }
    }

    // Starting from an empty object means a record with every field none gives {}, not null.
    nlohmann::json dictionary(const T& record) const {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& field : fields_) field.write(record, out);
        return out;
    }

private:
    std::vector<Field> fields_;
};

// An empty jsonKey means the property is read from its own name. The branches are tried in order,
// so bool is caught before the general integral branch. There it would reach integer<bool>, whose
// static_assert refuses bool.
template <class T>
template <class M>
KeyField<T> KeyTable<T>::key(const std::string& name, M T::*member, const std::string& jsonKey) {
    Field field;
    field.name = name;
    field.jsonKey = jsonKey.empty() ? name : jsonKey;

    if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        field.read = [member](T& r, const nlohmann::json& v) {
            if (auto x = ModelValue::text(v)) r.*member = std::move(*x);
        };
        field.write = [member, name](const T& r, nlohmann::json& out) {
            if (r.*member) out[name] = *(r.*member);
        };
    } else if constexpr (std::is_same_v<M, bool>) {
        field.read = [member](T& r, const nlohmann::json& v) {
            if (auto x = ModelValue::boolean(v)) r.*member = *x;
        };
        // bool, integer and float members are always written, even at their defaults; optional
        // members are written only when set.
        field.write = [member, name](const T& r, nlohmann::json& out) { out[name] = r.*member; };
    } else if constexpr (std::is_integral_v<M>) {
        field.read = [member](T& r, const nlohmann::json& v) {
            if (auto x = ModelValue::integer<M>(v)) r.*member = *x;
        };
        field.write = [member, name](const T& r, nlohmann::json& out) { out[name] = r.*member; };
    } else if constexpr (std::is_floating_point_v<M>) {
        field.read = [member](T& r, const nlohmann::json& v) {
            if (auto x = ModelValue::number(v)) r.*member = base::Numbers::clamped<M>(*x);
        };
        field.write = [member, name](const T& r, nlohmann::json& out) {
            // A float passes through boxed(float) and a double is cast, so both come out as JSON
            // reals even when integral.
            if constexpr (std::is_same_v<M, float>) {
                out[name] = ModelValue::boxed(r.*member);
            } else {
                out[name] = static_cast<double>(r.*member);
            }
        };
    } else if constexpr (std::is_same_v<M, std::optional<double>>) {
        field.read = [member](T& r, const nlohmann::json& v) {
            if (auto x = ModelValue::number(v)) r.*member = *x;
        };
        field.write = [member, name](const T& r, nlohmann::json& out) {
            // boxed(double) turns integral values into JSON integers, so an optional double of 1.0
            // is written as 1.
            if (r.*member) out[name] = ModelValue::boxed(*(r.*member));
        };
    } else if constexpr (std::is_same_v<M, std::optional<std::map<std::string, std::string>>>) {
        field.read = [member](T& r, const nlohmann::json& v) {
            if (auto x = ModelValue::textMap(v)) r.*member = std::move(*x);
        };
        field.write = [member, name](const T& r, nlohmann::json& out) {
            if (r.*member) out[name] = *(r.*member);
        };
    } else if constexpr (std::is_same_v<M, nlohmann::json>) {
        // Any JSON kind is kept here, arrays and objects included, with its text made valid UTF-8.
        // fill has already skipped null, so null stays the unset state tested when writing.
        field.read = [member](T& r, const nlohmann::json& v) { r.*member = ModelValue::validUtf8(v); };
        field.write = [member, name](const T& r, nlohmann::json& out) {
            if (!(r.*member).is_null()) out[name] = r.*member;
        };
    } else if constexpr (model_detail::RecordPointer<M>::value) {
        using E = typename model_detail::RecordPointer<M>::Element;
        field.read = [member](T& r, const nlohmann::json& v) {
            // For a non-object initWithDic gives none, so the pointer keeps its earlier value.
            if (auto x = E::initWithDic(v)) r.*member = std::move(x);
        };
        field.write = [member, name](const T& r, nlohmann::json& out) {
            if (r.*member) out[name] = (r.*member)->toDictionary();
        };
    } else if constexpr (model_detail::RecordArray<M>::value) {
        using E = typename model_detail::RecordArray<M>::Element;
        field.read = [member](T& r, const nlohmann::json& v) {
            // A non-array leaves the list as it was. Elements that are not objects are dropped, so
            // the list can be shorter than the JSON array.
            if (v.is_array()) r.*member = E::arrayWithDics(v);
        };
        // An empty array counts as none.
        field.write = [member, name](const T& r, nlohmann::json& out) {
            if ((r.*member).empty()) return;
            nlohmann::json items = nlohmann::json::array();
            for (const auto& item : r.*member) {
                // Null entries are skipped, so a list holding only nulls is written as [].
                if (item) items.push_back(item->toDictionary());
            }
            out[name] = std::move(items);
        };
    } else {
        static_assert(model_detail::unsupported<M>, "no conversion for this field type");
    }
    return field;
}
