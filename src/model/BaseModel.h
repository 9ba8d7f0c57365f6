#pragma once
// Root of the data records. A record is a plain class whose public fields carry the designed
// property names; it derives from ModelRecord<Self> (ModelRecord.h), which builds it from a JSON
// object through the class's key table (KeyTable.h) and gives its dictionary form.
//
// Adding a record:
//   1. class Foo : public ModelRecord<Foo> { public: <fields>; static const KeyTable<Foo>& keyTable(); };
//      Field types: std::optional<std::string> (text), bool, int64_t / uint64_t / other integers,
//      float / double, std::optional<double> (a boxed number that may be none),
//      std::optional<std::map<std::string, std::string>> (text map), nlohmann::json (any value),
//      std::shared_ptr<Bar> (one record), std::vector<std::shared_ptr<Bar>> (array of records).
//   2. In Foo.cpp, list every field once, in the designed order:
//        const KeyTable<Foo>& Foo::keyTable() {
//            using K = KeyTable<Foo>;
//            static const K table{
//                K::key("title", &Foo::title),              // read from "title"
//                K::key("vid", &Foo::vid, "id"),            // renamed: read from "id"
//                K::key("items", &Foo::items),              // elements built as Bar records
//            };
//            return table;
//        }
//      The element class of an array is the type the field holds, so it cannot drift from the
//      field. A record that extends another record Base derives from ModelRecord<Foo, Base> and
//      lists Base's table first:
//        static const K table{Base::keyTable(), {K::key(...), ...}};
//      None: text, boxed numbers and text maps are empty optionals, an any value is null, a record
//      is an empty pointer, an array of records counts as none when empty; bools and fixed-width
//      numbers are never none (a missing key leaves false or 0). The dictionary form leaves nones out.
//   3. Foo::initWithDic(object), Foo::initWithJson(text), Foo::arrayWithDics(array) and
//      foo->toDictionary() then work; none of them throws.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class BaseModel {
public:
    virtual ~BaseModel() = default;

    // Keys are the property names (renames are not applied); properties that are none are left out.
    virtual nlohmann::json toDictionary() const;

    // The object that JSON text holds, or a null value when the text is not JSON, not an object,
    // or nested more than 512 levels deep.
    static nlohmann::json objectFromJson(const std::string& text);
};
