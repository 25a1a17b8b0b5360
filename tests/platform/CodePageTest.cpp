#include <gtest/gtest.h>

#include <array>

#include "platform/CodePage.h"

namespace plakon {
namespace {

bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += len;
    }
    return true;
}

TEST(CodePage, RoundTripsChineseText) {
    const std::string text = "北京澄衡仪器科技有限公司 B-12 楼板";
    std::string gbk = ToGbk(text);
    EXPECT_EQ(gbk.size(), 12u * 2 + 1 + 4 + 1 + 2 * 2);
    EXPECT_EQ(FromGbk(gbk), text);
    EXPECT_EQ(ToGbk("构"), "\xB9\xB9");
}

TEST(CodePage, InvalidBytesNeverGiveInvalidUtf8) {
    const std::string cases[] = {
        std::string("\xFF\xFF", 2),    // no such lead byte
        std::string("\xB9", 1),        // lead byte cut off at the end
        std::string("a\x81\x20z", 4),  // lead byte followed by an impossible trail
        std::string("\x81\x7F\xB9\xB9", 4),
    };
    for (const auto& bytes : cases) {
        std::string utf8 = FromGbk(bytes);
        EXPECT_TRUE(IsValidUtf8(utf8)) << utf8;
        EXPECT_NE(utf8.find("\xEF\xBF\xBD"), std::string::npos) << utf8;
    }
    EXPECT_EQ(FromGbk(std::string("a\x81\x20z", 4)), "a\xEF\xBF\xBD z");
}

// For texts that must be right or refused (the update manifest).
TEST(CodePage, StrictConversionRefusesAnyInvalidByte) {
    EXPECT_EQ(FromGbkStrict("V2.11\r\n\xCA\xFD\xBE\xDD.txt"), "V2.11\r\n数据.txt");
    EXPECT_EQ(FromGbkStrict(""), "");
    EXPECT_EQ(FromGbkStrict("\xB9"), std::nullopt);  // cut off at the end
    EXPECT_EQ(FromGbkStrict(std::string("a\x81\x20z", 4)), std::nullopt);
    EXPECT_EQ(FromGbkStrict("\xFF\xFF"), std::nullopt);
}

TEST(CodePage, UnrepresentableAndBrokenUtf8BecomeQuestionMarks) {
    EXPECT_EQ(ToGbk("a😀b"), "a?b");
    EXPECT_EQ(ToGbk(std::string("a\xE4\xB8", 3)), "a?");
}

TEST(CodePage, FixedFieldNeverSplitsACharacter) {
    struct Case {
        std::string text;
        size_t field;
        size_t expectedBytes;
    };
    const Case cases[] = {
        {"一二三四五六七八九十一二三四五六七八九", 40, 38},    // 19 characters fit
        {"一二三四五六七八九十一二三四五六七八九十", 40, 38},  // the 20th does not
        {"一二三四五六七八九十一二三四五六七八九a", 40, 39},   // 39 bytes exactly
        {"a一二三四五六七八九十一二三四五六七八九", 40, 39},  {"ab一", 4, 2}, {"", 16, 0},
    };
    for (const auto& c : cases) {
        std::array<char, 48> field;
        field.fill('\x55');
        StoreGbkField(c.text, field.data(), c.field);
        size_t len = 0;
        while (len < c.field && field[len] != 0)
            ++len;
        EXPECT_EQ(len, c.expectedBytes) << c.text;
        for (size_t i = len; i < c.field; ++i)
            EXPECT_EQ(field[i], 0) << c.text << " byte " << i;
        EXPECT_EQ(field[c.field], '\x55') << "wrote past the field";
        EXPECT_TRUE(IsValidUtf8(FromGbkField(field.data(), c.field)));
    }
    EXPECT_TRUE(FitsGbk("一二三四五六七八九十一二三四五六七八九a", 39));
    EXPECT_FALSE(FitsGbk("一二三四五六七八九十一二三四五六七八九十", 39));
}

TEST(CodePage, FieldWithoutNulIsReadToItsEnd) {
    const char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FromGbkField(field, 4), "abcd");
}

}  // namespace
}  // namespace plakon
