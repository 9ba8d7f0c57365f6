/*
 * Wraps the platform DES routines in Base64. Encrypting first sanitises the text's UTF-8 and then
 * Base64-encodes the cipher bytes; decrypting reverses these steps and refuses plain bytes that
 * are not UTF-8.
 */
#include "net/NSString_DES.h"

#include "platform/base/Base64.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"

// The second argument is the value used when the setting gives none.
std::string appDESKey() { return base::Settings::value("des_key", "12345678"); }

std::optional<std::string> encryptUseDESWithkey(const std::string& text, const std::string& key) {
    auto cipher = base::Crypto::desEncrypt(base::Text::sanitizeUtf8(text), key);
    if (!cipher) {
        base::log("DES加密失败");
        return std::nullopt;
    }
    return base::Base64::encode(*cipher);
}

std::optional<std::string> decryptUseDESWithkey(const std::string& text, const std::string& key) {
    auto cipher = base::Base64::decode(text);
    if (!cipher) return std::nullopt;
    auto plain = base::Crypto::desDecrypt(*cipher, key);
    if (!plain || !base::Text::isValidUtf8(*plain)) return std::nullopt;
    return plain;
}
