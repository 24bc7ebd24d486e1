/*
 * Runs one application slot of the client's app-to-app protocol. createApplication sends CREATE
 * APPLICATION; when the echo comes back, replyCreateApplication sets state 1 and asks CONNECTABLE,
 * which the tick asks again every 301 ticks while state is not 0. application() routes the
 * client's notices: STREAMS reconciles the slot's streams with the client's list, SENDING passes
 * on all-clears, and RECEIVED becomes READ commands whose replies replyAlterApplication hands to
 * every stream. Ended streams leave their slot for endedStreams and are freed at the start of the
 * next intervalTimer.
 */
#include "KW_SKYPEAPPLICATION.h"

#include "CTolvanePropaty.h"
#include "KW_EVENTLOG.h"
#include "KW_SKYPEAPPLICATIONLISTENER.h"
#include "KW_SKYPEMODEL.h"
#include "KW_SKYPESTREAM.h"
#include "SkypeCommand.h"
#include "TextHelpers.h"
#include "Trace.h"

#include <cstdio>
#include <cstring>

namespace {

// A word that is not a number reads as 0, so a malformed id or byte count becomes 0 instead of
// stopping the parse.
int readNumber(const char* word)
{
    int value = 0;
    if (sscanf(word, "%d", &value) != 1) return 0;
    return value;
}

}  // namespace

// state is 0 before the CREATE reply and after cancelStreams, 1 once created or when every stream
// is gone, and 2 after a stream is created.
KW_SKYPEAPPLICATION::KW_SKYPEAPPLICATION() : index(0), state(0), tickCounter(0), cancelCount(0)
{
    strcpy(tag, "KW_SKYPEAPPLICATION");
    memset(name, 0, sizeof(name));
    memset(createCommand, 0, sizeof(createCommand));
    memset(connectTarget, 0, sizeof(connectTarget));
    memset(connectCommand, 0, sizeof(connectCommand));
}

KW_SKYPEAPPLICATION::~KW_SKYPEAPPLICATION()
{
    for (KW_SKYPESTREAM* stream : streams) delete stream;
    streams.clear();
    freeEndedStreams();
    listeners.clear();
}

void KW_SKYPEAPPLICATION::setName(int newIndex, const char* newName)
{
    index = newIndex;
    // A null name is stored as empty, which leaves the slot idle: createApplication, connect,
    // disconnectStream and trafficTimer all return early for it.
    formatInto(name, sizeof(name), "%s", newName != nullptr ? newName : "");
}

void KW_SKYPEAPPLICATION::addListener(KW_SKYPEAPPLICATIONLISTENER* listener)
{
    listeners.push_back(listener);
}

void KW_SKYPEAPPLICATION::notifyStreamChange()
{
    for (size_t i = 0; i < listeners.size(); ++i) listeners[i]->notifyStreamChange();
}

KW_SKYPESTREAM* KW_SKYPEAPPLICATION::findStream(const char* user, int id)
{
    for (KW_SKYPESTREAM* stream : streams) {
        // Null slots are skipped. The user is compared on at most NAME_SIZE characters, and the id
        // must match too.
        if (stream != nullptr && strncmp(stream->getUser(), user, NAME_SIZE) == 0 &&
            stream->streamId == id)
            return stream;
    }
    return nullptr;
}

// ---------------------------------------------------------------- commands

void KW_SKYPEAPPLICATION::createApplication()
{
    trace("KW_A2AMODEL::createApplication() appname=%s\n", name);
    if (name[0] == '\0') return;
    // Kept so that replyCreateApplication can recognise the client's echo of this exact command.
    formatInto(createCommand, sizeof(createCommand), "CREATE APPLICATION %s", name);
    sendSkypeCommand(createCommand);
}

int KW_SKYPEAPPLICATION::replyCreateApplication(const char* text)
{
    trace("KW_SKYPEAPPLICATION::replyCreateApplication(%s)\n", text);
    // The text must equal the stored command, since strncmp runs to the first difference or the
    // shared NUL. A reply with extra words gives 0, and the model offers it to the next slot.
    if (createCommand[0] == '\0' || strncmp(text, createCommand, sizeof(createCommand)) != 0)
        return 0;
    trace("CREATE REPLY OK \n");
    state = 1;
    // State 1 turns on the periodic CONNECTABLE poll in intervalTimer.
    requestConnectable();
    return 1;
}

void KW_SKYPEAPPLICATION::requestConnectable()
{
    if (name[0] == '\0') return;
    char query[COMMAND_SIZE];
    formatInto(query, sizeof(query), "GET APPLICATION %s CONNECTABLE", name);
    sendSkypeCommand(query);
}

void KW_SKYPEAPPLICATION::connect(const char* handle)
{
    if (name[0] == '\0' || handle == nullptr || handle[0] == '\0') return;
    // Kept so that replyAlterApplication can recognise the client's "CONNECT <handle>" echo.
    formatInto(connectTarget, sizeof(connectTarget), "%s", handle);
    formatInto(connectCommand, sizeof(connectCommand), "ALTER APPLICATION %s CONNECT %s", name,
               connectTarget);
    sendSkypeCommand(connectCommand);
}

void KW_SKYPEAPPLICATION::disconnectStream(const char* user, int id)
{
    if (name[0] == '\0') return;
    char command[COMMAND_SIZE];
    // Example: "ALTER APPLICATION app1 DISCONNECT bob:3". The stream stays in its slot until a
    // STREAMS notice leaves it out.
    formatInto(command, sizeof(command), "ALTER APPLICATION %s DISCONNECT %s:%d", name, user, id);
    sendSkypeCommand(command);
}

void KW_SKYPEAPPLICATION::disconnectAll()
{
    // Only asks the client. Each stream is ended later by onStreams when the client's list drops
    // it.
    for (size_t i = 0; i < streams.size(); ++i) {
        KW_SKYPESTREAM* stream = streams[i];
        if (stream != nullptr) disconnectStream(stream->getUser(), stream->streamId);
    }
}

void KW_SKYPEAPPLICATION::sendRead(KW_SKYPESTREAM* stream, const char* user, int id)
{
    char command[COMMAND_SIZE];
    formatInto(command, sizeof(command), "ALTER APPLICATION %s READ %s:%d", name, user, id);
    if (stream != nullptr) {
        // The held READ is being made now, so the pending flag is dropped.
        stream->setReadPending(0);
        // Counted before the send: the reply may arrive while it is on its way.
        stream->noteReadSent();
    }
    // A stream ended meanwhile is still there until the next tick.
    if (sendSkypeCommand(command) == 0 && stream != nullptr) stream->noteReadFailed();
}

void KW_SKYPEAPPLICATION::freeEndedStreams()
{
    std::vector<KW_SKYPESTREAM*> done;
    // Swapped out first, so endedStreams is empty and the loop walks its own copy.
    done.swap(endedStreams);
    for (KW_SKYPESTREAM* stream : done) delete stream;
}

// ---------------------------------------------------------------- replies

void KW_SKYPEAPPLICATION::replyAlterApplication(const char* rest)
{
    if (connectTarget[0] != '\0') {
        char expected[COMMAND_SIZE];
        int length = formatInto(expected, sizeof(expected), "CONNECT %s", connectTarget);
        // Only the length of "CONNECT <handle>" is compared, so words after the handle do not stop
        // the match.
        if (strncmp(rest, expected, length) == 0) {
            trace("CONNECT REPLY OK\n");
            return;
        }
    }
    if (strncmp(rest, "READ", 4) == 0) {
        if (rest[4] == '\0') return;
        // Example: "READ bob:3 <hex>" leaves "bob:3 <hex>". Every stream gets it, and repRead
        // keeps only its own user:id.
        const char* text = rest + 5;
        for (size_t i = 0; i < streams.size(); ++i) {
            KW_SKYPESTREAM* stream = streams[i];
            if (stream != nullptr) stream->repRead(text);
        }
    }
}

int KW_SKYPEAPPLICATION::isEmptyList(const char* list)
{
    char word[WORD_SIZE];
    return nextToken(list, word, sizeof(word), nullptr) == nullptr ? 1 : 0;
}

void KW_SKYPEAPPLICATION::application(const char* rest)
{
    if (strncmp(rest, "CONNECTABLE", 11) == 0) {
        trace("APPLICATION xxxx CONNECTABLE メッセージを受信しました\n");
        // The words after "CONNECTABLE " go to the model with this slot's index; with no words, an
        // empty list goes instead.
        const char* list = rest[11] != '\0' ? rest + 12 : "";
        KW_SKYPEMODEL::getInstance()->setConnectable(index, list);
    } else if (strncmp(rest, "CONNECTING", 10) == 0) {
        trace("APPLICATION appname CONNECTING メッセージを受信しました\n");
    } else if (strncmp(rest, "STREAMS", 7) == 0) {
        onStreams(rest + 7, rest);
    } else if (strncmp(rest, "SENDING", 7) == 0) {
        onSending(rest + 7, rest);
    } else if (strncmp(rest, "RECEIVED", 8) == 0) {
        onReceived(rest + 8, rest);
    } else if (strncmp(rest, "DATAGRAM", 8) == 0) {
        onDatagram(rest + 8, rest);
    } else {
        trace("書式エラー：ここにはこないはず\n");
    }
}

void KW_SKYPEAPPLICATION::endStream(size_t slot, const char* how)
{
    // The slot is nulled first, so findStream and the probes skip the stream from here on. The
    // slot stays in the vector for createStream to reuse.
    KW_SKYPESTREAM* stream = streams[slot];
    streams[slot] = nullptr;
    stream->stopTcp();
    KW_EVENTLOG::getInstance()->writeFormat(2, "%s用 Skype STREAM は %s と　ID=%d %s",
                                            getProfileName(index), stream->getUser(),
                                            stream->streamId, how);
    // One of the stream's own operations may be what ended it (the client
    // answers while a command of the stream is on its way): it is freed by
    // the next tick, which no stream operation is ever inside of.
    endedStreams.push_back(stream);
}

void KW_SKYPEAPPLICATION::onStreams(const char* list, const char* rest)
{
    // An empty list ends every stream and clears the vector, null slots included. It sets state
    // back to 1, so polling goes on.
    if (isEmptyList(list)) {
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] != nullptr) endStream(i, "を切断");
        }
        streams.clear();
        state = 1;
        notifyStreamChange();
        trace("!!STREAM ALL DISCONNECT DETECT!\n");
        return;
    }

    // The whole list is checked before anything changes.
    std::vector<Entry> entries;
    char word[WORD_SIZE];
    const char* p = list;
    for (;;) {
        // For the entry bob:1 the user is bob and the id is 1; the id word ends at a comma.
        Entry entry;
        memset(&entry, 0, sizeof(entry));
        const char* q = nextToken(p, word, sizeof(word), ":");
        // When no user word can be read, the notice is dropped before any stream changes.
        if (q == nullptr) {
            trace("KW_SKYPEAPPLICATION::application(%s)書式エラーユーザ名なし\n", rest);
            return;
        }
        formatInto(entry.user, sizeof(entry.user), "%s", word);
        const char* r = nextToken(q, word, sizeof(word), ",");
        entry.id = readNumber(word);
        trace("CONNECT USERID=%s, ID=%d\n", entry.user, entry.id);
        entries.push_back(entry);
        if (r == nullptr) break;
        p = r;
    }

    // Cleared here so the sweep below ends every stream the list leaves out. Held and newly
    // created streams both get mark 1.
    for (KW_SKYPESTREAM* stream : streams) {
        if (stream != nullptr) stream->mark = 0;
    }

    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    KW_EVENTLOG* log = KW_EVENTLOG::getInstance();
    // Snapshot of cancelCount, which cancelStreams raises.
    const int cancels = cancelCount;
    for (const Entry& entry : entries) {
        KW_SKYPESTREAM* held = findStream(entry.user, entry.id);
        if (held != nullptr) {
            held->mark = 1;
            continue;
        }
        int peerAllowed = KW_SKYPEMODEL::getInstance()->isAllowedPeer(entry.user);
        int enabled = settings->isApplicationEnabled(index);
        int allowed = (peerAllowed == 1 && enabled == 1) ? 1 : 0;
        // Example: with multi-stream off, a new contact arriving while one stream is held is
        // refused. The same holds for a second new entry in this very list, since the first one
        // just filled the vector.
        int room = (settings->getMultiStream() == 1 && settings->getAppMode() == 0) ||
                   streams.empty();
        if (allowed && room) {
            createStream(entry.user, entry.id);
            notifyStreamChange();
        } else {
            // A refused stream is asked to disconnect and logged. No KW_SKYPESTREAM is made for
            // it.
            disconnectStream(entry.user, entry.id);
            log->writeFormat(2, "%s用 Skype STREAM は %s と　ID=%d を切断(拒否）",
                             getProfileName(index), entry.user, entry.id);
        }
        // The link was lost meanwhile and every stream is gone: the rest of
        // this list is out of date.
        if (cancelCount != cancels) return;
    }

    int removed = 0;
    // Streams the list left out are ended; their slots stay null for reuse.
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i] != nullptr && streams[i]->mark == 0) {
            endStream(i, "を切断");
            removed = 1;
        }
    }
    if (removed) notifyStreamChange();
}

void KW_SKYPEAPPLICATION::onSending(const char* list, const char* rest)
{
    // An empty SENDING list is the all-clear. Every stream may send again, and only after that
    // does each make up at most one missed tick.
    if (isEmptyList(list)) {
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] != nullptr) streams[i]->setCanSend();
        }
        trace("!!STREAM SENDING ALL CLEAR DETECT!\n");
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] != nullptr) streams[i]->catchUp();
        }
        return;
    }
    char user[WORD_SIZE];
    char word[WORD_SIZE];
    const char* p = list;
    // Entries look like bob:1=200 and are separated by spaces. A malformed entry stops the loop,
    // but the entries before it have already been passed on.
    while (p != nullptr) {
        const char* q = nextToken(p, user, sizeof(user), ":");
        if (q == nullptr) {
            trace("KW_SKYPEAPPLICATION::application(%s)書式エラーユーザ名なし\n", rest);
            return;
        }
        q = nextToken(q, word, sizeof(word), "=");
        if (q == nullptr) {
            trace("KW_SKYPEAPPLICATION::application(%s)書式エラー IDなし\n", rest);
            return;
        }
        int id = readNumber(word);
        p = nextToken(q, word, sizeof(word), " ");
        KW_SKYPESTREAM* stream = findStream(user, id);
        // An entry naming no held stream is ignored.
        if (stream != nullptr) stream->repSending(readNumber(word));
    }
}

void KW_SKYPEAPPLICATION::onReceived(const char* list, const char* rest)
{
    if (isEmptyList(list)) {
        trace("KW_SKYPEAPPLICATION::application() RECEIVE SEQ COMLETE!\n");
        return;
    }
    std::vector<Entry> entries;
    char word[WORD_SIZE];
    const char* p = list;
    while (p != nullptr) {
        Entry entry;
        memset(&entry, 0, sizeof(entry));
        // Same entry form as SENDING, user:id=bytes. Any malformed entry drops the whole notice,
        // since nothing is read before the list is parsed.
        const char* q = nextToken(p, word, sizeof(word), ":");
        if (q == nullptr) {
            trace("書式エラー:APPLICATION RECEIVED %s\n", rest);
            return;
        }
        formatInto(entry.user, sizeof(entry.user), "%s", word);
        q = nextToken(q, word, sizeof(word), "=");
        if (q == nullptr) {
            trace("書式エラー\n");
            return;
        }
        entry.id = readNumber(word);
        p = nextToken(q, word, sizeof(word), nullptr);
        entry.bytes = readNumber(word);
        entries.push_back(entry);
    }

    // One READ per notice. A stream whose socket queues are full is not
    // read now: its text stays with the client, and the tick reads it once
    // there is room.
    for (const Entry& entry : entries) {
        KW_SKYPESTREAM* stream = findStream(entry.user, entry.id);
        if (stream != nullptr && !stream->hasRoomForRead()) {
            if (!stream->isReadPending())
                trace("KW_SKYPEAPPLICATION::application() READ %s:%d held: queue full\n",
                      entry.user, entry.id);
            stream->setReadPending(1);
            continue;
        }
        // The stream may be null when the notice names no held stream. The READ is still sent;
        // only the stream's counters are skipped.
        sendRead(stream, entry.user, entry.id);
        // Entries after the one read here are neither read nor marked pending.
        return;
    }
}

void KW_SKYPEAPPLICATION::onDatagram(const char* list, const char* rest)
{
    // The datagram's form is only checked and traced on error; nothing is delivered.
    char word[WORD_SIZE];
    const char* q = nextToken(list, word, sizeof(word), ":");
    if (q != nullptr) q = nextToken(q, word, sizeof(word), "=");
    if (q != nullptr) q = nextToken(q, word, sizeof(word), nullptr);
    if (q == nullptr) trace("書式エラー:APPLICATION DATAGRAM %s\n", rest);
}

// ---------------------------------------------------------------- streams

KW_SKYPESTREAM* KW_SKYPEAPPLICATION::createStream(const char* user, int id)
{
    trace("KW_SKYPEAPPLICATION::createStream(%s, %d)", user, id);
    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    KW_SKYPESTREAM* stream = new KW_SKYPESTREAM();
    stream->setUser(user);
    stream->streamId = id;
    // Ports and host come from the settings entry for this slot's index.
    stream->localPort = settings->getClientPort(index);
    stream->setConnectPort(settings->getServerPort(index));
    stream->setHost(settings->getServerHost(index));
    stream->setAppName(name);

    // Fills the first null slot, so ended streams do not make the vector grow.
    size_t slot = 0;
    while (slot < streams.size() && streams[slot] != nullptr) ++slot;
    if (slot < streams.size())
        streams[slot] = stream;
    else
        streams.push_back(stream);

    stream->startTcp();
    // Marked so that a stream created inside onStreams survives that call's sweep of unmarked
    // streams.
    stream->mark = 1;
    state = 2;
    KW_EVENTLOG::getInstance()->writeFormat(2, "%s用 Skype STREAM は %s と　ID=%d で接続",
                                            getProfileName(index), user, id);
    return stream;
}

int KW_SKYPEAPPLICATION::hasStreamWithUser(const char* handle)
{
    for (KW_SKYPESTREAM* stream : streams) {
        // Matches on user only, whatever the id.
        if (stream != nullptr && strncmp(stream->getUser(), handle, NAME_SIZE) == 0) return 1;
    }
    return 0;
}

int KW_SKYPEAPPLICATION::anyStream(int (KW_SKYPESTREAM::*probe)())
{
    for (KW_SKYPESTREAM* stream : streams) {
        // The probe must give exactly 1. isLinkWaiting and isLinkConnected test connectionState 1
        // and 2 of the stream's link socket.
        if (stream != nullptr && (stream->*probe)() == 1) return 1;
    }
    return 0;
}

int KW_SKYPEAPPLICATION::isAnyLinkWaiting()
{
    return anyStream(&KW_SKYPESTREAM::isLinkWaiting);
}

int KW_SKYPEAPPLICATION::isAnyLinkConnected()
{
    return anyStream(&KW_SKYPESTREAM::isLinkConnected);
}

int KW_SKYPEAPPLICATION::isAnyPeerLinkConnected()
{
    return anyStream(&KW_SKYPESTREAM::isPeerLinkConnected);
}

void KW_SKYPEAPPLICATION::intervalTimer()
{
    // Frees the streams ended since the last tick before any stream runs.
    freeEndedStreams();
    for (size_t i = 0; i < streams.size(); ++i) {
        KW_SKYPESTREAM* stream = streams[i];
        if (stream != nullptr) stream->intervalTimer();
    }
    // Runs after every stream's tick, which moves held packets into the queues. A stream with
    // packets still held reports no room.
    for (size_t i = 0; i < streams.size(); ++i) {
        KW_SKYPESTREAM* stream = streams[i];
        if (stream != nullptr && stream->isReadPending() && stream->hasRoomForRead())
            sendRead(stream, stream->getUser(), stream->streamId);
    }
    // With POLL_TICKS 300, the counter runs 0 to 300, so the query goes out on every 301st 20 ms
    // tick, about 6 s apart.
    if (tickCounter < POLL_TICKS) {
        ++tickCounter;
    } else {
        tickCounter = 0;
        // Only while state is not 0, that is, after the CREATE reply and before a cancel.
        if (state != 0) requestConnectable();
    }
}

void KW_SKYPEAPPLICATION::trafficTimer()
{
    if (name[0] == '\0') return;
    double sent = 0;
    double received = 0;
    // Example: two streams that sent 1000 and 500 bytes give sent 1500, and both counters go back
    // to 0 for the next second.
    for (KW_SKYPESTREAM* stream : streams) {
        if (stream == nullptr) continue;
        sent += (double)stream->bytesSent;
        received += (double)stream->bytesReceived;
        stream->bytesSent = 0;
        stream->bytesReceived = 0;
    }
    for (size_t i = 0; i < listeners.size(); ++i) listeners[i]->notifyTraffic(index, sent, received);
}

void KW_SKYPEAPPLICATION::cancelStreams()
{
    // Raised first, so an onStreams loop running around this call sees the change and stops.
    ++cancelCount;
    // State 0 stops the CONNECTABLE poll until the next CREATE reply sets it again.
    state = 0;
    tickCounter = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i] != nullptr) endStream(i, "をキャンセル");
    }
    streams.clear();
    notifyStreamChange();
}
