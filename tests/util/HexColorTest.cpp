/*
 * Checks colorWithHexString. Exactly six hex digits give a color, after trimming surrounding
 * whitespace and an optional "#", "0x" or "0X". Any other length or a doubled prefix gives a clear
 * color.
 */
#include <gtest/gtest.h>

#include "util/UIColor_Hex.h"

TEST(HexColor, ReadsSixDigitsWithOrWithoutAPrefix) {
    const ui::Color orange(255 / 255.0, 136 / 255.0, 0.0, 1.0);
    for (const std::string text : {" #ff8800 \n", "0XFF8800", "ff8800", "#FF8800", "0xff8800"}) {
        EXPECT_EQ(colorWithHexString(text), orange) << text;
    }
    // The second argument sets alpha; without it alpha is 1.0.
    EXPECT_EQ(colorWithHexString("22B3FF", 0.5), ui::Color(0x22 / 255.0, 0xB3 / 255.0, 1.0, 0.5));
}

TEST(HexColor, AnythingButSixDigitsIsClear) {
    for (const std::string text : {"", "#fff", "fff", "#ff88001", "ff88001", "#0XFF8800", "  ", "颜色颜色颜色颜色"}) {
        EXPECT_TRUE(colorWithHexString(text).isClear()) << text;
    }
}

TEST(HexColor, PairsCountOnlyTheirLeadingHexDigits) {
    // "1G" reads as 1; "G1" begins with no digit and reads as 0.
    EXPECT_EQ(colorWithHexString("1GG1FF"), ui::Color(1 / 255.0, 0.0, 1.0, 1.0));
}
