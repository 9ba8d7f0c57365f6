/*
 * The app id is read from the JSON key "id" and written as "appid"; the other fields keep their
 * names.
 */
#include "model/ShareObj.h"

const KeyTable<ShareObj>& ShareObj::keyTable() {
    using K = KeyTable<ShareObj>;
    static const K table{
        K::key("appid", &ShareObj::appid, "id"),
        K::key("secret", &ShareObj::secret),
        K::key("shareType", &ShareObj::shareType),
    };
    return table;
}
