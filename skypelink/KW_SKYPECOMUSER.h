#pragma once

// A party that wants to hear from the Skype client. KW_SKYPECOM calls every
// registered user, in registration order. The text arguments point into the
// received message and are valid only during the call.
class KW_SKYPECOMUSER {
public:
    virtual ~KW_SKYPECOMUSER() = default;
    // The attach status changed (SKYCOMSTATUS value).
    virtual void notifyConnectStatsuChange(int status) = 0;
    // Text after "CURRENTUSERHANDLE" and one separator.
    virtual void notifyCurrentUser(const char* text) {}
    // Text after "USERSTATUS" and one separator.
    virtual void notifyCurrentUserOnlineStatus(const char* text) {}
    // Text after "USERS" and one separator.
    virtual void notifyUsers(const char* text) {}
    // Text after "USER" and one separator.
    virtual void notifyUser(const char* text) {}
    // The whole text of a CREATE, DELETE, ALTER or APPLICATION message.
    virtual void notifyA2Adata(const char* text) {}
};
