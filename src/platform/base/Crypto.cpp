/*
 * Wraps Nettle's MD5 and DES; DES runs over the whole buffer, each 8-byte block enciphered on its
 * own (ECB), with PKCS#7 padding added on encrypt and checked and stripped on decrypt. Keys
 * shorter than eight bytes are refused before any cipher call.
 */
#include "platform/base/Crypto.h"

#include <nettle/des.h>
#include <nettle/md5.h>

namespace base {

// The header's constants must match the library's, since callers size keys and blocks by them.
static_assert(Crypto::kDesKeySize == DES_KEY_SIZE && Crypto::kDesBlockSize == DES_BLOCK_SIZE);

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool setKey(des_ctx* ctx, const std::string& key) {
    if (key.size() < DES_KEY_SIZE) return false;
    // Weak-key and parity results do not matter here: the backend uses the key as it is.
    des_set_key(ctx, bytesOf(key));
    return true;
}

}  // namespace

std::string Crypto::md5Hex(const std::string& bytes) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, bytes.size(), bytesOf(bytes));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * MD5_DIGEST_SIZE);
    for (uint8_t b : digest) {
        // High nibble first, so byte 0x3f gives "3f".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::optional<std::string> Crypto::desEncrypt(const std::string& plain, const std::string& key) {
    des_ctx ctx;
    if (!setKey(&ctx, key)) return std::nullopt;
    // Always one to eight bytes of padding: a 16-byte input gains a full block of eight 0x08
    // bytes, a 13-byte input three 0x03 bytes.
    const size_t pad = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;
    std::string block = plain;
    block.append(pad, static_cast<char>(pad));
    std::string out(block.size(), '\0');
    des_encrypt(&ctx, block.size(), reinterpret_cast<uint8_t*>(out.data()), bytesOf(block));
    return out;
}

std::optional<std::string> Crypto::desDecrypt(const std::string& cipher, const std::string& key) {
    // ECB needs whole blocks, and a non-empty buffer makes out.back() below valid.
    if (cipher.empty() || cipher.size() % DES_BLOCK_SIZE != 0) return std::nullopt;
    des_ctx ctx;
    if (!setKey(&ctx, key)) return std::nullopt;
    // The output is sized from the input, so a valid cipher text of any size deciphers.
    std::string out(cipher.size(), '\0');
    des_decrypt(&ctx, cipher.size(), reinterpret_cast<uint8_t*>(out.data()), bytesOf(cipher));
    const auto pad = static_cast<unsigned char>(out.back());
    // A value outside 1 to 8 means a wrong key or damaged data.
    if (pad < 1 || pad > DES_BLOCK_SIZE) return std::nullopt;
    // Every padding byte must equal the count; a last byte 0x03 requires the last three bytes all
    // to be 0x03.
    for (size_t i = out.size() - pad; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) != pad) return std::nullopt;
    }
    out.resize(out.size() - pad);
    return out;
}

}  // namespace base
