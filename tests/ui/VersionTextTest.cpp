#include "UiTestSupport.h"
#include "VersionText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(UiVersionText, ProgramVersionIsBuiltOnceAndKept)
{
    const char* text = getVersionText();
    EXPECT_STREQ(text, "Ver.:2.1.4.146");
    const char* again = getVersionText();
    EXPECT_EQ(again, text);
    EXPECT_STREQ(again, "Ver.:2.1.4.146");
}

TEST(UiVersionText, UnreadableVersionsGiveAnEmptyText)
{
    const char* modules[] = {
        "verfix_noversion.dll",         // no version resource
        "verfix_notranslation.dll",     // no translation table
        "verfix_shorttranslation.dll",  // a language without a code page
        "verfix_noproductversion.dll",  // no ProductVersion in the translation
        "no-such-file.dll",
    };
    for (const char* module : modules) {
        std::string path = uitest::exeDirectory() + module;
        char text[256];
        memset(text, 'x', sizeof(text));
        EXPECT_EQ(readProductVersion(path.c_str(), text, sizeof(text)), 0) << module;
        EXPECT_STREQ(text, "") << module;
    }
}

TEST(UiVersionText, FirstTranslationAndBoundedText)
{
    std::string other = uitest::exeDirectory() + "verfix_othertranslation.dll";
    char text[256];
    ASSERT_EQ(readProductVersion(other.c_str(), text, sizeof(text)), 1);
    EXPECT_STREQ(text, "Ver.:1,2;3");

    std::string longer = uitest::exeDirectory() + "verfix_longversion.dll";
    char bounded[32 + 8];
    memset(bounded, 'x', sizeof(bounded));
    ASSERT_EQ(readProductVersion(longer.c_str(), bounded, 32), 1);
    EXPECT_EQ(strlen(bounded), 31u);
    EXPECT_EQ(std::string(bounded), "Ver.:01234567890123456789012345");
    EXPECT_EQ(bounded[32], 'x');  // nothing written past the size given

    char full[256];
    ASSERT_EQ(readProductVersion(longer.c_str(), full, sizeof(full)), 1);
    EXPECT_EQ(strlen(full), 255u);
}
