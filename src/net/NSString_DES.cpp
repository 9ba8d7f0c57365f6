#include "net/NSString_DES.h"

#include <nettle/des.h>

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "platform/base/Settings.h"
#include "platform/base/Text.h"

namespace {

bool setKey(des_ctx* ctx, const std::string& key) {
    if (key.size() < DES_KEY_SIZE) return false;
    // Weak-key and parity results do not matter here: the backend uses the key as it is.
    des_set_key(ctx, reinterpret_cast<const uint8_t*>(key.data()));
    return true;
}

}  // namespace

std::string appDESKey() { return base::Settings::value("des_key", "12345678"); }

std::optional<std::string> encryptUseDESWithkey(const std::string& text, const std::string& key) {
    des_ctx ctx;
    if (!setKey(&ctx, key)) {
        base::log("DES加密失败");
        return std::nullopt;
    }
    const std::string plain = base::Text::sanitizeUtf8(text);
    const size_t pad = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;
    std::string block = plain;
    block.append(pad, static_cast<char>(pad));
    std::string out(block.size(), '\0');
    for (size_t i = 0; i < block.size(); i += DES_BLOCK_SIZE) {
        des_encrypt(&ctx, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(out.data() + i),
                    reinterpret_cast<const uint8_t*>(block.data() + i));
    }
    return base::Base64::encode(out);
}

std::optional<std::string> decryptUseDESWithkey(const std::string& text, const std::string& key) {
    auto cipher = base::Base64::decode(text);
    if (!cipher || cipher->empty() || cipher->size() % DES_BLOCK_SIZE != 0) return std::nullopt;
    des_ctx ctx;
    if (!setKey(&ctx, key)) return std::nullopt;
    // The output is sized from the input, so a valid reply of any size decrypts.
    std::string out(cipher->size(), '\0');
    for (size_t i = 0; i < cipher->size(); i += DES_BLOCK_SIZE) {
        des_decrypt(&ctx, DES_BLOCK_SIZE, reinterpret_cast<uint8_t*>(out.data() + i),
                    reinterpret_cast<const uint8_t*>(cipher->data() + i));
    }
    const auto pad = static_cast<unsigned char>(out.back());
    if (pad < 1 || pad > DES_BLOCK_SIZE || pad > out.size()) return std::nullopt;
    for (size_t i = out.size() - pad; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) != pad) return std::nullopt;
    }
    out.resize(out.size() - pad);
    if (!base::Text::isValidUtf8(out)) return std::nullopt;
    return out;
}
