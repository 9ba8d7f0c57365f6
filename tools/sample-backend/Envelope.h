#pragma once
// The backend's reply envelope: Base64 text of DES-ECB-PKCS7 encrypted UTF-8 JSON, and the broken
// bodies the failure switches answer with.

#include <string>

#include <nlohmann/json.hpp>

class Envelope {
public:
    explicit Envelope(std::string key);

    // Base64 of the encrypted JSON text of the reply.
    std::string seal(const nlohmann::ordered_json& reply) const;
    // {"status": status, "data": {"message": ...}} sealed.
    std::string failure(int status) const;
    // Text with characters outside the Base64 alphabet.
    std::string badBase64() const;
    // Well-formed Base64 of whole cipher blocks that do not decrypt under the key.
    std::string undecryptable() const;
    // Decrypts to text that is not a JSON object.
    std::string notJson() const;

private:
    std::string key_;
    std::string undecryptable_;
};
