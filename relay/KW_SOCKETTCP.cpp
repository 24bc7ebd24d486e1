#include "KW_SOCKETTCP.h"

#include "KW_A2APACKET.h"
#include "KW_EVENTLOG.h"
#include "Trace.h"

#include <process.h>

#include <cstring>

int g_localOnly = 1;

namespace {
int g_winsockStarted = 0;

// The flags shared with the thread are plain 32-bit words; these keep the
// compiler from caching them across the polling loops.
inline int loadFlag(const int& flag)
{
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}

inline void storeFlag(int& flag, int value)
{
    __atomic_store_n(&flag, value, __ATOMIC_RELEASE);
}

inline int swapFlag(int& flag, int expected, int value)
{
    return __atomic_compare_exchange_n(&flag, &expected, value, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE) ? 1 : 0;
}

unsigned long resolveByName(const char* host, int* error)
{
    hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) {
        *error = WSAGetLastError();
        if (*error == 0) *error = WSAHOST_NOT_FOUND;
        return INADDR_NONE;
    }
    unsigned long address;
    memcpy(&address, entry->h_addr_list[0], sizeof(address));
    return address;
}

HANDLE startByRuntime(unsigned(__stdcall* entry)(void*), void* argument)
{
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, entry, argument, 0, nullptr));
}

KW_SOCKETTCP::Resolver g_resolver = &resolveByName;
KW_SOCKETTCP::ThreadStarter g_threadStarter = &startByRuntime;
KW_SOCKETTCP::ReplyHook g_replyHook = nullptr;
int g_defaultSendWaitLimit = KW_SOCKETTCP::SEND_WAIT_LIMIT;

// The reply word: the number of the request it is about and its state, so
// that an answer is switched in only for the very request it answers.
const unsigned REQUEST_MASK = 0x3fffffff;

inline int replyWordOf(int request, int state)
{
    return (int)((((unsigned)request & REQUEST_MASK) << 2) | (unsigned)state);
}

inline int stateOf(int word)
{
    return word & 3;
}

// A host name that a name server could answer: dot-separated labels of
// letters, digits, '-' and '_'. Anything else is refused before any query.
bool isPlausibleName(const char* host)
{
    size_t length = strlen(host);
    if (length == 0 || length > 253) return false;
    size_t label = 0;
    for (const char* p = host; *p; ++p) {
        char c = *p;
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok || ++label > 63) return false;
    }
    return label > 0;
}

// Pause of the accept cycle after a failed accept.
const int ACCEPT_RETRY_MS = 200;
// Longest idle wait of a relay pass before it looks again by itself.
const int IDLE_WAIT_MS = 100;
// Longest wait for a client before accept looks again by itself.
const int ACCEPT_WAIT_MS = 200;
// Longest single wait inside select, so that a stop request is seen soon.
const long SELECT_SLICE_US = 20000;

void closeHandle(SOCKET& handle, bool orderly)
{
    if (handle == INVALID_SOCKET) return;
    if (orderly) shutdown(handle, SD_BOTH);
    closesocket(handle);
    handle = INVALID_SOCKET;
}

void setNonBlocking(SOCKET handle)
{
    u_long on = 1;
    ioctlsocket(handle, FIONBIO, &on);
}
}  // namespace

KW_SOCKETTCP::Resolver KW_SOCKETTCP::setResolver(Resolver resolver)
{
    Resolver previous = g_resolver;
    g_resolver = resolver != nullptr ? resolver : &resolveByName;
    return previous;
}

KW_SOCKETTCP::ThreadStarter KW_SOCKETTCP::setThreadStarter(ThreadStarter starter)
{
    ThreadStarter previous = g_threadStarter;
    g_threadStarter = starter != nullptr ? starter : &startByRuntime;
    return previous;
}

KW_SOCKETTCP::ReplyHook KW_SOCKETTCP::setReplyHook(ReplyHook hook)
{
    ReplyHook previous = g_replyHook;
    g_replyHook = hook;
    return previous;
}

int KW_SOCKETTCP::setDefaultSendWaitLimit(int limit)
{
    int previous = g_defaultSendWaitLimit;
    g_defaultSendWaitLimit = limit;
    return previous;
}

KW_SOCKETTCP::KW_SOCKETTCP()
    : connectionState(STATE_IDLE),
      fromPeerQueue(nullptr),
      toPeerQueue(nullptr),
      listenSocket(INVALID_SOCKET),
      socket(INVALID_SOCKET),
      threadHandle(nullptr),
      wakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
    strcpy(name, "KW_SOCKETTCP");
    init();
}

KW_SOCKETTCP::~KW_SOCKETTCP()
{
    if (threadHandle) stopThread();
    closeListen();
    closeConnection();
    delete fromPeerQueue;
    delete toPeerQueue;
    if (wakeEvent != nullptr) CloseHandle(wakeEvent);
}

void KW_SOCKETTCP::wake()
{
    if (wakeEvent != nullptr) SetEvent(wakeEvent);
}

// An idle pass of the thread ends early when the stream queued or took a
// packet, or when the connection has bytes or ended (see relay()).
void KW_SOCKETTCP::idleWait(int ms)
{
    if (wakeEvent != nullptr)
        WaitForSingleObject(wakeEvent, (DWORD)ms);
    else
        Sleep((DWORD)ms);
}

void KW_SOCKETTCP::init()
{
    startWinsock();
    if (threadHandle) stopThread();
    closeListen();
    closeConnection();
    memset(recvBuffer, 0, sizeof(recvBuffer));
    recvLength = 0;
    stagedLength = 0;
    gatherReads = 1;
    memset(packetBuffer, 0, sizeof(packetBuffer));
    sendLength = 0;
    memset(&bindAddress, 0, sizeof(bindAddress));
    memset(&peerAddress, 0, sizeof(peerAddress));
    memset(&targetAddress, 0, sizeof(targetAddress));
    type = TYPE_NONE;
    port = 0;
    realPort = 0;
    stopFlag = 0;
    replyWord = replyWordOf(0, REPLY_NONE);
    running = 0;
    connectionState = STATE_IDLE;
    closeFlag = 0;
    sendStalled = 0;
    sendWaitLimit = g_defaultSendWaitLimit;
    lastError = 0;
    requestsSent = 0;
    repliesSeen = 0;
    currentRequest = 0;
    peerDataWanted = 0;
    peerConnection = 0;
    replyTimeoutMs = REPLY_TIMEOUT_MS;
    targetHost[0] = '\0';
    clearMarks();
    isLink = 1;
    delete fromPeerQueue;
    delete toPeerQueue;
    fromPeerQueue = new KW_QUE();
    toPeerQueue = new KW_QUE();
}

int KW_SOCKETTCP::startWinsock()
{
    if (g_winsockStarted == 0) {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 0), &data) == 0) {
            g_winsockStarted = 1;
        } else {
            trace("WINSOCKの初期化エラー\n");
        }
    }
    return g_winsockStarted;
}

int KW_SOCKETTCP::queuesValid()
{
    if (fromPeerQueue && toPeerQueue && fromPeerQueue->isValid() && toPeerQueue->isValid()) return 1;
    trace("KW_SOCKETTCP: packet queues unusable port=%d\n", port);
    lastError = WSAENOBUFS;
    return 0;
}

int KW_SOCKETTCP::stopRequested()
{
    return loadFlag(stopFlag);
}

void KW_SOCKETTCP::setState(int value)
{
    storeFlag(connectionState, value);
}

int KW_SOCKETTCP::getReplyState()
{
    return stateOf(loadFlag(replyWord));
}

void KW_SOCKETTCP::clearReply()
{
    storeFlag(replyWord, replyWordOf(0, REPLY_NONE));
}

int KW_SOCKETTCP::setReplyOk()
{
    return takeReply(REPLY_OK);
}

int KW_SOCKETTCP::setReplyNg()
{
    return takeReply(REPLY_NG);
}

// Runs on the user-interface thread. The peer answers the requests in the
// order it reads them, so the n-th answer is the n-th request's.
int KW_SOCKETTCP::takeReply(int result)
{
    if (repliesSeen >= loadFlag(requestsSent)) {
        // No request is without its answer: a second answer to the current
        // one (a forward connect reports its real outcome after agreeing).
        // Only an NG for a connection being relayed still matters.
        int word = loadFlag(replyWord);
        if (result == REPLY_NG && loadFlag(peerDataWanted) && stateOf(word) == REPLY_OK &&
            swapFlag(replyWord, word, (word & ~3) | REPLY_NG)) {
            storeFlag(peerDataWanted, 0);
            wake();
            trace("KW_SOCKETTCP: late NG ends the connection port=%d\n", port);
            return 1;
        }
        trace("KW_SOCKETTCP: answer without a request dropped port=%d\n", port);
        return 0;
    }
    int answered = ++repliesSeen;
    // The thread may give the request up, accept the next client and wait
    // again at any moment: the switch below succeeds only while the word
    // still names this very request as waiting.
    const int waiting = replyWordOf(answered, REPLY_WAITING);
    if (loadFlag(replyWord) != waiting) {
        trace("KW_SOCKETTCP: answer to a given-up request dropped port=%d\n", port);
        return 0;
    }
    if (g_replyHook != nullptr) g_replyHook(this);
    // What reached the queue before this answer was the former connection's
    // (the waiting thread takes nothing from it): gone before the thread can
    // see the answer.
    // Marked wanted before the thread can see the answer, so that its end
    // of the connection, however soon, is what stays.
    if (result == REPLY_OK) {
        fromPeerQueue->reset();
        beginPeerData();
    }
    if (!swapFlag(replyWord, waiting, replyWordOf(answered, result))) {
        storeFlag(peerDataWanted, 0);
        trace("KW_SOCKETTCP: answer to a given-up request dropped port=%d\n", port);
        return 0;
    }
    mark(MARK_REPLY_READ);
    wake();
    return 1;
}

double KW_SOCKETTCP::now()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart * 1000.0 / (double)frequency.QuadPart;
}

void KW_SOCKETTCP::mark(Mark which)
{
    marks[which] = now();
}

void KW_SOCKETTCP::markOnce(Mark which)
{
    if (marks[which] == 0) marks[which] = now();
}

void KW_SOCKETTCP::clearMarks()
{
    for (double& m : marks) m = 0;
}

int KW_SOCKETTCP::acceptsPeerData()
{
    return loadFlag(peerDataWanted);
}

void KW_SOCKETTCP::beginPeerData()
{
    ++peerConnection;
    storeFlag(peerDataWanted, 1);
}

void KW_SOCKETTCP::setReplyTimeout(int ms)
{
    storeFlag(replyTimeoutMs, ms);
}

void KW_SOCKETTCP::setSendWaitLimit(int limit)
{
    storeFlag(sendWaitLimit, limit);
}


int KW_SOCKETTCP::isRunning()
{
    return loadFlag(running);
}

int KW_SOCKETTCP::isSendStalled()
{
    return loadFlag(sendStalled);
}

void KW_SOCKETTCP::requestClose()
{
    storeFlag(closeFlag, CLOSE_PEER);
    wake();
}

void KW_SOCKETTCP::dropConnection()
{
    storeFlag(peerDataWanted, 0);
    storeFlag(closeFlag, CLOSE_LOST);
    wake();
}

int KW_SOCKETTCP::isThreadAlive()
{
    return threadHandle != nullptr && WaitForSingleObject(threadHandle, 0) == WAIT_TIMEOUT;
}

void KW_SOCKETTCP::closeConnection()
{
    closeHandle(socket, true);
}

void KW_SOCKETTCP::closeListen()
{
    closeHandle(listenSocket, false);
}

// Sleeps ms in short steps; 0 as soon as a stop is requested.
int KW_SOCKETTCP::sleepUnlessStopped(int ms)
{
    while (ms > 0) {
        if (stopRequested()) return 0;
        int step = ms < PASS_SLEEP_MS ? ms : PASS_SLEEP_MS;
        Sleep(step);
        ms -= step;
    }
    return !stopRequested();
}

// Waits until the connection takes bytes again, at most ms; 0 as soon as
// a stop is requested or the connection is dropped.
int KW_SOCKETTCP::waitWritable(int ms)
{
    DWORD started = GetTickCount();
    while (!stopRequested() && loadFlag(closeFlag) != CLOSE_LOST) {
        int left = ms - (int)(GetTickCount() - started);
        if (left <= 0) return 1;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        timeval slice = {0, (long)(left < PASS_SLEEP_MS ? left : PASS_SLEEP_MS) * 1000};
        int ready = select(0, nullptr, &writable, nullptr, &slice);
        if (ready != 0) return 1;   // writable, or failed: the send will tell
    }
    return 0;
}

// Before the object becomes a server or client again: a former thread is
// over, its sockets closed and its flags cleared.
void KW_SOCKETTCP::prepareReuse()
{
    if (threadHandle) stopThread();
    closeListen();
    closeConnection();
    storeFlag(stopFlag, 0);
    storeFlag(closeFlag, CLOSE_NONE);
    storeFlag(peerDataWanted, 0);
    clearReply();
    lastError = 0;
}

int KW_SOCKETTCP::makeListenSocket(unsigned long address, int bindPort)
{
    if (!queuesValid()) return 0;
    listenSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listenSocket == INVALID_SOCKET) {
        lastError = WSAGetLastError();
        trace("socket Error: %d\n", lastError);
        return 0;
    }
    memset(&bindAddress, 0, sizeof(bindAddress));
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons((u_short)bindPort);
    bindAddress.sin_addr.s_addr = address;
    BOOL reuse = TRUE;
    setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
               sizeof(reuse));
    if (bind(listenSocket, reinterpret_cast<sockaddr*>(&bindAddress), sizeof(bindAddress)) ==
        SOCKET_ERROR) {
        lastError = WSAGetLastError();
        trace("bind Error: %d\n", lastError);
        return 0;
    }
    if (listen(listenSocket, 1) == SOCKET_ERROR) {
        lastError = WSAGetLastError();
        trace("listen Error: %d\n", lastError);
        return 0;
    }
    // accept waits in select, so that a stop request ends the wait.
    setNonBlocking(listenSocket);
    return 1;
}

int KW_SOCKETTCP::createServerSocket(int port)
{
    prepareReuse();
    this->port = port;
    realPort = port;
    if (port <= 0 || port > 65535) {
        lastError = WSAEINVAL;
        trace("bind Error: %d\n", lastError);
        return 0;
    }
    if (!makeListenSocket(g_localOnly ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY), port)) return 0;
    trace("サーバソケットを作成しました. port:%d\n", port);
    type = TYPE_SERVER;
    setState(STATE_IDLE);
    return 1;
}

int KW_SOCKETTCP::createServerSocketAnyPort(int port)
{
    prepareReuse();
    this->port = port;
    if (!makeListenSocket(htonl(INADDR_ANY), 0)) return 0;
    sockaddr_in bound;
    int length = sizeof(bound);
    if (getsockname(listenSocket, reinterpret_cast<sockaddr*>(&bound), &length) == SOCKET_ERROR) {
        // Without the bound port there is nothing to announce.
        lastError = WSAGetLastError();
        trace("getsockname failed.:%d\n", lastError);
        closeListen();
        return 0;
    }
    realPort = ntohs(bound.sin_port);
    trace("** sin.sin_port=%d\n", realPort);
    trace("サーバソケットを作成しました. port:%d\n", port);
    type = TYPE_SERVER;
    setState(STATE_IDLE);
    fromPeerQueue->reset();
    toPeerQueue->reset();
    return 1;
}

int KW_SOCKETTCP::acceptClient()
{
    setState(STATE_ACCEPTING);
    // A waiting client, or stopThread, wakes the wait at once; the time-out
    // is only a safety net.
    if (wakeEvent != nullptr) WSAEventSelect(listenSocket, wakeEvent, FD_ACCEPT);
    for (;;) {
        int error = 0;
        if (stopRequested()) {
            error = WSAEINTR;
        } else {
            int length = sizeof(peerAddress);
            SOCKET accepted = accept(listenSocket, reinterpret_cast<sockaddr*>(&peerAddress), &length);
            if (accepted != INVALID_SOCKET) {
                // The accepted socket would inherit the listening socket's
                // event selection.
                if (wakeEvent != nullptr) WSAEventSelect(accepted, nullptr, 0);
                socket = accepted;
                trace("accepted connection from %s, port=%d\n", inet_ntoa(peerAddress.sin_addr),
                      ntohs(peerAddress.sin_port));
                setState(STATE_CONNECTED);
                return 1;
            }
            error = WSAGetLastError();
            // Nobody waiting yet, or the client gave up meanwhile: wait on.
            if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) {
                idleWait(ACCEPT_WAIT_MS);
                continue;
            }
        }
        trace("accept Error: %d\n", error);
        setState(STATE_IDLE);
        return 0;
    }
}

int KW_SOCKETTCP::createClientSocket(int port, const char* host)
{
    prepareReuse();
    clearMarks();
    mark(MARK_BEGUN);
    this->port = port;
    if (!queuesValid()) return 0;
    if (port <= 0 || port > 65535 || host == nullptr || host[0] == '\0') {
        lastError = WSAEADDRNOTAVAIL;
        trace("connect target invalid: port=%d\n", port);
        WSASetLastError(lastError);
        return 0;
    }
    unsigned long address = inet_addr(host);
    targetHost[0] = '\0';
    if (strcmp(host, "localhost") == 0 || strcmp(host, "LOCALHOST") == 0) {
        address = htonl(INADDR_LOOPBACK);
    } else if (address == INADDR_NONE || strcmp(host, "255.255.255.255") == 0) {
        if (!isPlausibleName(host)) {
            lastError = WSAHOST_NOT_FOUND;
            trace("gethostbyname Error: %d port=%d\n", lastError, port);
            WSASetLastError(lastError);
            return 0;
        }
        // Looked up by connectServer on the connecting thread.
        snprintf(targetHost, sizeof(targetHost), "%s", host);
        address = INADDR_NONE;
    }
    SOCKET created = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (created == INVALID_SOCKET) {
        lastError = WSAGetLastError();
        trace("socket Error: %d\n", lastError);
        WSASetLastError(lastError);
        return 0;
    }
    socket = created;
    memset(&targetAddress, 0, sizeof(targetAddress));
    targetAddress.sin_family = AF_INET;
    targetAddress.sin_port = htons((u_short)port);
    targetAddress.sin_addr.s_addr = address;
    trace("クライアントソケットを作成しました. port:%d\n", port);
    type = TYPE_CLIENT;
    setState(STATE_IDLE);
    fromPeerQueue->reset();
    toPeerQueue->reset();
    // From here the peer's packets are this connection's, also while it is
    // still being made (connectServer takes the mark back if it fails).
    beginPeerData();
    return 1;
}

int KW_SOCKETTCP::resolveTarget()
{
    if (targetHost[0] == '\0') return 1;
    int error = 0;
    unsigned long address = g_resolver(targetHost, &error);
    if (address == INADDR_NONE) {
        lastError = error != 0 ? error : WSAHOST_NOT_FOUND;
        trace("gethostbyname Error: %d port=%d\n", lastError, port);
        return 0;
    }
    targetAddress.sin_addr.s_addr = address;
    targetHost[0] = '\0';
    return 1;
}

int KW_SOCKETTCP::connectServer()
{
    int error = WSAENOTSOCK;
    if (socket != INVALID_SOCKET && !resolveTarget()) {
        error = lastError;
    } else if (socket != INVALID_SOCKET) {
        // Non-blocking, so that the forward thread can be stopped while the
        // system is still trying; on the user-interface thread it simply
        // waits for the system's answer.
        setNonBlocking(socket);
        error = 0;
        if (connect(socket, reinterpret_cast<sockaddr*>(&targetAddress), sizeof(targetAddress)) ==
            SOCKET_ERROR) {
            error = WSAGetLastError();
            while (error == WSAEWOULDBLOCK) {
                if (stopRequested()) {
                    error = WSAEINTR;
                    break;
                }
                fd_set writable, failed;
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(socket, &writable);
                FD_SET(socket, &failed);
                timeval slice = {0, SELECT_SLICE_US};
                int ready = select(0, nullptr, &writable, &failed, &slice);
                if (ready == 0) continue;
                if (ready == SOCKET_ERROR) {
                    error = WSAGetLastError();
                    break;
                }
                int result = 0;
                int length = sizeof(result);
                if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result),
                               &length) == SOCKET_ERROR) {
                    result = WSAGetLastError();
                }
                if (result == 0 && !FD_ISSET(socket, &writable)) result = WSAECONNREFUSED;
                error = result;
            }
        }
    }
    if (error != 0) {
        lastError = error;
        trace("connect Error : %d\n", error);
        // No connection: nothing takes the peer's packets for it.
        storeFlag(peerDataWanted, 0);
        closeConnection();
        WSASetLastError(error);
        return 0;
    }
    mark(MARK_CONNECTED);
    trace("connctしました. port:%d\n", port);
    setState(STATE_CONNECTED);
    return 1;
}

int KW_SOCKETTCP::sendData()
{
    if (sendLength <= 0) return 1;
    int sent = 0;
    int waits = 0;  // consecutive retries without progress
    while (sent < sendLength) {
        int n = send(socket, reinterpret_cast<const char*>(packetBuffer) + sent, sendLength - sent, 0);
        if (n > 0) {
            sent += n;
            waits = 0;
            storeFlag(sendStalled, 0);
            continue;
        }
        int error = n == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            trace("Thread:send Error : %d\n", error);
            storeFlag(sendStalled, 0);
            return 0;
        }
        if (++waits >= loadFlag(sendWaitLimit)) {
            trace("Thread:send Error Send WaitCount OVER : %d\n", error);
            storeFlag(sendStalled, 0);
            return 0;
        }
        storeFlag(sendStalled, 1);
        if (!waitWritable(SEND_WAIT_MS)) {
            trace("Thread:send stopped port=%d\n", port);
            storeFlag(sendStalled, 0);
            return 0;
        }
    }
    return 1;
}

int KW_SOCKETTCP::recvData()
{
    int n = recv(socket, reinterpret_cast<char*>(recvBuffer), recvLength, 0);
    if (n > 0) {
        recvLength = n;
        return 1;
    }
    // 0 is an orderly close by the local party; Wine and Windows leave
    // different last errors behind, so it is never read as "no data".
    int error = n == 0 ? 0 : WSAGetLastError();
    if (n < 0 && error == WSAEWOULDBLOCK) {
        recvLength = -1;
        return 1;
    }
    trace("Thread:recv Error : 0x%x,n=%d\n", error, n);
    recvLength = 0;
    return 0;
}

void KW_SOCKETTCP::queueWaitingForRoom(const void* packet, unsigned size)
{
    // A control packet must not be lost to a full queue (the peer would never
    // learn of a connection or its end): wait for the stream to take one.
    while (!toPeerQueue->isNotFull() && !stopRequested()) Sleep(PASS_SLEEP_MS);
    if (!toPeerQueue->enqueue(size, packet)) trace("PORT%d control packet not queued\n", port);
}

void KW_SOCKETTCP::queueControl(int command)
{
    KW_A2APACKET::init(packetBuffer);
    KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(packetBuffer);
    packet->port = (uint16_t)port;
    packet->kind = isLink ? KW_A2APACKET::KIND_LINK_CONTROL : KW_A2APACKET::KIND_DATALINK_CONTROL;
    packet->command = (uint16_t)command;
    queueWaitingForRoom(packet, KW_A2APACKET::HEADER_SIZE);
}

void KW_SOCKETTCP::queueDisconnectRequest()
{
    queueControl(KW_A2APACKET::CMD_DISCONNECT_REQUEST);
}

void KW_SOCKETTCP::queueConnectReply(short port, short result, short error)
{
    unsigned char buffer[KW_A2APACKET::HEADER_SIZE];
    KW_A2APACKET::init(buffer);
    KW_A2APACKET* packet = reinterpret_cast<KW_A2APACKET*>(buffer);
    packet->port = (uint16_t)port;
    packet->kind = KW_A2APACKET::KIND_LINK_CONTROL;
    packet->command = KW_A2APACKET::CMD_CONNECT_REPLY;
    packet->result = (uint16_t)result;
    packet->errorCode = (uint16_t)error;
    queueWaitingForRoom(buffer, sizeof(buffer));
}

int KW_SOCKETTCP::launch(unsigned(__stdcall* entry)(void*), const char* createdText,
                         const char* failedText)
{
    if (threadHandle) {
        // A former thread of this object: it must be over before the next
        // one may use the object.
        storeFlag(stopFlag, 1);
        WaitForSingleObject(threadHandle, INFINITE);
        CloseHandle(threadHandle);
        threadHandle = nullptr;
    }
    storeFlag(stopFlag, 0);
    HANDLE handle = g_threadStarter(entry, this);
    if (handle == nullptr) {
        lastError = WSAENOBUFS;
        trace("%s", failedText);
        return 0;
    }
    threadHandle = handle;
    trace("%s", createdText);
    // The thread is given this object itself, so nothing needs to wait for
    // it to have started.
    return 1;
}

int KW_SOCKETTCP::startThread()
{
    return launch(socketThreadProc, "スレッドを作成しました\n", "スレッド作成失敗\n");
}

int KW_SOCKETTCP::executeSocketOnConnect()
{
    trace("executeSocketOnConnect() start\n");
    return launch(forwardThreadProc, "Forward スレッドを作成しました\n", "Forwardスレッド作成失敗\n");
}

void KW_SOCKETTCP::stopThread()
{
    storeFlag(stopFlag, 1);
    wake();
    trace("スレッド終了を指示\n");
    if (threadHandle) {
        // Every wait of the thread looks at the stop flag at least every
        // SEND_WAIT_MS, so this wait ends.
        WaitForSingleObject(threadHandle, INFINITE);
        CloseHandle(threadHandle);
        threadHandle = nullptr;
    }
    closeListen();
    closeConnection();
    storeFlag(running, 0);
    storeFlag(sendStalled, 0);
    storeFlag(peerDataWanted, 0);
    setState(STATE_IDLE);
    trace("スレッド終了を検知しました\n");
}

unsigned __stdcall KW_SOCKETTCP::socketThreadProc(void* argument)
{
    KW_SOCKETTCP* self = static_cast<KW_SOCKETTCP*>(argument);
    trace("スレッド開始 port=%d\n", self->port);
    if (self->type == TYPE_CLIENT) {
        self->executeClient();
    } else if (self->type == TYPE_SERVER) {
        self->executeServer();
    } else {
        trace("スレッド起動失敗：サーバ・クライアント種別が設定されていません\n");
    }
    trace("スレッド終了 port=%d\n", self->port);
    return 0;
}

unsigned __stdcall KW_SOCKETTCP::forwardThreadProc(void* argument)
{
    KW_SOCKETTCP* self = static_cast<KW_SOCKETTCP*>(argument);
    trace("スレッド開始 port=%d\n", self->port);
    if (self->type == TYPE_CLIENT) {
        self->executeClientOnConnect();
    } else {
        trace("スレッド起動失敗：サーバ・クライアント合致しません\n");
    }
    trace("Forward スレッド終了 port=%d\n", self->port);
    return 0;
}

// Queues the bytes gathered in stageBuffer as one data packet.
void KW_SOCKETTCP::queueStaged()
{
    if (stagedLength <= 0) return;
    KW_A2APACKET::init(stageBuffer);
    KW_A2APACKET* out = reinterpret_cast<KW_A2APACKET*>(stageBuffer);
    out->port = (uint16_t)port;
    out->kind = isLink ? KW_A2APACKET::KIND_LINK_DATA : KW_A2APACKET::KIND_DATALINK_DATA;
    out->dataSize = (uint16_t)stagedLength;
    toPeerQueue->enqueue(KW_A2APACKET::HEADER_SIZE + stagedLength, stageBuffer);
    markOnce(MARK_FIRST_TO_PEER);
    stagedLength = 0;
}

// The relay passes: TCP reads (while the queue towards the peer has room)
// and one packet from the peer per pass. A pass that moved something is
// followed at once by the next; an idle one sleeps. Bytes read while the
// stream still has two packets to send are gathered into a full packet
// rather than sent as a short one: the tunnel carries one packet a tick,
// whatever its size. Returns why the passes ended.
KW_SOCKETTCP::RelayEnd KW_SOCKETTCP::relay()
{
    setNonBlocking(socket);
    // Bytes or the end of the connection wake an idle pass at once.
    if (wakeEvent != nullptr) WSAEventSelect(socket, wakeEvent, FD_READ | FD_CLOSE);
    mark(MARK_RELAYING);
    const bool server = type == TYPE_SERVER;
    KW_A2APACKET* in = reinterpret_cast<KW_A2APACKET*>(recvBuffer);
    unsigned char* staged = stageBuffer + KW_A2APACKET::HEADER_SIZE;
    stagedLength = 0;
    while (!stopRequested()) {
        int progress = 0;
        const int close = loadFlag(closeFlag);
        if (close == CLOSE_LOST) {
            trace("Thread:peer data lost, connection dropped port=%d\n", port);
            queueStaged();
            return END_LOST;
        }
        // Closed by the peer: what it sent before is written first, as a
        // TCP close does.
        if (close == CLOSE_PEER && fromPeerQueue->getCount() == 0) {
            trace("PORT(%d):PEERから切断されました.\n", port);
            queueStaged();
            return END_PEER_CLOSE;
        }
        // A late NG (the peer's connect failed after it had agreed).
        if (server && getReplyState() == REPLY_NG) {
            trace("Thread:CONNECT_NG detect:port:%d\n", port);
            return END_PEER_CLOSE;
        }
        if (close != CLOSE_NONE) {
            // Nothing more is read for a connection the peer has closed.
        } else if (toPeerQueue->isNotFull()) {
            recvLength = READ_SIZE - stagedLength;
            if (!recvData()) {
                queueStaged();
                return END_RECV_FAILED;
            }
            if (recvLength > 0) {
                if (server) trace("Thread:TCP-Recieve port=%d,len=%d\n", port, recvLength);
                memcpy(staged + stagedLength, recvBuffer, (size_t)recvLength);
                stagedLength += recvLength;
                progress = 1;
            }
            if (stagedLength == READ_SIZE ||
                (stagedLength > 0 && (!gatherReads || toPeerQueue->getCount() < 2)))
                queueStaged();
        } else if (server) {
            trace("PORT%d A2ASEND QUE FULL\n", port);
        }
        if (fromPeerQueue->dequeue(recvBuffer) &&
            KW_A2APACKET::checkStored(recvBuffer, KW_QUE::ENTRY_SIZE)) {
            progress = 1;
            if (in->kind == KW_A2APACKET::KIND_LINK_DATA ||
                in->kind == KW_A2APACKET::KIND_DATALINK_DATA) {
                if (server) trace("Thread:A2A-Recieve len=%d\n", in->dataSize);
                sendLength = in->dataSize;
                memcpy(packetBuffer, in->payload(), (size_t)sendLength);
                if (!sendData()) {
                    if (stopRequested()) return END_STOP;
                    return loadFlag(closeFlag) == CLOSE_LOST ? END_LOST : END_SEND_FAILED;
                }
                markOnce(MARK_FIRST_FROM_PEER);
                trace("Thread:Send complete! port=%d,len=%d\n", port, sendLength);
            } else if ((in->kind == KW_A2APACKET::KIND_LINK_CONTROL ||
                        in->kind == KW_A2APACKET::KIND_DATALINK_CONTROL) &&
                       in->command == KW_A2APACKET::CMD_DISCONNECT_REQUEST) {
                queueStaged();
                return END_PEER_CLOSE;
            }
        }
        // Every reason to go on wakes an idle wait: bytes or the end of the
        // connection, a packet queued or taken by the stream (see wake()),
        // also while bytes are being gathered. The time-out is only a
        // safety net.
        if (!progress) idleWait(IDLE_WAIT_MS);
    }
    return END_STOP;
}

// 1 when the accepted client has closed its end (or the connection failed)
// while no byte of it is waiting to be read.
int KW_SOCKETTCP::localClientGone()
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval now = {0, 0};
    int ready = select(0, &readable, nullptr, nullptr, &now);
    if (ready == 0) return 0;
    if (ready == SOCKET_ERROR) return 1;
    char probe;
    int n = recv(socket, &probe, 1, MSG_PEEK);
    if (n > 0) return 0;
    return n == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
}

// The thread stops waiting for the answer. 0 when the answer came first
// (it is then the one to act on), 1 when the request is given up: its late
// answer will be dropped.
int KW_SOCKETTCP::abandonRequest(const char* why)
{
    if (!swapFlag(replyWord, replyWordOf(currentRequest, REPLY_WAITING),
                  replyWordOf(currentRequest, REPLY_NONE)))
        return 0;
    trace("Thread:connect request given up (%s) port=%d\n", why, port);
    return 1;
}

// Waits for the peer's answer to the CONNECT-REQUEST: 1 OK, 2 NG, 0 when
// stopped, closed by the peer, left by the local client or not answered in
// time.
int KW_SOCKETTCP::waitForReply()
{
    setNonBlocking(socket);
    DWORD started = GetTickCount();
    for (;;) {
        int reply = getReplyState();
        if (reply == REPLY_WAITING) {
            const char* why = nullptr;
            if (stopRequested()) {
                why = "stopped";
            } else if (loadFlag(closeFlag)) {
                why = "closed by the peer";
            } else if (localClientGone()) {
                why = "the local client left";
            } else if ((int)(GetTickCount() - started) >= loadFlag(replyTimeoutMs)) {
                why = "no answer";
                trace("Thread:no answer to the connect request port=%d\n", port);
                KW_EVENTLOG::getInstance()->writeFormat(0, "TCP接続応答なし: ポート番号=%d", port);
            }
            if (why != nullptr && abandonRequest(why)) return 0;
            if (why != nullptr) continue;   // the answer came just now
        }
        if (stopRequested() || loadFlag(closeFlag)) return 0;
        if (reply == REPLY_OK) {
            trace("Thread:CONNECT_OK detect:port:%d\n", port);
            return REPLY_OK;
        }
        if (reply == REPLY_NG) {
            trace("Thread:CONNECT_NG detect:port:%d\n", port);
            return REPLY_NG;
        }
        idleWait(reply == REPLY_WAITING ? 5 : 50);
    }
}

void KW_SOCKETTCP::executeServer()
{
    trace("executeServer Start:port:%d\n", port);
    storeFlag(running, 1);
    while (!stopRequested()) {
        clearReply();
        if (!acceptClient()) {
            // Nothing was accepted: announce nothing, wait and accept again.
            sleepUnlessStopped(ACCEPT_RETRY_MS);
            continue;
        }
        clearMarks();
        mark(MARK_BEGUN);
        trace("Thread:accept exec　OK:port:%d\n", port);
        storeFlag(closeFlag, CLOSE_NONE);
        // What a former connection left is dropped before the request can
        // be answered.
        fromPeerQueue->reset();
        // Numbered before it is queued: the answer may come at once.
        currentRequest = loadFlag(requestsSent) + 1;
        storeFlag(replyWord, replyWordOf(currentRequest, REPLY_WAITING));
        storeFlag(requestsSent, currentRequest);
        queueControl(KW_A2APACKET::CMD_CONNECT_REQUEST);
        trace("Thread:PEERにconnect-RequestをQueしました\n");
        int reply = waitForReply();
        if (reply != REPLY_OK) {
            // Given up without an answer: the peer may still connect, so it
            // is told that this connection is over.
            if (reply == 0 && !stopRequested()) queueDisconnectRequest();
            closeConnection();
            setState(STATE_IDLE);
            continue;
        }
        trace("thread:Server port=%d start tcp rcv-send\n", port);
        RelayEnd end = relay();
        storeFlag(peerDataWanted, 0);
        if (end == END_STOP) break;
        if (end == END_RECV_FAILED) {
            trace("Thread:Recv Fatal Error exit thread port=%d\n", port);
        } else if (end == END_SEND_FAILED) {
            trace("Thread:Send Error! port=%d, len=%d\n", port, sendLength);
        }
        if (!isLink) break;  // a data link carries one connection
        setState(STATE_IDLE);
        if (end != END_PEER_CLOSE) queueDisconnectRequest();
        closeConnection();
        if (end == END_RECV_FAILED) trace("PORT(%d):PEERから切断されました.\n", port);
    }
    queueDisconnectRequest();
    closeConnection();
    closeListen();
    storeFlag(running, 0);
    trace("Server Thread end:port:%d\n", port);
    setState(STATE_IDLE);
}

void KW_SOCKETTCP::executeClient()
{
    storeFlag(running, 1);
    RelayEnd end = relay();
    storeFlag(peerDataWanted, 0);
    if (end == END_RECV_FAILED) trace("Thread:Recv Fatal Error exit thread port=%d\n", port);
    if (end == END_SEND_FAILED) trace("Thread:Send Fatal Error exit thread port=%d\n", port);
    trace("Client Thread:end :port:%d\n", port);
    queueDisconnectRequest();
    closeConnection();
    setState(STATE_IDLE);
    storeFlag(running, 0);
}

void KW_SOCKETTCP::executeClientOnConnect()
{
    storeFlag(running, 1);
    Sleep(10);
    if (connectServer()) {
        trace("executeClientOnConnect() connectOK port=%d\n", port);
        queueConnectReply((short)port, KW_A2APACKET::RESULT_OK, 0);
        RelayEnd end = relay();
        if (end == END_RECV_FAILED) trace("Thread:Recv Fatal Error exit thread port=%d\n", port);
        if (end == END_SEND_FAILED) trace("Thread:Send Fatal Error exit thread port=%d\n", port);
        trace("PortForward Client Thread:end :port:%d\n", port);
        queueDisconnectRequest();
    } else {
        trace("executeClientOnConnect() connectNG port=%d\n", port);
        queueConnectReply((short)port, KW_A2APACKET::RESULT_NG, (short)lastError);
    }
    storeFlag(peerDataWanted, 0);
    closeConnection();
    storeFlag(running, 0);
    setState(STATE_IDLE);
}

unsigned long KW_SOCKETTCP::getLocalAddress()
{
    startWinsock();
    SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) return 0;
    // A datagram socket's connect sends nothing; it only makes the system
    // pick the interface it would use towards the internet.
    sockaddr_in target;
    memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    target.sin_port = htons(53);
    target.sin_addr.s_addr = inet_addr("198.41.0.4");
    unsigned long address = 0;
    if (connect(probe, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != SOCKET_ERROR) {
        sockaddr_in local;
        int length = sizeof(local);
        if (getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) != SOCKET_ERROR) {
            address = local.sin_addr.s_addr;
        }
    }
    closesocket(probe);
    return address;
}
