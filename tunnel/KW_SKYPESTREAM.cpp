#include <winsock2.h>

#include "KW_SKYPESTREAM.h"

#include "CTolvanePropaty.h"
#include "KW_A2APACKET.h"
#include "KW_EVENTLOG.h"
#include "KW_QUE.h"
#include "KW_SOCKETTCP.h"
#include "KW_TCPMANAGER.h"
#include "KW_TCPMANAGERFORFTP.h"
#include "SkypeCommand.h"
#include "TextHelpers.h"
#include "Trace.h"

#include <cstdlib>
#include <cstring>

namespace {

KW_TCPMANAGER* makeManager(int ftp, int port)
{
    if (ftp) return new KW_TCPMANAGERFORFTP();
    return new KW_TCPMANAGER(port);
}

KW_SKYPESTREAM::ManagerFactory g_managerFactory = &makeManager;

}  // namespace

KW_SKYPESTREAM::TickStats KW_SKYPESTREAM::tickStats = {0, 0, 0, 0, 0, 0, 0, 0, 0};

KW_SKYPESTREAM::ManagerFactory KW_SKYPESTREAM::setManagerFactory(ManagerFactory factory)
{
    ManagerFactory previous = g_managerFactory;
    g_managerFactory = factory != nullptr ? factory : &makeManager;
    return previous;
}

KW_SKYPESTREAM::KW_SKYPESTREAM()
    : mark(0), streamId(0), localPort(0), bytesSent(0), bytesReceived(0), connectPort(0),
      commandBuffer(new char[TEXT_SIZE]), packetBuffer(new char[TEXT_SIZE]),
      hexBuffer(new char[TEXT_SIZE]), sendSeq(0), expectedSeq(0), canSend(1), peerLinkState(0),
      peerLinkFree(0), tcpManager(nullptr), idleTicks(0), sequenceBroken(0), readPending(0),
      readsOutstanding(0), readAge(0), missedTick(0), missedConnection(0)
{
    strcpy(name, "KW_SKYPESTREAM");
    memset(host, 0, sizeof(host));
    memset(user, 0, sizeof(user));
    memset(appName, 0, sizeof(appName));
    memset(commandBuffer, 0, TEXT_SIZE);
    memset(packetBuffer, 0, TEXT_SIZE);
    memset(hexBuffer, 0, TEXT_SIZE);
}

KW_SKYPESTREAM::~KW_SKYPESTREAM()
{
    delete tcpManager;
    tcpManager = nullptr;
    delete[] commandBuffer;
    delete[] packetBuffer;
    delete[] hexBuffer;
}

void KW_SKYPESTREAM::setUser(const char* handle)
{
    formatInto(user, sizeof(user), "%s", handle != nullptr ? handle : "");
}

void KW_SKYPESTREAM::setHost(const char* text)
{
    formatInto(host, sizeof(host), "%s", text != nullptr ? text : "");
}

void KW_SKYPESTREAM::setAppName(const char* text)
{
    formatInto(appName, sizeof(appName), "%s", text != nullptr ? text : "");
}

int KW_SKYPESTREAM::isFtpApplication()
{
    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    if (settings == nullptr) return 0;
    const char* ftpName = settings->getFtpApplicationName();
    if (ftpName == nullptr || ftpName[0] == '\0') return 0;
    return strcmp(appName, ftpName) == 0 ? 1 : 0;
}

KW_SOCKETTCP* KW_SKYPESTREAM::linkSocket() const
{
    return tcpManager != nullptr ? tcpManager->linkSocket : nullptr;
}

KW_SOCKETTCP* KW_SKYPESTREAM::dataLinkSocket() const
{
    return tcpManager != nullptr ? tcpManager->dataLinkSocket : nullptr;
}

void KW_SKYPESTREAM::startTcp()
{
    if (tcpManager == nullptr) tcpManager = g_managerFactory(isFtpApplication(), localPort);
    if (tcpManager != nullptr) tcpManager->startServer();
}

void KW_SKYPESTREAM::stopTcp()
{
    KW_TCPMANAGER* manager = tcpManager;
    if (manager == nullptr) return;
    // Cleared first: a command sent while the manager stops must not find it.
    tcpManager = nullptr;
    manager->stop();
    delete manager;
}

int KW_SKYPESTREAM::isLinkWaiting()
{
    KW_SOCKETTCP* socket = linkSocket();
    return (socket != nullptr && socket->connectionState == 1) ? 1 : 0;
}

int KW_SKYPESTREAM::isLinkConnected()
{
    KW_SOCKETTCP* socket = linkSocket();
    return (socket != nullptr && socket->connectionState == 2) ? 1 : 0;
}

// Only a live connection's relay thread drains its queue: a full queue of a
// connection that has ended never makes room (what comes for it is dropped),
// and holding the READ for it would keep the peer's next connect request
// from ever being read.
static int queueLacksRoom(KW_SOCKETTCP* socket, int need, size_t held)
{
    return socket != nullptr && socket->acceptsPeerData() &&
           (held > 0 || socket->fromPeerQueue->freeCount() < need);
}

int KW_SKYPESTREAM::hasRoomForRead()
{
    int need = readsOutstanding + 1;
    forgetEnded(linkSocket(), heldLink);
    forgetEnded(dataLinkSocket(), heldDataLink);
    if (queueLacksRoom(linkSocket(), need, heldLink.packets.size())) return 0;
    if (queueLacksRoom(dataLinkSocket(), need, heldDataLink.packets.size())) return 0;
    return 1;
}

void KW_SKYPESTREAM::noteReadSent()
{
    ++readsOutstanding;
    readAge = 0;
}

void KW_SKYPESTREAM::noteReadFailed()
{
    if (readsOutstanding > 0) --readsOutstanding;
}

void KW_SKYPESTREAM::forgetEnded(KW_SOCKETTCP* socket, HeldPackets& held)
{
    if (held.packets.empty()) return;
    if (socket != nullptr && socket->acceptsPeerData() &&
        socket->getPeerConnection() == held.connection)
        return;
    trace("KW_SKYPESTREAM: %u packets of an ended connection dropped\n",
          (unsigned)held.packets.size());
    held.packets.clear();
}

void KW_SKYPESTREAM::deliver(KW_SOCKETTCP* socket, HeldPackets& held, KW_A2APACKET* packet)
{
    forgetEnded(socket, held);
    if (held.packets.empty() && socket->fromPeerQueue->enqueue(packet->totalSize(), packet)) {
        socket->wake();
        return;
    }
    // The peer's close of a connection is kept behind its data even when
    // that data used up the room.
    const bool close = (packet->kind == KW_A2APACKET::KIND_LINK_CONTROL ||
                        packet->kind == KW_A2APACKET::KIND_DATALINK_CONTROL) &&
                       packet->command == KW_A2APACKET::CMD_DISCONNECT_REQUEST;
    if (held.packets.size() >= (size_t)HELD_LIMIT + (close ? 1 : 0)) {
        // Passing on what follows would leave a hole in the stream: the
        // connection ends on both sides instead, as a lost one does.
        trace("KW_SKYPESTREAM: packet of %d bytes finds no room port=%d: connection dropped\n",
              packet->dataSize, packet->port);
        held.packets.clear();
        socket->dropConnection();
        KW_EVENTLOG::getInstance()->writeFormat(0, "%s:TCP受信あふれ: %s Port=%d 切断", user, host,
                                                packet->port);
        return;
    }
    if (held.packets.empty()) held.connection = socket->getPeerConnection();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(packet);
    held.packets.emplace_back(bytes, bytes + packet->totalSize());
}

void KW_SKYPESTREAM::flushHeld(KW_SOCKETTCP* socket, HeldPackets& held)
{
    forgetEnded(socket, held);
    std::deque<std::vector<unsigned char>>& packets = held.packets;
    while (!packets.empty() &&
           socket->fromPeerQueue->enqueue((unsigned)packets.front().size(), packets.front().data())) {
        packets.pop_front();
        socket->wake();
    }
}

void KW_SKYPESTREAM::repSending(int bytes)
{
    trace("KW_SKYPESTREAM::repSending(%d)\n", bytes);
}

// ---------------------------------------------------------------- sending

int KW_SKYPESTREAM::sendWrite(const char* hex)
{
    size_t length = strlen(hex) + strlen(appName) + strlen(user) + 37;
    if (length > MAX_COMMAND) {
        // Kept for a caller that bypasses sendPacket; nothing of ours gets here.
        trace("KW_SKYPESTREAM::sendWrite() command too long (%u)\n", (unsigned)length);
        return 0;
    }
    formatInto(commandBuffer, TEXT_SIZE, "ALTER APPLICATION %s WRITE %s:%d %s", appName, user,
               streamId, hex);
    // Marked in flight before the send: the client may give its all-clear
    // while the command is still being handed over.
    canSend = 0;
    if (sendSkypeCommand(commandBuffer) == 0) {
        canSend = 1;
        return 0;
    }
    return 1;
}

int KW_SKYPESTREAM::sendPacket(KW_A2APACKET* packet, int length)
{
    // A command that cannot be sent must fail before it uses up a sequence
    // number, or the peer would see a gap.
    size_t commandLength = (size_t)length * 2 + strlen(appName) + strlen(user) + 37;
    if (length < KW_A2APACKET::HEADER_SIZE || (size_t)length * 2 + 1 > (size_t)TEXT_SIZE ||
        commandLength > MAX_COMMAND) {
        trace("KW_SKYPESTREAM::sendPacket() packet of %d bytes cannot be written\n", length);
        return 0;
    }
    KW_SOCKETTCP* link = linkSocket();
    if (link != nullptr) {
        packet->linkState = (uint16_t)(link->connectionState & 0xffff);
        packet->linkFreeSlots = (uint16_t)link->fromPeerQueue->freeCount();
    }
    KW_SOCKETTCP* dataLink = dataLinkSocket();
    if (dataLink != nullptr) {
        packet->dataLinkState = (uint16_t)(dataLink->connectionState & 0xffff);
        packet->dataLinkFreeSlots = (uint16_t)dataLink->fromPeerQueue->freeCount();
    }
    packet->seqNo = sendSeq;
    ++sendSeq;
    bytesSent += packet->dataSize;
    hexEncode(length, packet, hexBuffer, TEXT_SIZE);
    return sendWrite(hexBuffer);
}

int KW_SKYPESTREAM::sendDisconnect()
{
    formatInto(commandBuffer, TEXT_SIZE, "ALTER APPLICATION %s DISCONNECT %s:%d", appName, user,
               streamId);
    return (int)sendSkypeCommand(commandBuffer);
}

int KW_SKYPESTREAM::sendControlPacket(int port, int kind, int command, int result, int error)
{
    unsigned char buffer[KW_A2APACKET::HEADER_SIZE];
    KW_A2APACKET::init(buffer);
    KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(buffer);
    packet->port = (uint16_t)port;
    packet->kind = (uint16_t)kind;
    packet->command = (uint16_t)command;
    packet->result = (uint16_t)result;
    packet->errorCode = (uint16_t)error;
    return sendPacket(packet, KW_A2APACKET::HEADER_SIZE);
}

int KW_SKYPESTREAM::sendNullPacket()
{
    return sendControlPacket(0, KW_A2APACKET::KIND_NULL, 0, 0, 0);
}

int KW_SKYPESTREAM::sendConnectReply(int port, int result, int error)
{
    return sendControlPacket(port, KW_A2APACKET::KIND_LINK_CONTROL,
                             KW_A2APACKET::CMD_CONNECT_REPLY, result, error);
}

int KW_SKYPESTREAM::sendDataLinkConnectReply(int port, int result, int error)
{
    return sendControlPacket(port, KW_A2APACKET::KIND_DATALINK_CONTROL,
                             KW_A2APACKET::CMD_CONNECT_REPLY, result, error);
}

// Takes one packet from the link socket's queue and writes it; 1 when one
// was written. counted: the tick statistics take note.
int KW_SKYPESTREAM::sendFromLink(bool counted)
{
    auto note = [counted](unsigned long& counter) {
        if (counted) ++counter;
    };
    int sent = 0;
    KW_SOCKETTCP* link = linkSocket();
    if (link != nullptr && link->toPeerQueue->dequeue(packetBuffer)) {
        link->wake();   // room for the thread's next read
        KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(packetBuffer);
        if (KW_A2APACKET::checkStored(packet, KW_QUE::ENTRY_SIZE) &&
            sendPacket(packet, packet->totalSize()) == 1) {
            sent = 1;
            // The socket object is looked up again: the client may have
            // ended the stream while the WRITE was handed over.
            if (KW_SOCKETTCP* now = linkSocket()) {
                if (packet->kind == KW_A2APACKET::KIND_LINK_CONTROL &&
                    packet->command == KW_A2APACKET::CMD_CONNECT_REQUEST)
                    now->mark(KW_SOCKETTCP::MARK_REQUEST_WRITTEN);
                else if (packet->dataSize > 0)
                    now->markOnce(KW_SOCKETTCP::MARK_FIRST_WRITTEN);
            }
            if (packet->dataSize >= KW_SOCKETTCP::READ_SIZE)
                note(tickStats.sentFull);
            else if (packet->dataSize > 0)
                note(tickStats.sentPartial);
            else
                note(tickStats.sentControl);
            trace("KW_SKYPESTREAM::intervalTimer():Send A2A packet deque port=%d,kind=%d\n",
                  packet->port, packet->kind);
        } else {
            note(tickStats.other);
        }
    } else if (link != nullptr) {
        note(tickStats.queueEmpty);
    } else {
        note(tickStats.other);
    }

    return sent;
}

// A tick that found the last WRITE still waiting for its all-clear sends
// its packet when the all-clear comes instead of being lost; one WRITE is
// still in flight at a time. Only ticks that passed are made up (a few at
// most), so the stream writes no more packets than ticks have passed.
void KW_SKYPESTREAM::catchUp()
{
    KW_SOCKETTCP* link = linkSocket();
    forgetMissedTicks(link);
    if (missedTick == 0 || canSend == 0) return;
    --missedTick;
    if (sendFromLink(true)) ++tickStats.caughtUp;
    forgetMissedTicks(linkSocket());
}

void KW_SKYPESTREAM::forgetMissedTicks(KW_SOCKETTCP* link)
{
    if (missedTick == 0) return;
    if (link != nullptr && link->acceptsPeerData() &&
        link->getPeerConnection() == missedConnection && link->toPeerQueue->getCount() > 0)
        return;
    missedTick = 0;
}

void KW_SKYPESTREAM::intervalTimer()
{
    // READs that no reply ended (the client answered with an error, or not
    // at all) end here, so that they do not hold back reading for ever.
    if (readsOutstanding > 0 && ++readAge >= READ_EXPIRY_TICKS) {
        trace("KW_SKYPESTREAM: %d READs without a reply given up\n", readsOutstanding);
        readsOutstanding = 0;
    }
    flushHeld(linkSocket(), heldLink);
    flushHeld(dataLinkSocket(), heldDataLink);
    if (tcpManager == nullptr) return;
    // Only ticks while the link carries a connection tell about throughput.
    const bool counted = linkSocket() != nullptr && linkSocket()->acceptsPeerData();
    auto note = [counted](unsigned long& counter) {
        if (counted) ++counter;
    };
    note(tickStats.ticks);
    if (readPending) note(tickStats.readHeld);
    forgetMissedTicks(linkSocket());
    if (canSend == 0) {
        note(tickStats.noAllClear);
        // Only a tick that found a packet of a live connection waiting lost
        // anything.
        KW_SOCKETTCP* link = linkSocket();
        if (counted && link->toPeerQueue->getCount() > 0 && missedTick < CATCH_UP_LIMIT) {
            if (missedTick == 0) missedConnection = link->getPeerConnection();
            ++missedTick;
        }
        return;
    }

    int sent = sendFromLink(counted);
    forgetMissedTicks(linkSocket());

    // The send may have let the client in, and the stream may have been
    // stopped meanwhile: look at the manager again.
    KW_SOCKETTCP* dataLink = dataLinkSocket();
    if (dataLink != nullptr) {
        if (peerLinkState == 2 && peerLinkFree <= 20) {
            trace("SKIP SEND A2A data-link data\n");
        } else if (dataLink->toPeerQueue->dequeue(packetBuffer)) {
            dataLink->wake();
            KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(packetBuffer);
            if (KW_A2APACKET::checkStored(packet, KW_QUE::ENTRY_SIZE) &&
                sendPacket(packet, packet->totalSize()) == 1) {
                trace("KW_SKYPESTREAM::intervalTimer():Send A2A packet deque port=%d,kind=%d\n",
                      packet->port, packet->kind);
                return;
            }
        }
    }
    if (sent == 1) return;
    if (idleTicks < IDLE_LIMIT) {
        ++idleTicks;
        return;
    }
    if (sendNullPacket() != 0) idleTicks = 0;
}

// ---------------------------------------------------------------- receiving

int KW_SKYPESTREAM::repRead(const char* text)
{
    char identity[USER_SIZE + 16];
    int identityLength = formatInto(identity, sizeof(identity), "%s:%d", user, streamId);
    if (strncmp(text, identity, identityLength) != 0 ||
        (text[identityLength] != ' ' && text[identityLength] != '\0')) {
        trace("KW_SKYPESTREAM::repRead() SKIP NOT user=%s, id=%d\n", user, streamId);
        return 0;
    }
    if (readsOutstanding > 0) --readsOutstanding;
    readAge = 0;
    if (text[identityLength] == '\0') {
        // The client had nothing to give.
        trace("KW_SKYPESTREAM::repRead() empty READ reply\n");
        return 1;
    }
    trace("READ REPLY OK\n");

    memset(packetBuffer, 0, TEXT_SIZE);
    // The buffer keeps one spare byte so that an FTP payload stays a text.
    int length = hexDecode(text + identityLength + 1, packetBuffer, TEXT_SIZE - 1);
    if (!KW_A2APACKET::checkReceived(packetBuffer, length)) return 1;

    KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(packetBuffer);
    const bool inSequence = packet->seqNo == expectedSeq;
    ++expectedSeq;
    if (!inSequence) {
        // A gap or a repeat: nothing from here on can be delivered in order.
        // The stream is ended, and asked again for each packet out of step
        // (the client or the peer may have missed the first request).
        trace("SEQ NO Error headerSEQ=%d, thisSEQ=%d\n", (int)packet->seqNo, (int)expectedSeq - 1);
        sequenceBroken = 1;
        sendDisconnect();
        return 1;
    }
    if (sequenceBroken) {
        trace("KW_SKYPESTREAM::repRead() packet seq=%u dropped after a sequence error\n",
              (unsigned)packet->seqNo);
        return 1;
    }
    peerLinkState = packet->linkState;
    peerLinkFree = packet->linkFreeSlots;
    int ftp = isFtpApplication();
    bytesReceived += packet->dataSize;

    switch (packet->kind) {
    case KW_A2APACKET::KIND_NULL:
        trace("receive NULL packet !\n");
        break;
    case KW_A2APACKET::KIND_LINK_CONTROL:
    case KW_A2APACKET::KIND_DATALINK_CONTROL:
        handleControl(packet, ftp);
        break;
    case KW_A2APACKET::KIND_LINK_DATA:
    case KW_A2APACKET::KIND_DATALINK_DATA:
        handleData(packet, ftp);
        break;
    default:
        break;
    }
    return 1;
}

void KW_SKYPESTREAM::handleControl(KW_A2APACKET* packet, int ftp)
{
    KW_EVENTLOG* log = KW_EVENTLOG::getInstance();
    const int port = packet->port;
    const bool link = packet->kind == KW_A2APACKET::KIND_LINK_CONTROL;
    if (tcpManager == nullptr) return;

    switch (packet->command) {
    case KW_A2APACKET::CMD_CONNECT_REQUEST: {
        // The target is this side's own setting, never one named by the peer.
        int r;
        if (link) {
            trace("A2A RECIEV CONNECT-REQUEST:port:%d\n", port);
            r = tcpManager->notifyTcpConnectRequest(connectPort, host);
        } else {
            r = tcpManager->notifyDataLinkConnectRequest(port, host);
        }
        // The manager keeps the error of this very failure.
        int error = (r == 1) ? 0 : (tcpManager->getConnectError() & 0xffff);
        int result = (r == 1) ? KW_A2APACKET::RESULT_OK : KW_A2APACKET::RESULT_NG;
        int written = link ? sendConnectReply(port, result, error)
                           : sendDataLinkConnectReply(port, result, error);
        if (link && linkSocket() != nullptr) linkSocket()->mark(KW_SOCKETTCP::MARK_REPLY_WRITTEN);
        if (written == 1) {
            if (link)
                log->writeFormat(2, r == 1 ? "%s:TCP接続要求: %s Port=%d 接続"
                                           : "%s:TCP接続要求: %s Port=%d 接続に失敗",
                                 user, host, connectPort);
            else
                log->writeFormat(2, r == 1 ? "%s:TCP接続要求(d-link): %s Port=%d 接続"
                                           : "%s:TCP接続要求(d-link): %s Port=%d 接続に失敗",
                                 user, host, port);
        }
        break;
    }
    case KW_A2APACKET::CMD_CONNECT_REPLY:
        trace("A2A RECIEV CONNECT-REPLY:port:%d\n", port);
        if (link)
            tcpManager->notifyTcpConnectReply(port, packet->result);
        else
            tcpManager->notifyDataLinkConnectReply(port, packet->result);
        break;
    case KW_A2APACKET::CMD_DISCONNECT_REQUEST: {
        if (link && ftp && port != localPort) break;
        if (link) trace("A2A RECIEV DISCONNECT-REQUEST:port:%d\n", port);
        KW_SOCKETTCP* socket = link ? linkSocket() : dataLinkSocket();
        if (socket == nullptr) {
            if (link) {
                tcpManager->notifyTcpDisconnect(port);
                trace("PEERからのDISCONNECTをオブジェクト設定がないのでTCPMANAGERに通知しました\n");
            } else {
                tcpManager->notifyDataLinkDisconnect(port);
            }
        } else if (!socket->acceptsPeerData()) {
            // The end of a connection that is over here already (the peer's
            // echo of our own close, or a connect that failed): nothing to
            // close.
            trace("KW_SKYPESTREAM: DISCONNECT of an ended connection dropped port=%d\n", port);
            break;
        } else {
            // Behind the data that came before it: queued, or held with the
            // data held for a full queue. The relay thread writes what came
            // before it, then closes.
            deliver(socket, link ? heldLink : heldDataLink, packet);
            if (link) trace("PEERからのDISCONNECTをQUEしました\n");
        }
        log->writeFormat(2, link ? "%s:TCP切断要求: %s Port=%d 切断" : "%s:TCP切断要求(d-link): %s Port=%d 切断",
                         user, host, port);
        break;
    }
    default:
        break;
    }
}

void KW_SKYPESTREAM::handleData(KW_A2APACKET* packet, int ftp)
{
    if (packet->kind == KW_A2APACKET::KIND_LINK_DATA) {
        KW_SOCKETTCP* socket = linkSocket();
        if (socket == nullptr) return;
        if (ftp) {
            rewriteFtp(packet);
            socket = linkSocket();
            if (socket == nullptr) return;
        }
        if (!socket->acceptsPeerData()) {
            trace("KW_SKYPESTREAM::repRead() link data of an ended connection dropped (%d bytes)\n",
                  packet->dataSize);
            return;
        }
        // Room was made sure of before the READ went out; should a READ have
        // been counted out too early, the packet waits here for room.
        deliver(socket, heldLink, packet);
        return;
    }

    KW_SOCKETTCP* socket = dataLinkSocket();
    if (socket == nullptr) return;
    if (!socket->acceptsPeerData()) {
        trace("KW_SKYPESTREAM::repRead() data-link data of an ended connection dropped (%d bytes)\n",
              packet->dataSize);
        return;
    }
    // Reading is held while this queue is full, as for the link.
    deliver(socket, heldDataLink, packet);
}

// ---------------------------------------------------------------- FTP

namespace {

bool isNumber(const char* text, bool mayBeEmpty)
{
    if (*text == '\0') return mayBeEmpty;
    size_t length = 0;
    for (const char* p = text; *p; ++p, ++length) {
        if (*p < '0' || *p > '9') return false;
    }
    return length <= 5;
}

// Reads the six numbers of a passive reply or PORT command from start, which
// points one character into the first number. The first five tokens end at
// ",", the last at lastDelimiter (null: white space or punctuation). Returns
// the port, or -1 when the numbers are not all there and all decimal.
int readFtpPort(const char* start, const char* lastDelimiter, bool lastMayEndText, int* p1Out,
                int* p2Out)
{
    char tokens[6][128];
    const char* p = start;
    for (int i = 0; i < 5; ++i) {
        p = nextToken(p, tokens[i], sizeof(tokens[i]), ",");
        if (p == nullptr) return -1;
        if (!isNumber(tokens[i], i == 0)) return -1;
    }
    p = nextToken(p, tokens[5], sizeof(tokens[5]), lastDelimiter);
    if (p == nullptr && !lastMayEndText) return -1;
    if (!isNumber(tokens[5], false)) return -1;
    int p1 = atoi(tokens[4]);
    int p2 = atoi(tokens[5]);
    *p1Out = p1;
    *p2Out = p2;
    return p1 * 256 + p2;
}

}  // namespace

// Opens the local data link for port and, when it listens elsewhere,
// replaces the payload by prefix, this PC's address and the new port, then
// closer and a line end. 1 when the payload was replaced.
int KW_SKYPESTREAM::announceDataLink(KW_A2APACKET* packet, int port, const char* prefix,
                                     const char* closer, const char* traceText)
{
    if ((unsigned)port > 0xffff || tcpManager == nullptr) return 0;
    KW_EVENTLOG* log = KW_EVENTLOG::getInstance();
    int n = tcpManager->openDataLink(port);
    if (n == -1) {
        log->writeFormat(2, "%sとのFTP接続:%sとのd-port=%d 作成失敗.", user, host, port);
        return 0;
    }
    if (n == port) return 0;
    char* payload = reinterpret_cast<char*>(packet->payload());
    unsigned long a = KW_SOCKETTCP::getLocalAddress();
    int length = formatInto(payload, TEXT_SIZE - 1 - KW_A2APACKET::HEADER_SIZE,
                            "%s%d,%d,%d,%d,%d,%d%s\r\n", prefix, (int)(a & 255),
                            (int)((a >> 8) & 255), (int)((a >> 16) & 255), (int)((a >> 24) & 255),
                            (n >> 8) & 255, n & 255, closer);
    packet->dataSize = (uint16_t)length;
    trace(traceText, payload);
    log->writeFormat(2, "%sとのFTP接続:%sとのd-port=%d/%d 作成", user, host, n, port);
    return 1;
}

void KW_SKYPESTREAM::rewriteFtp(KW_A2APACKET* packet)
{
    static const char passive[] = "227 ENTERING PASSIVE MODE (";
    static const char portCommand[] = "PORT ";
    const size_t UPPER_SIZE = 10368;
    const char* payload = reinterpret_cast<const char*>(packet->payload());
    // The payload is a text up to its first NUL; the decode buffer was
    // zeroed, so it ends at dataSize at the latest.
    size_t payloadLength = strnlen(payload, packet->dataSize);
    char upper[UPPER_SIZE + 1];
    size_t copyLength = payloadLength < UPPER_SIZE ? payloadLength : UPPER_SIZE;
    memcpy(upper, payload, copyLength);
    upper[copyLength] = '\0';
    toUpperInPlace(upper);

    int p1 = 0, p2 = 0;
    if (strncmp(upper, passive, sizeof(passive) - 1) == 0 && payloadLength > sizeof(passive)) {
        int port = readFtpPort(payload + sizeof(passive), ")", false, &p1, &p2);
        if (port < 0) {
            trace("A2AMODEL:passive reply without six numbers passed unchanged\n");
        } else {
            trace("A2AMODEL iport1=%d\n", p1);
            trace("A2AMODEL iport2=%d\n", p2);
            trace("A2AMODEL:find Entering Passive port=%d\n", port);
            if (announceDataLink(packet, port, passive, ")", "A2AMODEL make string:%s")) return;
        }
    }

    if (strncmp(upper, portCommand, sizeof(portCommand) - 1) == 0 &&
        payloadLength > sizeof(portCommand)) {
        int port = readFtpPort(payload + sizeof(portCommand), nullptr, true, &p1, &p2);
        if (port < 0) {
            trace("A2AMODEL:PORT command without six numbers passed unchanged\n");
            return;
        }
        trace("A2AMODEL:find Port Command port=%d\n", port);
        announceDataLink(packet, port, portCommand, "", "A2AMODEL: make string:%s");
    }
}
