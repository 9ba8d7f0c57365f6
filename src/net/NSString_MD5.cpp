#include "net/NSString_MD5.h"

#include <algorithm>

#include <nettle/md5.h>

#include "platform/base/Text.h"

std::string MD5HexOfBytes(const std::string& bytes) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * MD5_DIGEST_SIZE);
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string MD5Hash(const std::string& text) {
    const size_t units = base::Text::utf16Length(text);
    return MD5HexOfBytes(text.substr(0, std::min(units, text.size())));
}
