/*
 * Tests drive the singleton KW_EVENTLOG through a fixture that runs inside a fresh TempDir and
 * pins the log's clock to one fixed moment, so every expected line is known in advance. Each test
 * enables the log and writes lines, then compares three outputs side by side: what the registered
 * listeners got, the bytes of LOG0.log or LOG1.log, and the INDEX and COUNT keys in the [LOG]
 * section of the base ini. TearDown deletes the instance, so the next getInstance starts from
 * scratch. Tests that need a restart call deleteInstance themselves and open the log again to see
 * which state is read back from that ini.
 */
#include "CPropaty.h"
#include "KW_EVENTLOG.h"
#include "TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills the caller's SYSTEMTIME with the same moment on every call, so the stamp in each expected
// line is constant text; fields left out of the initializer, such as milliseconds and weekday,
// stay zero.
void fixedClock(SYSTEMTIME* now)
{
    SYSTEMTIME t = {};
    t.wYear = 2011;
    t.wMonth = 3;
    t.wDay = 3;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 7;
    *now = t;
}

// Appends tag plus the received line to a shared vector. sink must point at a live vector before
// anything is logged. Two Recorders sharing one sink let a test see the order in which the
// listeners were called.
struct Recorder : KW_EVENTLOGLISTENER {
    std::vector<std::string>* sink;
    std::string tag;
    void notifyEventLog(const char* line) override { sink->push_back(tag + line); }
};

class EventLogTest : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so one test's enabled flag, counters and listeners never
    // leak into the next; the listeners are stack objects that are already gone by then.
    void TearDown() override { KW_EVENTLOG::deleteInstance(); }

    // Every test opens the log through here, so the fixed clock is set before the first write.
    KW_EVENTLOG* openLog()
    {
        KW_EVENTLOG* log = KW_EVENTLOG::getInstance();
        log->setClock(&fixedClock);
        return log;
    }

    // "<missing>" comes back when the file or the key is absent, which lets a test tell "never
    // written" from a stored "0"; values longer than 63 characters would be cut.
    std::string ini(const char* key)
    {
        char buf[64];
        GetPrivateProfileStringA("LOG", key, "<missing>", buf, sizeof(buf),
                                 dir.file("TolvaneForTcp.ini").c_str());
        return buf;
    }

    // Declared before settings, so the temp folder exists and is current before the CPropaty is
    // built, and it is removed only after that CPropaty is destroyed.
    TempDir dir;
    CPropaty settings;
};

}  // namespace

// A log that was never enabled must ignore every level and the formatted write: no listener call,
// no log file, no ini.
TEST_F(EventLogTest, SwitchedOffTouchesNothing)
{
    std::vector<std::string> lines;
    Recorder r;
    r.sink = &lines;
    KW_EVENTLOG* log = openLog();
    log->addListener(&r);
    EXPECT_EQ(log->isEnabled(), 0);
    for (int level = -1; level <= 4; ++level) log->write(level, "abc");
    log->writeFormat(2, "port %d", 5900);
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(dir.exists("LOG0.log"));
    EXPECT_FALSE(dir.exists("TolvaneForTcp.ini"));
}

// Level 2 tags a line EV and level 0 tags it ER. Level 1 and negative levels get an empty tag, and
// level 4 produces nothing. Each line reaches every listener, in the order they were added, before
// the next line is written.
TEST_F(EventLogTest, LineFormatTagsAndListenersInOrder)
{
    std::vector<std::string> lines;
    Recorder a, b;
    a.sink = b.sink = &lines;
    a.tag = "a:";
    b.tag = "b:";
    KW_EVENTLOG* log = openLog();
    log->addListener(&a);
    log->addListener(&b);
    log->setEnabled(1);
    log->write(2, "abc");
    log->write(0, "bad");
    log->write(1, "one");
    log->write(-3, "neg");
    log->write(4, "never");
    std::vector<std::string> expected = {
        "a:2011/03/03 09:05:07:EV:abc", "b:2011/03/03 09:05:07:EV:abc",
        "a:2011/03/03 09:05:07:ER:bad", "b:2011/03/03 09:05:07:ER:bad",
        "a:2011/03/03 09:05:07::one",   "b:2011/03/03 09:05:07::one",
        "a:2011/03/03 09:05:07::neg",   "b:2011/03/03 09:05:07::neg",
    };
    EXPECT_EQ(lines, expected);
    // In the file the four lines end in CRLF, while listeners get them without a line end.
    EXPECT_EQ(dir.read("LOG0.log"),
              "2011/03/03 09:05:07:EV:abc\r\n2011/03/03 09:05:07:ER:bad\r\n"
              "2011/03/03 09:05:07::one\r\n2011/03/03 09:05:07::neg\r\n");
    // Four lines written to file 0 give INDEX 0 and COUNT 4.
    EXPECT_EQ(ini("INDEX"), "0");
    EXPECT_EQ(ini("COUNT"), "4");
}

// Formatted text far longer than the limit is kept to 99 bytes, so the file holds the prefix, 99
// bytes and CRLF.
TEST_F(EventLogTest, FormattedTextIsCutAtOneHundredBytes)
{
    KW_EVENTLOG* log = openLog();
    log->setEnabled(1);
    log->writeFormat(2, "TCP接続: %s ポート番号=%d", std::string(300, 'h').c_str(), 5900);
    std::string content = dir.read("LOG0.log");
    std::string prefix = "2011/03/03 09:05:07:EV:";
    // Asserting first stops the test on a missing or empty file, before a size comparison could be
    // made against nothing.
    ASSERT_GT(content.size(), prefix.size() + 2);
    EXPECT_EQ(content.size(), prefix.size() + 99 + 2);
}

TEST_F(EventLogTest, RotatesAfter2000Lines)
{
    dir.write("TolvaneForTcp.ini", "[LOG]\r\nINDEX=0\r\nCOUNT=1999\r\n");
    dir.write("LOG1.log", "old\r\n");
    KW_EVENTLOG* log = openLog();
    log->setEnabled(1);
    log->write(2, "last of file 0");
    EXPECT_NE(dir.read("LOG0.log").find("last of file 0"), std::string::npos);
    EXPECT_FALSE(dir.exists("LOG1.log"));
    EXPECT_EQ(ini("INDEX"), "1");
    EXPECT_EQ(ini("COUNT"), "0");
    log->write(2, "first of file 1");
    // Only the new line is present, so the old content of LOG1.log did not survive the switch.
    EXPECT_EQ(dir.read("LOG1.log"), "2011/03/03 09:05:07:EV:first of file 1\r\n");
}

// The same rotation from file 1 back to file 0: "x" brings 1998 up to 1999 with LOG0.log still
// present, and "y" makes 2000, which removes LOG0.log and stores INDEX 0. A new instance then
// reads 0 and 0 back.
TEST_F(EventLogTest, SecondFileReturnsToTheFirstAndKeepsCountingAcrossRuns)
{
    dir.write("TolvaneForTcp.ini", "[LOG]\r\nINDEX=1\r\nCOUNT=1998\r\n");
    dir.write("LOG0.log", "old\r\n");
    {
        KW_EVENTLOG* log = openLog();
        log->setEnabled(1);
        log->write(2, "x");
        EXPECT_EQ(ini("COUNT"), "1999");
        EXPECT_TRUE(dir.exists("LOG0.log"));
        log->write(2, "y");
        EXPECT_FALSE(dir.exists("LOG0.log"));
        EXPECT_EQ(ini("INDEX"), "0");
        log->setEnabled(0);  // keep the closing line out of the count
        KW_EVENTLOG::deleteInstance();
    }
    KW_EVENTLOG* log = openLog();
    EXPECT_EQ(log->getFileIndex(), 0);
    EXPECT_EQ(log->getLineCount(), 0);
}

// INDEX values that are out of range, negative or not a number fall back to 0, while COUNT 3 is
// still taken as stored. Streaming stored names the case that failed.
TEST_F(EventLogTest, StoredIndexOutsideTheTwoFilesStartsAtZero)
{
    for (const char* stored : {"5", "-1", "abc"}) {
        dir.write("TolvaneForTcp.ini", std::string("[LOG]\r\nINDEX=") + stored + "\r\nCOUNT=3\r\n");
        KW_EVENTLOG* log = openLog();
        EXPECT_EQ(log->getFileIndex(), 0) << stored;
        EXPECT_EQ(log->getLineCount(), 3) << stored;
        KW_EVENTLOG::deleteInstance();
    }
}

// With no [LOG] section both counters start at 0. Enabling and then deleting the instance writes a
// single closing EV line, even though nothing else was logged.
TEST_F(EventLogTest, MissingSectionStartsAtLog0AndClosingLineIsWritten)
{
    KW_EVENTLOG* log = openLog();
    EXPECT_EQ(log->getFileIndex(), 0);
    EXPECT_EQ(log->getLineCount(), 0);
    log->setEnabled(1);
    KW_EVENTLOG::deleteInstance();
    EXPECT_EQ(dir.read("LOG0.log"), "2011/03/03 09:05:07:EV:END TolvaneForTcp -log close-\r\n");
}

// A directory named LOG0.log cannot be opened as a file. The line still reaches the listener, but
// the count stays 0 and COUNT is never written to the ini.
TEST_F(EventLogTest, UnopenableFileStillReachesListenersButCountsNothing)
{
    CreateDirectoryA(dir.file("LOG0.log").c_str(), nullptr);
    std::vector<std::string> lines;
    Recorder r;
    r.sink = &lines;
    KW_EVENTLOG* log = openLog();
    log->addListener(&r);
    log->setEnabled(1);
    log->write(2, "lost");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(log->getLineCount(), 0);
    EXPECT_EQ(ini("COUNT"), "<missing>");
    // Switching off first keeps the closing line away from the blocked path. The directory is
    // removed by hand because TempDir deletes only files.
    log->setEnabled(0);
    KW_EVENTLOG::deleteInstance();
    RemoveDirectoryA(dir.file("LOG0.log").c_str());
}
