/*
 * Both helpers return the platform MD5 in hex; MD5Hash first trims its input.
 */
#include "net/NSString_MD5.h"

#include <algorithm>

#include "platform/base/Crypto.h"
#include "platform/base/Text.h"

std::string MD5HexOfBytes(const std::string& bytes) { return base::Crypto::md5Hex(bytes); }

std::string MD5Hash(const std::string& text) {
    const size_t units = base::Text::utf16Length(text);
    // For "é", which is two UTF-8 bytes but one UTF-16 unit, only the first byte is hashed.
    return MD5HexOfBytes(text.substr(0, std::min(units, text.size())));
}
