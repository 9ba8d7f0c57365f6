/*
 * Maps each of the reply's three JSON keys to the field of the same name.
 */
#include "model/ApiResponse.h"

const KeyTable<ApiResponse>& ApiResponse::keyTable() {
    using K = KeyTable<ApiResponse>;
    static const K table{
        K::key("requestKey", &ApiResponse::requestKey),
        K::key("data", &ApiResponse::data),
        K::key("status", &ApiResponse::status),
    };
    return table;
}
