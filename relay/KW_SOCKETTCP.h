#pragma once
#include <winsock2.h>
#include <windows.h>

#include "KW_QUE.h"

// 1: tunnel ports listen on 127.0.0.1 only; "-NOLOCALONLY" sets 0 (all
// interfaces). Set once at start-up.
extern int g_localOnly;

// One TCP endpoint of the relay with its own worker thread: a listening
// socket that accepts one local client at a time (type 2), or a connecting
// socket towards the target (type 1). The thread moves bytes between the TCP
// connection and two packet queues: what TCP delivers becomes packets in
// toPeerQueue; packets the stream puts into fromPeerQueue go out on TCP or
// end the connection.
//
// Threading: the managers call every operation on the user-interface thread.
// While a thread runs, the socket handles and buffers belong to it alone;
// stopThread asks it to end, waits for it and only then closes what is left,
// so each handle is closed exactly once and the object outlives its thread.
// The flags below are shared as single 32-bit words.
class KW_SOCKETTCP {
public:
    enum {
        BUFFER_SIZE = 33024,      // recvBuffer / packetBuffer
        READ_SIZE = 10240,        // bytes asked for per TCP read
        PASS_SLEEP_MS = 20,       // pause between relay passes
        SEND_WAIT_MS = 100,       // pause between retries of a blocked send
        SEND_WAIT_LIMIT = 20,     // consecutive blocked retries without progress
        TYPE_NONE = 0, TYPE_CLIENT = 1, TYPE_SERVER = 2,
        STATE_IDLE = 0, STATE_ACCEPTING = 1, STATE_CONNECTED = 2,
        REPLY_NONE = 0, REPLY_OK = 1, REPLY_NG = 2,
        REPLY_WAITING = 3,        // a CONNECT-REQUEST of this connection is out
        REPLY_TIMEOUT_MS = 30000  // longest wait for the peer's answer
    };

    // Looks up a host name (stands in for gethostbyname in tests); returns
    // the IPv4 address in network byte order, or INADDR_NONE with *error set.
    typedef unsigned long (*Resolver)(const char* host, int* error);
    static Resolver setResolver(Resolver resolver);
    // Starts a thread (stands in for _beginthreadex in tests); 0 on failure.
    typedef HANDLE (*ThreadStarter)(unsigned(__stdcall* entry)(void*), void* argument);
    static ThreadStarter setThreadStarter(ThreadStarter starter);
    // Runs while an answer is being taken, after the look at the request
    // waiting for it and before the switch to answered (tests: the thread
    // can move on at that very point).
    typedef void (*ReplyHook)(KW_SOCKETTCP* socket);
    static ReplyHook setReplyHook(ReplyHook hook);
    // The send-wait limit that objects made from now on start with
    // (SEND_WAIT_LIMIT unless a test host sets another); returns the old one.
    static int setDefaultSendWaitLimit(int limit);

    KW_SOCKETTCP();
    ~KW_SOCKETTCP();
    KW_SOCKETTCP(const KW_SOCKETTCP&) = delete;
    KW_SOCKETTCP& operator=(const KW_SOCKETTCP&) = delete;

    void init();
    // WSAStartup 2.0 once per process; 1 when the library is started.
    static int startWinsock();

    // Listening socket on port (127.0.0.1, or all interfaces without
    // g_localOnly). Ends a former thread of this object first. 1 / 0.
    int createServerSocket(int port);
    // Listening socket on a port the system chooses, all interfaces; packets
    // carry port. getRealPort() gives the bound port. 1 / 0.
    int createServerSocketAnyPort(int port);
    // Waits for one client on the listening socket (stop-aware). 1 / 0.
    int acceptClient();
    // Prepares a connection to host:port (dotted address or name). Ends a
    // former thread first. A name other than localhost is only checked here;
    // it is looked up by connectServer, on the thread that connects, so that
    // a slow name server never holds up the caller. 0 when no socket could
    // be made or the target is unusable; getLastError() then holds the error.
    int createClientSocket(int port, const char* host);
    // Looks the target up if needed and connects; waits until the system
    // gives a result or the object is asked to stop. 1 / 0 (getLastError()
    // holds the error).
    int connectServer();
    int sendData();
    int recvData();

    int getPort() { return port; }
    int getRealPort() { return realPort; }
    int getReplyState();
    void clearReply();
    // The peer's answer to a CONNECT-REQUEST. Answers come in the order of
    // the requests; one whose connection was given up meanwhile, or one that
    // answers no request, is dropped. 1 when it was taken for the waiting
    // connection.
    int setReplyOk();
    int setReplyNg();
    // 1 while packets from the peer belong to a live connection of this
    // object (connect side: from the connect request until the thread ends;
    // listening side: from the OK answer until the connection ends). Data
    // that arrives otherwise is the tail of an ended connection.
    int acceptsPeerData();
    // Number of the connection whose peer data the object takes; a new one
    // each time it begins to take them (user-interface thread only).
    int getPeerConnection() { return peerConnection; }
    // Longest wait for the peer's answer before the local client is let go.
    void setReplyTimeout(int ms);
    int getType() { return type; }
    int getIsLink() { return isLink; }
    // 1 (the default): bytes read while the stream is busy are gathered
    // into full packets. 0: every read is a packet of its own (a line
    // protocol whose lines the peer looks at packet by packet).
    void setGatherReads(int value) { gatherReads = value; }
    void setIsLink(int value) { isLink = value; }
    // Socket error of the last failed create / connect of this object.
    int getLastError() { return lastError; }

    // Starts the relay thread (client: relay; server: accept cycle, relay).
    // 0 when no thread could be made.
    int startThread();
    // Starts the forward thread: connects, queues its CONNECT-REPLY, relays.
    // 0 when no thread could be made.
    int executeSocketOnConnect();
    // Ends the thread (if any), waits for it, closes both sockets.
    void stopThread();
    // Listening side: ends the current connection only; the thread goes back
    // to accept. Ignored while no connection is being set up or relayed.
    void requestClose();
    // Ends the current connection as lost (what the peer sent for it cannot
    // be delivered whole): the thread closes it and tells the peer with a
    // DISCONNECT-REQUEST, as when the local party is lost. Later packets of
    // the peer for it are not taken.
    void dropConnection();
    // Ends an idle wait of the thread at once: the stream calls it when it
    // queued a packet for the thread or took one from it.
    void wake();
    // 1 while the object's thread has not ended.
    int isThreadAlive();
    HANDLE getThreadHandle() { return threadHandle; }
    int isRunning();
    // 1 while the thread waits for a blocked send to make progress.
    int isSendStalled();
    // Number of consecutive blocked retries before a send fails (tests).
    void setSendWaitLimit(int limit);

    void queueDisconnectRequest();
    void queueConnectReply(short port, short result, short error);

    // This PC's IPv4 address towards the internet (network byte order), or 0.
    static unsigned long getLocalAddress();

    // When the steps of the current connection happened (milliseconds of
    // the system's monotonic clock, 0: not yet), for the benchmark's account
    // of where a connect's time went. Cleared when a connection begins.
    enum Mark {
        MARK_BEGUN,            // accepted (listening) / request read (connect side)
        MARK_REQUEST_WRITTEN,  // our CONNECT-REQUEST handed to the client
        MARK_CONNECTED,        // connect side: the target connection made
        MARK_REPLY_WRITTEN,    // connect side: the CONNECT-REPLY handed over
        MARK_REPLY_READ,       // listening side: the answer taken
        MARK_RELAYING,         // the thread relays
        MARK_FIRST_TO_PEER,    // first bytes read from TCP queued
        MARK_FIRST_WRITTEN,    // first bytes from TCP written to the client
        MARK_FIRST_FROM_PEER,  // first bytes from the peer written to TCP
        MARK_COUNT
    };
    static double now();
    void mark(Mark which);
    void markOnce(Mark which);
    double getMark(Mark which) const { return marks[which]; }
    void clearMarks();

    char name[13];
    int connectionState;        // 0 idle, 1 waiting in accept, 2 connected
    KW_QUE* fromPeerQueue;      // owned: packets from the peer, to TCP
    KW_QUE* toPeerQueue;        // owned: packets from TCP, to the peer

private:
    enum RelayEnd { END_STOP, END_RECV_FAILED, END_SEND_FAILED, END_PEER_CLOSE, END_LOST };
    enum { CLOSE_NONE = 0, CLOSE_PEER = 1, CLOSE_LOST = 2 };

    static unsigned __stdcall socketThreadProc(void* argument);
    static unsigned __stdcall forwardThreadProc(void* argument);
    int launch(unsigned(__stdcall* entry)(void*), const char* createdText, const char* failedText);
    void executeServer();
    void executeClient();
    void executeClientOnConnect();
    RelayEnd relay();
    int waitForReply();
    int takeReply(int result);
    void beginPeerData();
    int abandonRequest(const char* why);
    int localClientGone();
    int resolveTarget();
    void closeConnection();
    void closeListen();
    void queueControl(int command);
    void queueStaged();
    void idleWait(int ms);
    int waitWritable(int ms);
    void queueWaitingForRoom(const void* packet, unsigned size);
    int sleepUnlessStopped(int ms);
    void prepareReuse();
    int makeListenSocket(unsigned long address, int bindPort);
    int stopRequested();
    void setState(int value);
    int queuesValid();

    unsigned char recvBuffer[BUFFER_SIZE];
    int recvLength;
    unsigned char packetBuffer[BUFFER_SIZE];
    int sendLength;
    SOCKET listenSocket;
    SOCKET socket;
    sockaddr_in bindAddress;
    sockaddr_in peerAddress;
    sockaddr_in targetAddress;
    int isLink;
    int type;
    int port;
    int realPort;
    HANDLE threadHandle;
    HANDLE wakeEvent;
    int stopFlag;
    int replyWord;          // request number << 2 | reply state, switched as one word
    int running;
    int closeFlag;          // CLOSE_*
    int sendStalled;
    int sendWaitLimit;
    int lastError;
    int requestsSent;       // CONNECT-REQUESTs queued (thread)
    int repliesSeen;        // answers received (user-interface thread)
    int currentRequest;     // number of the request the thread waits for (thread)
    int peerDataWanted;
    int peerConnection;     // see getPeerConnection()
    int replyTimeoutMs;
    char targetHost[256];   // name still to be looked up, or empty
    double marks[MARK_COUNT];
    unsigned char stageBuffer[40 + READ_SIZE];   // header + bytes gathered for one packet
    int stagedLength;
    int gatherReads;
};
