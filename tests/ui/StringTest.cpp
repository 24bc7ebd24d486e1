/*
 * Checks the project's CString, a multibyte string whose search, replace and case-folding treat
 * double-byte characters as units, so a trail byte equal to an ASCII byte never matches. It also
 * covers Format without a length limit, Left/Mid pieces, null inputs and string-table loading. The
 * first test pins source literals to code page 932 bytes, which the byte offsets in the other
 * tests assume.
 */
#include "CString.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <string>

TEST(UiString, JapaneseLiteralsAreCodePage932Bytes)
{
    EXPECT_EQ(std::string("Ⅱ"), "\x87\x55");
    EXPECT_EQ(std::string("ＦＴＰ"), "\x82\x65\x82\x73\x82\x6f");
    EXPECT_EQ(std::string("２重起動"), "\x82\x51\x8f\x64\x8b\x4e\x93\xae");
}

TEST(UiString, FormatHasNoLengthLimit)
{
    CString text;
    text.Format("%s S:%.1f,R:%.1f [KB/S]", "Gateは開いています", 2.0, 0.5);
    EXPECT_STREQ(text, "Gateは開いています S:2.0,R:0.5 [KB/S]");

    std::string longPart(5000, 'x');
    text.Format("[%s]", longPart.c_str());
    // 5000 characters plus two brackets.
    EXPECT_EQ(text.GetLength(), 5002);
    EXPECT_EQ(text.str(), "[" + longPart + "]");
}

// Trail bytes of double-byte characters that equal ASCII bytes: 表 = 95 5C
// ('\'), ソ = 83 5C, ポ = 83 7C ('|'), ア = 83 41 ('A'), ヂ = 83 61 ('a').
TEST(UiString, FindMatchesWholeCharactersOnly)
{
    // Results are byte offsets: in "接続!エラー!", 接続 takes 4 bytes, so the first '!' is at 4;
    // searching from 5, エラー takes 6 bytes, giving 11. An empty pattern matches at the start
    // position.
    struct Case {
        const char* text;
        const char* sub;
        int start;
        int expected;
    } cases[] = {
        {"表\\x", "\\", 0, 2},
        {"ソ表", "\\", 0, -1},
        {"ポ|", "|", 0, 2},
        {"アA", "A", 0, 2},
        {"接続!エラー!", "!", 0, 4},
        {"接続!エラー!", "!", 5, 11},
        {"!先頭", "!", 0, 0},
        {"abcabc", "bc", 2, 4},
        {"", "!", 0, -1},
        {"abc", "", 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString(c.text).Find(c.sub, c.start), c.expected)
            << "find \"" << c.sub << "\" from " << c.start;
    }
    EXPECT_EQ(CString("ソ\\").Find('\\'), 2);
    // The real backslash is at 6; 表's trail byte at 8 is passed over.
    EXPECT_EQ(CString("C:\\dir\\表").ReverseFind('\\'), 6);
    EXPECT_EQ(CString("C:\\ソ").ReverseFind('\\'), 2);
    EXPECT_EQ(CString("noslash").ReverseFind('\\'), -1);
}

TEST(UiString, ReplaceLeavesTrailBytesAlone)
{
    CString text("表\\ソ,1;2");
    // Only the real backslash counts; the trail bytes of 表 and ソ stay.
    EXPECT_EQ(text.Replace("\\", "/"), 1);
    EXPECT_STREQ(text, "表/ソ,1;2");
    EXPECT_EQ(text.Replace(',', '-'), 1);
    EXPECT_EQ(text.Replace(";", "."), 1);
    EXPECT_STREQ(text, "表/ソ-1.2");

    CString many("a,b,,c");
    // Three commas, each replaced by two dashes.
    EXPECT_EQ(many.Replace(",", "--"), 3);
    EXPECT_STREQ(many, "a--b----c");
    EXPECT_EQ(many.Replace("zz", "y"), 0);
    EXPECT_STREQ(many, "a--b----c");
}

TEST(UiString, CompareNoCaseFoldsAsciiLettersOnly)
{
    EXPECT_EQ(CString("Alice表").CompareNoCase("aLICE表"), 0);
    // ア and ヂ differ only in a trail byte that looks like 'A' / 'a'.
    EXPECT_NE(CString("ア").CompareNoCase("ヂ"), 0);
    // Full-width letters are not ASCII letters.
    EXPECT_NE(CString("ａ").CompareNoCase("Ａ"), 0);
    // Equal prefixes order the shorter string first, and "c" sorts before "D" after folding.
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CString("abcd").CompareNoCase("ABC"), 0);
    EXPECT_EQ(CString("x").Compare("x"), 0);
    EXPECT_NE(CString("x").Compare("X"), 0);
    EXPECT_TRUE(CString("open") == "open");
    EXPECT_TRUE(CString("open") != "close");
}

TEST(UiString, PiecesAndNullTexts)
{
    CString text("C:\\prog\\a.exe");
    // ReverseFind gives 7, so Left keeps "C:\prog"; Mid past the end yields empty.
    EXPECT_STREQ(text.Left(text.ReverseFind('\\')), "C:\\prog");
    EXPECT_STREQ(text.Mid(8), "a.exe");
    EXPECT_STREQ(text.Mid(3, 4), "prog");
    EXPECT_STREQ(text.Mid(99), "");
    EXPECT_STREQ(text.Left(0), "");
    // Null is treated as empty when constructing, assigning and appending.
    CString none(nullptr);
    EXPECT_TRUE(none.IsEmpty());
    none = nullptr;
    none += nullptr;
    EXPECT_STREQ(none, "");
    CString joined = CString("a") + "b";
    joined += 'c';
    EXPECT_STREQ(joined, "abc");
}

TEST(UiString, LoadsTheStringTable)
{
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_ABOUTBOX));
    EXPECT_STREQ(text, "QuorvelForVNC Ⅱ のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    ASSERT_TRUE(text.LoadString(IDP_SOCKETS_INIT_FAILED));
    EXPECT_STREQ(text, "Windows ｿｹｯﾄの初期化に失敗しました。");
    ASSERT_TRUE(text.LoadString(IDS_APPMODE));
    EXPECT_STREQ(text, "C/S 動作選択");
    // An id missing from the table returns false and clears the previous text.
    EXPECT_FALSE(text.LoadString(4711));
    EXPECT_TRUE(text.IsEmpty());
}
