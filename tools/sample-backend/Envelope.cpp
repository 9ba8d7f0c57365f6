#include "Envelope.h"

#include <stdexcept>

#include "net/NSString_DES.h"

Envelope::Envelope(std::string key) : key_(std::move(key)) {
    if (!encryptUseDESWithkey("", key_)) throw std::runtime_error("the reply key needs 8 characters");
    // A reply sealed under another key is the realistic undecryptable body. A wrong key can still
    // give valid padding by chance, so keep trying keys until the real one refuses the text.
    const std::string plain = R"({"status":200,"data":null})";
    for (char c = 'a'; c <= 'z' && undecryptable_.empty(); ++c) {
        auto other = encryptUseDESWithkey(plain, std::string(8, c));
        if (other && !decryptUseDESWithkey(*other, key_)) undecryptable_ = *other;
    }
    if (undecryptable_.empty()) undecryptable_ = "AAAA";  // three bytes: never a whole block
}

std::string Envelope::seal(const nlohmann::ordered_json& reply) const {
    const std::string text = reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    auto sealed = encryptUseDESWithkey(text, key_);
    if (!sealed) throw std::runtime_error("reply too large to encrypt");
    return *sealed;
}

std::string Envelope::failure(int status) const {
    return seal({{"status", status}, {"data", {{"message", "服务器繁忙，请稍后再试"}}}});
}

std::string Envelope::badBase64() const { return "<html>这不是Base64 %%%</html>"; }

std::string Envelope::undecryptable() const { return undecryptable_; }

std::string Envelope::notJson() const { return *encryptUseDESWithkey("这不是JSON: <html></html>", key_); }
