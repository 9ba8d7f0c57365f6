#pragma once
// The text cipher shared with the backend: single DES, ECB, PKCS#7 padding, Base64 text.
//
// The key is the app's 8-character key (setting "des_key"); never log it.

#include <optional>
#include <string>

// Encrypts the text's UTF-8 bytes; nothing on failure (logged as "DES加密失败").
std::optional<std::string> encryptUseDESWithkey(const std::string& text, const std::string& key);
// Decrypts Base64 cipher text; nothing when the text is not strict Base64, the cipher fails,
// or the plain bytes are not UTF-8.
std::optional<std::string> decryptUseDESWithkey(const std::string& text, const std::string& key);

// The key shared with the backend.
std::string appDESKey();
