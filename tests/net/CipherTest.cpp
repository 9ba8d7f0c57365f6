#include <gtest/gtest.h>

#include "net/NSString_DES.h"
#include "net/NSString_MD5.h"
#include "platform/base/Base64.h"
#include "platform/base/Log.h"

// Known answers computed outside the project with
//   printf '%s' TEXT | openssl enc -des-ecb -provider legacy -provider default -K HEXKEY | base64
struct CipherCase {
    const char* plain;
    const char* key;
    const char* cipher;
};

class KnownAnswer : public ::testing::TestWithParam<CipherCase> {};

TEST_P(KnownAnswer, EncryptsAndDecryptsLikeOpenSSL) {
    const auto& c = GetParam();
    EXPECT_EQ(encryptUseDESWithkey(c.plain, c.key), std::optional<std::string>(c.cipher));
    EXPECT_EQ(decryptUseDESWithkey(c.cipher, c.key), std::optional<std::string>(c.plain));
}

INSTANTIATE_TEST_SUITE_P(Cipher, KnownAnswer,
                         ::testing::Values(CipherCase{"", "12345678", "/rlZt9RkL8s="},
                                           CipherCase{"{\"status\":200,\"data\":\"你好\"}", "12345678",
                                                      "E7rnDqJo/GqgAZ06tDN2ke8Pp6CbFcYDf0odvy3bKG4="},
                                           CipherCase{"hello world", "abcdefgh", "xyDmrL+fGLCPlyz00PCrsA=="}));

TEST(Cipher, DecryptRefusesTextThatIsNotStrictBase64OrNotACipherOutput) {
    const char* refused[] = {
        "/rlZt9Rk\nL8s=",              // line break
        "/rlZt9Rk L8s=",               // space
        "/rlZt9RkL8s=A",               // wrong length
        "/rlZt9RkL8=s",                // text after padding
        "/rlZt9RkL8t=",                // non-zero leftover bits
        "AAAAAAAAAAA=",                // decodes to 8 bytes with bad padding
        "AAAA",                        // not a whole block
        "",                            // nothing to decrypt
        "ü/rlZt9RkL8",                 // non-ASCII
    };
    for (const char* text : refused) EXPECT_EQ(decryptUseDESWithkey(text, "12345678"), std::nullopt) << text;
}

TEST(Cipher, DecryptRefusesPlainBytesThatAreNotUtf8OrAWrongKey) {
    // The bytes 0xff 0xfe under key "12345678", made with openssl.
    EXPECT_EQ(decryptUseDESWithkey("mONYDfoKvGA=", "12345678"), std::nullopt);
    auto cipher = encryptUseDESWithkey("ab", "12345678");
    ASSERT_TRUE(cipher);
    EXPECT_EQ(decryptUseDESWithkey(*cipher, "87654321"), std::nullopt);
}

TEST(Cipher, LargeRepliesRoundTripBeyondTheOldFixedBuffer) {
    std::string big;
    while (big.size() < 300000) big += "{\"title\":\"长篇连续剧\",\"n\":12345},";
    auto cipher = encryptUseDESWithkey(big, "12345678");
    ASSERT_TRUE(cipher);
    EXPECT_EQ(decryptUseDESWithkey(*cipher, "12345678"), big);
}

TEST(Cipher, ShortKeyFailsWithTheLogLineAndNeverLogsTheKey) {
    base::LogCapture capture;
    EXPECT_EQ(encryptUseDESWithkey("x", "short"), std::nullopt);
    EXPECT_TRUE(capture.contains("DES加密失败"));
    EXPECT_FALSE(capture.contains("short"));
}

TEST(Digest, MatchesStandardMD5ForAsciiAndCoversUtf16CountOfBytesOtherwise) {
    EXPECT_EQ(MD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hash("123_a.com_2"), "3f11b2b169e87c82cd9b173e06c72d5e");
    // "éabc" is 5 UTF-8 bytes but 4 UTF-16 units: only the first 4 bytes count.
    EXPECT_EQ(MD5Hash("éabc"), "10e4ad74d3cff3ebf19c921efb7db76e");
}

TEST(Base64, EncodesEveryPaddingLengthAndDecodesBack) {
    const char* cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (auto& c : cases) {
        EXPECT_EQ(base::Base64::encode(c[0]), c[1]);
        EXPECT_EQ(base::Base64::decode(c[1]), std::optional<std::string>(c[0]));
    }
}
