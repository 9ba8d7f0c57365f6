/*
 * Lists the notice's four fields, each read from and written under its own name.
 */
#include "model/Notice.h"

const KeyTable<Notice>& Notice::keyTable() {
    using K = KeyTable<Notice>;
    static const K table{
        K::key("message", &Notice::message),
        K::key("textcolor", &Notice::textcolor),
        K::key("bgcolor", &Notice::bgcolor),
        K::key("noticeid", &Notice::noticeid),
    };
    return table;
}
