#pragma once
#include "KW_SKYPECOMUSER.h"

#include <string>
#include <vector>

// A user of the Skype link that writes every call into a shared log as
// "<name>:<slot>:<argument>", so the order across users can be checked.
class RecordingUser : public KW_SKYPECOMUSER {
public:
    RecordingUser(const std::string& name, std::vector<std::string>* log) : name(name), log(log) {}

    void notifyConnectStatsuChange(int status) override { add(0, std::to_string(status)); }
    void notifyCurrentUser(const char* text) override { add(1, text); }
    void notifyCurrentUserOnlineStatus(const char* text) override { add(2, text); }
    void notifyUsers(const char* text) override { add(3, text); }
    void notifyUser(const char* text) override { add(4, text); }
    void notifyA2Adata(const char* text) override { add(5, text); }

private:
    void add(int slot, const std::string& text) { log->push_back(name + ":" + std::to_string(slot) + ":" + text); }

    std::string name;
    std::vector<std::string>* log;
};
