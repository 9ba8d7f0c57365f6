#pragma once
// The digest and cipher the app needs, over raw bytes: MD5 (names of stored data) and single DES
// in ECB mode with PKCS#7 padding (the text cipher shared with the backend).

#include <optional>
#include <string>

namespace base {

class Crypto {
public:
    // The MD5 of the bytes as 32 lower-case hexadecimal digits.
    static std::string md5Hex(const std::string& bytes);

    static constexpr size_t kDesKeySize = 8;
    static constexpr size_t kDesBlockSize = 8;
    // Pads the bytes (PKCS#7) and enciphers them; nothing when the key is shorter than
    // kDesKeySize (only its first kDesKeySize bytes are used).
    static std::optional<std::string> desEncrypt(const std::string& plain, const std::string& key);
    // Deciphers whole blocks and strips the padding; nothing on a short key, an empty or
    // ragged input, or padding that is not PKCS#7.
    static std::optional<std::string> desDecrypt(const std::string& cipher, const std::string& key);
};

}  // namespace base
