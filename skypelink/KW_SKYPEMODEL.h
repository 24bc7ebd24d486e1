#pragma once
#include "KW_FRIEND.h"
#include "KW_SKYPECOMUSER.h"
#include "MODELLISTENER.h"

#include <string>
#include <vector>

// What the program knows of the Skype side: the signed-in user, the contact
// list with online and per-application connectable states, and the contact
// selected in the user interface. Fed by the Skype link; registers itself
// as a user of KW_SKYPECOM when built. User-interface thread only.
class KW_SKYPEMODEL : public KW_SKYPECOMUSER {
public:
    enum { OFFLINE = 1, ONLINE = 2, TOKEN_SIZE = 256, COMMAND_SIZE = 1024 };

    static KW_SKYPEMODEL* getInstance();
    static void deleteInstance();

    void notifyConnectStatsuChange(int status) override;
    void notifyCurrentUser(const char* text) override;
    void notifyCurrentUserOnlineStatus(const char* text) override;
    void notifyUsers(const char* text) override;
    void notifyUser(const char* text) override;
    void notifyA2Adata(const char* text) override {}

    // Forgets the user and the contacts (the link was lost) and notifies.
    void reset();
    // The contacts listed (blank-separated handles) can be connected through
    // application index 0..4; every other contact cannot. Null only clears.
    void setConnectable(int index, const char* list);
    // 1 when a stream from this handle may be admitted.
    int isAllowedPeer(const char* handle);
    KW_FRIEND* getSelectedFriend();
    // Online status of the selected contact, -1 with no contacts.
    int getSelectedFriendStatus();
    int isSelectedFriendConnectable();
    void selectNextFriend();
    void selectFriend(const std::string& handle);
    void addListener(MODELLISTENER* listener);

    const std::vector<KW_FRIEND>& getFriends() const { return friends; }
    int hasFriend(const char* handle) const;
    int isSelectedFriend(const char* handle);
    int getAttachStatus() const { return attachStatus; }
    int getOwnOnlineStatus() const { return ownOnlineStatus; }
    std::string getOwnHandle() const { return std::string(ownHandle, strnlen(ownHandle, sizeof(ownHandle))); }
    int getCursor() const { return cursor; }

private:
    KW_SKYPEMODEL();
    ~KW_SKYPEMODEL() override;
    KW_SKYPEMODEL(const KW_SKYPEMODEL&) = delete;
    KW_SKYPEMODEL& operator=(const KW_SKYPEMODEL&) = delete;

    void init();
    void clear();
    void queryStatuses();
    void notifyModelChange();
    static KW_FRIEND makeFriend(const char* handle);

    char name[14];
    int attachStatus;
    int ownOnlineStatus;
    char ownHandle[50];
    int cursor;
    std::vector<KW_FRIEND> friends;
    std::vector<MODELLISTENER*> listeners;
};
