/*
 * Keeps the signed-in user's handle and online state, the friend list with each friend's online
 * status and per-application connectable flags, and a selection cursor, all filled from
 * KW_SKYPECOM notifications. The model registers itself as a KW_SKYPECOMUSER when built.
 * Attachment sends the friend search; the returned list sends one status query per friend and then
 * the own-handle query, and USER replies update entries in place. Changes to the list, selection
 * or connectable flags are announced to the MODELLISTENER objects through notifyModelChange.
 */
#include "KW_SKYPEMODEL.h"

#include "CTolvanePropaty.h"
#include "KW_SKYPECOM.h"
#include "TextHelpers.h"
#include "Trace.h"

#include <cstring>

static KW_SKYPEMODEL* g_skypeModel = nullptr;

KW_SKYPEMODEL* KW_SKYPEMODEL::getInstance()
{
    if (g_skypeModel == nullptr) g_skypeModel = new KW_SKYPEMODEL();
    return g_skypeModel;
}

void KW_SKYPEMODEL::deleteInstance()
{
    KW_SKYPEMODEL* old = g_skypeModel;
    g_skypeModel = nullptr;
    delete old;
}

KW_SKYPEMODEL::KW_SKYPEMODEL()
    : attachStatus(0), ownOnlineStatus(OFFLINE), cursor(0)
{
    strcpy(name, "KW_SKYPEMODEL");
    memset(ownHandle, 0, sizeof(ownHandle));
    // init registers this model with KW_SKYPECOM, creating that singleton if it does not exist
    // yet.
    init();
}

KW_SKYPEMODEL::~KW_SKYPEMODEL()
{
    friends.clear();
    listeners.clear();
}

void KW_SKYPEMODEL::clear()
{
    attachStatus = 0;
    ownOnlineStatus = OFFLINE;
    memset(ownHandle, 0, sizeof(ownHandle));
    cursor = 0;
    // Listeners survive clear; only the Skype-side state is reset.
    friends.clear();
}

void KW_SKYPEMODEL::init()
{
    clear();
    KW_SKYPECOM::getInstance()->addUser(this);
}

void KW_SKYPEMODEL::reset()
{
    clear();
    notifyModelChange();
}

KW_FRIEND KW_SKYPEMODEL::makeFriend(const char* handle)
{
    KW_FRIEND entry;
    // The entry is zeroed first, so every connectable flag starts at 0.
    memset(&entry, 0, sizeof(entry));
    copyHandle(entry.handle, handle);
    entry.onlineStatus = OFFLINE;
    return entry;
}

// Offline words of a status value; the signed-in user's own status also
// counts LOGEDOUT as offline.
static bool isOfflineValue(const char* value, bool own)
{
    // These are prefix tests; any other value, such as AWAY, counts as online.
    if (strncmp(value, "OFFLINE", 7) == 0 || strncmp(value, "UNKNOWN", 7) == 0) return true;
    return own && strncmp(value, "LOGEDOUT", 8) == 0;
}

void KW_SKYPEMODEL::notifyConnectStatsuChange(int status)
{
    attachStatus = status;
    // On attach, the friend search is sent at once; a reply under the USERS keyword rebuilds the
    // list in notifyUsers.
    if (status == SKYCOM_ATTACHED) KW_SKYPECOM::getInstance()->sendCommand("SEARCH FRIENDS");
}

void KW_SKYPEMODEL::notifyCurrentUser(const char* text)
{
    // The text is the handle alone; it ends at white space.
    char token[TOKEN_SIZE];
    nextToken(text, token, sizeof(token), " ");
    copyHandle(ownHandle, token);
    trace("KW_SKYPEMODEL::notifyCurrentUser(%s)\n", text);
}

void KW_SKYPEMODEL::notifyCurrentUserOnlineStatus(const char* text)
{
    char token[TOKEN_SIZE];
    nextToken(text, token, sizeof(token), nullptr);
    ownOnlineStatus = isOfflineValue(token, true) ? OFFLINE : ONLINE;
    trace("KW_SKYPEMODEL::notifyCurrentUserOnlineStatus(%s)\n", text);
}

void KW_SKYPEMODEL::notifyUsers(const char* text)
{
    // The list is rebuilt from scratch: every friend restarts OFFLINE with no connectable flags,
    // and the selection goes back to the first entry.
    friends.clear();
    char token[TOKEN_SIZE];
    const char* p = text;
    while (p != nullptr) {
        p = nextToken(p, token, sizeof(token), ",");
        // Empty tokens are skipped; the loop ends when nextToken returns null.
        if (token[0] != '\0') friends.push_back(makeFriend(token));
    }
    cursor = 0;
    // Listeners see the new list before any status query is sent.
    notifyModelChange();
    queryStatuses();
}

void KW_SKYPEMODEL::queryStatuses()
{
    KW_SKYPECOM* link = KW_SKYPECOM::getInstance();
    char command[COMMAND_SIZE];
    // Every send may let the client's replies in, which can change or even
    // rebuild the list: its size is read before each send.
    for (size_t i = 0; i < friends.size(); ++i) {
        // %.50s limits the read because a 50-byte handle has no NUL.
        formatInto(command, sizeof(command), "GET USER %.50s ONLINESTATUS", friends[i].handle);
        link->sendCommand(command);
    }
    link->sendCommand("GET CURRENTUSERHANDLE");
}

void KW_SKYPEMODEL::notifyUser(const char* text)
{
    char handle[TOKEN_SIZE];
    char property[TOKEN_SIZE];
    char value[TOKEN_SIZE];
    const char* p = nextToken(text, handle, sizeof(handle), " ");
    if (p == nullptr) return;
    p = nextToken(p, property, sizeof(property), nullptr);
    if (p == nullptr) return;
    nextToken(p, value, sizeof(value), nullptr);

    if (strncmp(property, "ONLINESTATUS", 12) == 0) {
        int status = isOfflineValue(value, false) ? OFFLINE : ONLINE;
        // The signed-in user's own status line is ignored, an unknown handle changes nothing, and
        // only the first matching entry is updated.
        if (strncmp(handle, ownHandle, KW_FRIEND::HANDLE_SIZE) == 0) return;
        for (KW_FRIEND& entry : friends) {
            if (entry.hasHandle(handle)) {
                entry.onlineStatus = status;
                break;
            }
        }
    } else if (strncmp(property, "BUDDYSTATUS", 11) == 0) {
        // A value beginning with '3' adds a handle not yet listed; an empty handle is never added.
        if (value[0] == '3' && !hasFriend(handle) && handle[0] != '\0')
            friends.push_back(makeFriend(handle));
    }
}

void KW_SKYPEMODEL::setConnectable(int index, const char* list)
{
    // An index outside 0..4 is ignored. The column is cleared for all friends first, so handles
    // missing from list lose the flag, and listed handles that are not friends are skipped.
    if (index < 0 || index >= KW_FRIEND::APPLICATIONS) return;
    for (KW_FRIEND& entry : friends) entry.connectable[index] = 0;
    char token[TOKEN_SIZE];
    const char* p = list;
    while (p != nullptr && *p != '\0') {
        p = nextToken(p, token, sizeof(token), " ");
        if (token[0] == '\0') continue;
        for (KW_FRIEND& entry : friends) {
            if (entry.hasHandle(token)) entry.connectable[index] = 1;
        }
    }
    notifyModelChange();
}

int KW_SKYPEMODEL::hasFriend(const char* handle) const
{
    for (const KW_FRIEND& entry : friends) {
        if (entry.hasHandle(handle)) return 1;
    }
    return 0;
}

int KW_SKYPEMODEL::isSelectedFriend(const char* handle)
{
    KW_FRIEND* selected = getSelectedFriend();
    return (selected != nullptr && selected->hasHandle(handle)) ? 1 : 0;
}

int KW_SKYPEMODEL::isAllowedPeer(const char* handle)
{
    if (handle == nullptr) return 0;
    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    int enableUser = (settings != nullptr) ? settings->getEnableUser() : 0;
    // With the enable-user setting on, any friend is allowed; otherwise, or with no settings
    // instance, only the selected friend is.
    if (enableUser != 0) return hasFriend(handle);
    return isSelectedFriend(handle);
}

KW_FRIEND* KW_SKYPEMODEL::getSelectedFriend()
{
    if (friends.empty()) return nullptr;
    // A cursor left beyond a shrunken list falls back to 0: with 3 friends, cursor 4 selects the
    // first. The returned pointer stays valid only until the list changes.
    if (cursor < 0 || (size_t)cursor >= friends.size()) cursor = 0;
    return &friends[cursor];
}

int KW_SKYPEMODEL::getSelectedFriendStatus()
{
    KW_FRIEND* selected = getSelectedFriend();
    return selected != nullptr ? selected->onlineStatus : -1;
}

int KW_SKYPEMODEL::isSelectedFriendConnectable()
{
    KW_FRIEND* selected = getSelectedFriend();
    if (selected == nullptr) return 0;
    for (int i = 0; i < KW_FRIEND::APPLICATIONS; ++i) {
        if (selected->connectable[i] == 1) return 1;
    }
    return 0;
}

void KW_SKYPEMODEL::selectNextFriend()
{
    ++cursor;
    // The cursor wraps: with 3 friends, cursor 2 becomes 0; with no friends it stays 0.
    if ((size_t)cursor >= friends.size()) cursor = 0;
    notifyModelChange();
}

void KW_SKYPEMODEL::selectFriend(const std::string& handle)
{
    for (size_t i = 0; i < friends.size(); ++i) {
        // The last equal handle wins. With no match the cursor stays where it was, but listeners
        // are still told.
        if (friends[i].getHandle() == handle) cursor = (int)i;
    }
    notifyModelChange();
}

void KW_SKYPEMODEL::addListener(MODELLISTENER* listener)
{
    listeners.push_back(listener);
}

void KW_SKYPEMODEL::notifyModelChange()
{
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (listeners[i] != nullptr) listeners[i]->notifyModelChange();
    }
}
