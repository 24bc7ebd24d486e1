/*
 * Tests the shared text helpers: hexEncode and hexDecode with explicit output sizes, nextToken as
 * a bounded tokenizer, toUpperInPlace and formatInto, plus a check that literals are compiled as
 * code page 932 bytes. Many cases fill the output with a marker byte first, so any write past the
 * reported result shows up.
 */
#include "Product.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Two lowercase hex digits per byte, up to the NUL, so the test compares the bytes the compiler
// emitted rather than characters.
static std::string hexOf(const char* text)
{
    std::string out;
    char two[3];
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        snprintf(two, sizeof(two), "%02x", *p);
        out += two;
    }
    return out;
}

TEST(Cp932Texts, CompiledAsCodePage932Bytes)
{
    EXPECT_EQ(hexOf(TOLVANE_PRODUCT_TITLE), "546f6c76616e65466f72564e43208755");
    EXPECT_EQ(hexOf("ＦＴＰ"), "82658273826f");
    EXPECT_EQ(hexOf("２重起動"), "82518f648b4e93ae");
    // A trail byte of 0x5C must stay a trail byte, not become an escape.
    EXPECT_EQ(hexOf("表示"), "955c8ea6");
}

// hexEncode returns the digit count, two per byte, and always writes the NUL; zero bytes give 0
// and an empty string.
TEST(HexCodec, EncodesLowerCaseAndEmpty)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    char out[16];
    EXPECT_EQ(hexEncode(3, bytes, out, sizeof(out)), 6);
    EXPECT_STREQ(out, "00ab7f");
    strcpy(out, "junk");
    EXPECT_EQ(hexEncode(0, bytes, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "");
}

// Three bytes need 6 digits plus NUL, which is 7. With 6 the call returns -1, leaves only an empty
// string, and out[5] shows nothing else was written.
TEST(HexCodec, EncodeRefusesTooSmallOutput)
{
    const unsigned char bytes[] = {1, 2, 3};
    char out[7] = "xxxxxx";
    EXPECT_EQ(hexEncode(3, bytes, out, 6), -1);  // needs 7 with the NUL
    EXPECT_STREQ(out, "");
    EXPECT_EQ(out[5], 'x');
}

// hexDecode returns the number of bytes written. Odd-length or empty text gives 0, and upper and
// lower case are both accepted.
TEST(HexCodec, DecodeTable)
{
    struct Case {
        const char* text;
        int result;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"00AB7f", 3, {0x00, 0xAB, 0x7F}},
        {"abc", 0, {}},   // odd length
        {"", 0, {}},      // empty
        {"zz", 1, {0x00}},  // non-hex digits count as 0
        {"Ff10", 2, {0xFF, 0x10}},
    };
    for (const Case& c : cases) {
        unsigned char out[8];
        memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(hexDecode(c.text, out, sizeof(out)), c.result) << c.text;
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.text;
        // The marker right after the decoded bytes shows decoding stopped at its result.
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << "wrote past the result for " << c.text;
    }
}

// Ten digits need 5 bytes, so with room for 4 the whole call is refused and nothing is written; 8
// digits fit exactly.
TEST(HexCodec, DecodeRefusesOutputThatDoesNotFit)
{
    unsigned char out[4];
    memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(hexDecode("0102030405", out, 4), 0);
    for (unsigned char b : out) EXPECT_EQ(b, 0xEE);
    EXPECT_EQ(hexDecode("01020304", out, 4), 4);
}

TEST(HexCodec, RoundTripOfAFullPayload)
{
    std::vector<unsigned char> data(10240);
    // Since 7 is odd, i * 7 runs through every byte value, and adding i >> 8 keeps the pattern
    // from repeating every 256 bytes.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 7 + (i >> 8));
    std::vector<char> text(2 * data.size() + 1);
    // 10240 bytes give 20480 digits; the extra char holds the NUL.
    ASSERT_EQ(hexEncode((int)data.size(), data.data(), text.data(), text.size()), 20480);
    std::vector<unsigned char> back(data.size());
    ASSERT_EQ(hexDecode(text.data(), back.data(), back.size()), 10240);
    EXPECT_EQ(back, data);
}

// Cuts a whole text with nextToken and records (token, had-more) pairs.
static std::vector<std::pair<std::string, bool>> tokens(const char* text, const char* delim,
                                                         size_t size = 64)
{
    std::vector<std::pair<std::string, bool>> out;
    const char* p = text;
    std::vector<char> token(size);
    // The guard ends the loop after 20 calls, so a tokenizer that never returns null cannot hang
    // the test.
    for (int guard = 0; guard < 20; ++guard) {
        const char* next = nextToken(p, token.data(), token.size(), delim);
        out.emplace_back(token.data(), next != nullptr);
        if (!next) break;
        p = next;
    }
    return out;
}

// With a null delimiter, blanks, '.', '-' and '_' split; a given delimiter replaces all of them,
// and "" splits on blanks only. A leading delimiter gives an empty first token, and a trailing
// blank gives a final empty token.
TEST(NextToken, Table)
{
    typedef std::vector<std::pair<std::string, bool>> T;
    EXPECT_EQ(tokens("", nullptr), (T{{"", false}}));
    EXPECT_EQ(tokens("   ", nullptr), (T{{"", false}}));
    EXPECT_EQ(tokens("USER alice ONLINESTATUS", nullptr),
              (T{{"USER", true}, {"alice", true}, {"ONLINESTATUS", false}}));
    EXPECT_EQ(tokens("a.b-c_d", nullptr), (T{{"a", true}, {"b", true}, {"c", true}, {"d", false}}));
    EXPECT_EQ(tokens("a.b-c_d,e", ","), (T{{"a.b-c_d", true}, {"e", false}}));
    EXPECT_EQ(tokens("a:b", ":"), (T{{"a", true}, {"b", false}}));
    EXPECT_EQ(tokens(",x", ","), (T{{"", true}, {"x", false}}));
    EXPECT_EQ(tokens("abc ", nullptr), (T{{"abc", true}, {"", false}}));
    EXPECT_EQ(tokens("a.b c", ""), (T{{"a.b", true}, {"c", false}}));
    // Only the first character of the delimiter text counts.
    EXPECT_EQ(tokens("a;b,c", ",;"), (T{{"a;b", true}, {"c", false}}));
    // Bytes above 127 are ordinary token characters.
    EXPECT_EQ(tokens("\x82\xa0\x82\xa2 z", nullptr), (T{{"\x82\xa0\x82\xa2", true}, {"z", false}}));
}

// A 5-byte token keeps 4 characters and the NUL. The rest up to the delimiter is skipped and
// truncated is set, and the next call clears it.
TEST(NextToken, LongTokenIsCutAndTheRestSkipped)
{
    char token[5];
    memset(token, 'Z', sizeof(token));
    bool truncated = false;
    const char* next = nextToken("abcdefgh,ij", token, sizeof(token), ",", &truncated);
    EXPECT_TRUE(truncated);
    EXPECT_STREQ(token, "abcd");
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, "ij");
    next = nextToken(next, token, sizeof(token), ",", &truncated);
    EXPECT_FALSE(truncated);
    EXPECT_STREQ(token, "ij");
    EXPECT_EQ(next, nullptr);
    // A cut last token is still delivered with the end of text.
    EXPECT_EQ(nextToken("0123456789", token, sizeof(token), nullptr, &truncated), nullptr);
    EXPECT_TRUE(truncated);
    EXPECT_STREQ(token, "0123");
}

// Only a to z change; the two bytes of the double-byte character stay as they were.
TEST(TextHelpers, UpperCaseOnlyAsciiLetters)
{
    char text[] = "port 1,2 abc\x82\xa0z";
    toUpperInPlace(text);
    EXPECT_STREQ(text, "PORT 1,2 ABC\x82\xa0Z");
}

// formatInto returns the bytes kept: 7 of 11 in an 8-byte buffer. "abcdef" plus a 2-byte character
// would need 9 bytes with the NUL, so the whole character is dropped and 6 remain.
TEST(TextHelpers, FormatIntoIsBoundedAndKeepsDoubleByteCharacters)
{
    char buf[8];
    memset(buf, 'Q', sizeof(buf));
    EXPECT_EQ(formatInto(buf, sizeof(buf), "%s", "abcdefghijk"), 7);
    EXPECT_STREQ(buf, "abcdefg");
    // "abcdef" then a two-byte character that would straddle the end.
    EXPECT_EQ(formatInto(buf, sizeof(buf), "abcdef%s", "設"), 6);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(formatInto(buf, sizeof(buf), "%d", 42), 2);
    EXPECT_STREQ(buf, "42");
}
