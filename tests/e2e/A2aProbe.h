#pragma once
#include "KW_SKYPECOMUSER.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// A small client of the Skype API for end-to-end tests: it attaches
// through the program's own link classes (KW_SKYPECOM, KW_SKYPEMODEL) and
// runs a script of steps against the local Skype client (or its stand-in),
// printing what it does. Texts that the client sends are recorded whole;
// "APPLICATION x RECEIVED" notifications are answered with a READ at once,
// from inside the notification, as the program's streams do.
//
// Script lines (blank lines and lines starting with # are skipped):
//   attach                         wait until attached
//   send TEXT                      send a command; $STREAM is replaced
//   expect PREFIX                  wait for a text starting with PREFIX (after the last match)
//   expect-exact TEXT              the same, for the whole text
//   poll COMMAND | PREFIX          send COMMAND every 500 ms until a text starts with PREFIX
//   online HANDLE                  wait until the contact is online in the user model
//   offline HANDLE                 wait until it is offline
//   stream APP PEER                wait for a stream with PEER in APP's STREAMS; it becomes $STREAM
//   write APP COUNT TAG SIZE       write COUNT texts on $STREAM, each after the all-clear of the last
//   read APP COUNT TAG SIZE        wait until COUNT more texts were read on APP and check them in order
class A2aProbe : public KW_SKYPECOMUSER {
public:
    enum { STEP_TIMEOUT_MS = 60000 };

    A2aProbe();
    // 0 when every step passed.
    int runScript(const std::string& path);

    void notifyConnectStatsuChange(int status) override;
    void notifyCurrentUser(const char* text) override { record("CURRENTUSERHANDLE ", text); }
    void notifyCurrentUserOnlineStatus(const char* text) override { record("USERSTATUS ", text); }
    void notifyUsers(const char* text) override { record("USERS ", text); }
    void notifyUser(const char* text) override { record("USER ", text); }
    void notifyA2Adata(const char* text) override;

    // The text of test message number index of a tag, SIZE bytes long at least.
    static std::string makeText(const std::string& tag, int index, int size);

private:
    bool step(const std::string& line);
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = STEP_TIMEOUT_MS);
    bool waitForText(const std::function<bool(const std::string&)>& match);
    bool send(const std::string& text);
    void record(const char* keyword, const char* text);
    std::string expand(const std::string& text) const;

    HWND parent;
    std::vector<std::string> texts;
    size_t cursor;
    std::string stream;
    std::map<std::string, std::vector<std::string>> readTexts;  // per application
    std::map<std::string, size_t> checkedTexts;                // of readTexts, checked by read steps
    std::map<std::string, int> allClears;                      // empty SENDING per application
};
