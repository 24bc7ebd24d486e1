#pragma once
#include <cstddef>
#include <vector>

class KW_SKYPESTREAM;
class KW_SKYPEAPPLICATIONLISTENER;

// One named application of the Skype client's app-to-app interface: it
// registers its name, polls who can be reached through it, connects to a
// contact, and keeps one stream for each stream the client reports and
// admits. It turns received-data notices into READ commands and drives its
// streams from the tunnel model's ticks.
class KW_SKYPEAPPLICATION {
public:
    enum {
        NAME_SIZE = 100,
        COMMAND_SIZE = 1024,
        WORD_SIZE = 256,
        POLL_TICKS = 300,  // the CONNECTABLE query goes out on every 301st tick
    };

    KW_SKYPEAPPLICATION();
    ~KW_SKYPEAPPLICATION();
    KW_SKYPEAPPLICATION(const KW_SKYPEAPPLICATION&) = delete;
    KW_SKYPEAPPLICATION& operator=(const KW_SKYPEAPPLICATION&) = delete;

    void setName(int index, const char* name);
    void addListener(KW_SKYPEAPPLICATIONLISTENER* listener);

    void createApplication();
    int replyCreateApplication(const char* text);
    void requestConnectable();
    void connect(const char* handle);
    void disconnectStream(const char* user, int id);
    void disconnectAll();
    void replyAlterApplication(const char* rest);
    void application(const char* rest);
    KW_SKYPESTREAM* createStream(const char* user, int id);
    int hasStreamWithUser(const char* handle);
    int isAnyLinkWaiting();
    int isAnyLinkConnected();
    int isAnyPeerLinkConnected();
    void intervalTimer();
    void trafficTimer();
    void cancelStreams();
    void notifyStreamChange();

    const char* getName() const { return name; }
    int getIndex() const { return index; }
    int getState() const { return state; }
    int getTickCounter() const { return tickCounter; }
    // Slots, emptied ones (null) included.
    const std::vector<KW_SKYPESTREAM*>& getStreams() const { return streams; }
    KW_SKYPESTREAM* findStream(const char* user, int id);
    // Streams that have ended and wait for the next tick to be freed.
    const std::vector<KW_SKYPESTREAM*>& getEndedStreams() const { return endedStreams; }

private:
    struct Entry {
        char user[NAME_SIZE + 1];
        int id;
        int bytes;
    };

    void onStreams(const char* list, const char* rest);
    void onSending(const char* list, const char* rest);
    void onReceived(const char* list, const char* rest);
    void onDatagram(const char* list, const char* rest);
    void sendRead(KW_SKYPESTREAM* stream, const char* user, int id);
    // Takes the stream out of its slot and stops it; the next tick frees it.
    void endStream(size_t slot, const char* how);
    void freeEndedStreams();
    // 1 when probe gives 1 for some live stream.
    int anyStream(int (KW_SKYPESTREAM::*probe)());
    static int isEmptyList(const char* list);

    char tag[20];
    int index;
    char name[NAME_SIZE + 1];
    char createCommand[COMMAND_SIZE];
    char connectTarget[NAME_SIZE + 1];
    char connectCommand[COMMAND_SIZE];
    int state;
    int tickCounter;
    // Counts cancelStreams calls: a command refused while a notice is being
    // handled cancels everything, and the notice must not go on afterwards.
    int cancelCount;
    std::vector<KW_SKYPESTREAM*> streams;
    std::vector<KW_SKYPESTREAM*> endedStreams;
    std::vector<KW_SKYPEAPPLICATIONLISTENER*> listeners;
};
