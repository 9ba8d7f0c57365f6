/*
 * Checks the MD5 and DES helpers against fixed expected outputs. It also checks that DES
 * decryption undoes encryption for any byte length, and that it refuses bad keys and malformed
 * ciphertext.
 */
#include <gtest/gtest.h>

#include "platform/base/Base64.h"
#include "platform/base/Crypto.h"

using base::Crypto;

TEST(Crypto, Md5MatchesTheReferenceVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const auto& [bytes, hex] : cases) EXPECT_EQ(Crypto::md5Hex(bytes), hex) << bytes;
}

TEST(Crypto, DesRoundTripsAnyBytesAndPadsToWholeBlocks) {
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 300u}) {
        std::string plain;
        // Truncating i*37 to char gives zero and high bytes, so the round trip cannot rely on
        // text.
        for (size_t i = 0; i < n; ++i) plain += static_cast<char>(i * 37);  // not text
        auto cipher = Crypto::desEncrypt(plain, "12345678");
        ASSERT_TRUE(cipher) << n;
        // Padding always adds one to eight bytes, so n=8 gives (1+1)*8 = 16 and n=0 gives one full
        // block of 8.
        EXPECT_EQ(cipher->size(), (n / 8 + 1) * 8) << n;
        EXPECT_EQ(Crypto::desDecrypt(*cipher, "12345678"), plain) << n;
    }
    // The known answer for the empty text under "12345678" (openssl des-ecb).
    EXPECT_EQ(base::Base64::encode(*Crypto::desEncrypt("", "12345678")), "/rlZt9RkL8s=");
}

TEST(Crypto, DesRefusesShortKeysRaggedInputAndBadPadding) {
    EXPECT_EQ(Crypto::desEncrypt("x", "1234567"), std::nullopt);
    auto cipher = *Crypto::desEncrypt("x", "12345678");
    // Decryption refuses a seven-byte key, empty input, and any length that is not a multiple of
    // eight.
    EXPECT_EQ(Crypto::desDecrypt(cipher, "1234567"), std::nullopt);
    EXPECT_EQ(Crypto::desDecrypt("", "12345678"), std::nullopt);
    EXPECT_EQ(Crypto::desDecrypt(cipher.substr(0, 7), "12345678"), std::nullopt);
    // The first block alone of "AAAAAAAA" enciphered: it ends in 'A', not in padding.
    auto whole = *Crypto::desEncrypt("AAAAAAAA", "12345678");
    EXPECT_EQ(Crypto::desDecrypt(whole.substr(0, 8), "12345678"), std::nullopt);
}
