#pragma once
#include "KW_SOCKETTCP.h"

// The TCP side of one tunnel stream. In Client application mode (listen
// mode, 2) it listens on its port and its link thread asks the peer to
// connect for each local client; in Server mode (connect mode, 1) each
// CONNECT-REQUEST from the peer makes it connect to the target the stream
// gives it (the settings' host and port) and relay. Every operation runs on
// the user-interface thread.
class KW_TCPMANAGER {
public:
    enum { MODE_CONNECT = 1, MODE_LISTEN = 2 };

    explicit KW_TCPMANAGER(int port);
    virtual ~KW_TCPMANAGER();
    KW_TCPMANAGER(const KW_TCPMANAGER&) = delete;
    KW_TCPMANAGER& operator=(const KW_TCPMANAGER&) = delete;

    virtual void init();
    // Listen mode: listening link socket on port and its thread.
    virtual void startServer();
    // Stops and frees the socket objects.
    virtual void stop();
    // Connect mode: connects to host:port; 1 connected (or handed to the
    // forward thread), 0 failed; getConnectError() then gives the error of
    // this failure. Listen mode refuses (0).
    virtual int notifyTcpConnectRequest(int port, const char* host);
    // The peer's answer (1 OK, 2 NG) to the link's CONNECT-REQUEST.
    virtual void notifyTcpConnectReply(int port, int result);
    // The peer closed the link: ends the current connection.
    virtual void notifyTcpDisconnect(int port);
    virtual int openDataLink(int port);
    virtual int notifyDataLinkConnectRequest(int port, const char* host);
    virtual void notifyDataLinkConnectReply(int port, int result);
    virtual void notifyDataLinkDisconnect(int port);

    // Socket error of the last connect request (link or data link) that
    // failed, taken where it failed; 0 after one that succeeded.
    int getConnectError() const { return connectError; }

    KW_SOCKETTCP* linkSocket;
    KW_SOCKETTCP* dataLinkSocket;
    int port;
    int mode;   // 2 listen (Client app mode), 1 connect

protected:
    KW_TCPMANAGER();

    // "localhost", "LOCALHOST" or "127.0.0.1", exactly.
    static int isLocalHost(const char* host);
    // Makes *object a client of host:port and connects it on this thread;
    // starts its relay thread on success. Creates the object (isLink as
    // given) when missing. Records the error of a failure in connectError.
    // Logs connectedText (or the failure line) with host and shownPort.
    int connectNow(KW_SOCKETTCP*& object, int isLink, int port, const char* host,
                   const char* connectedText, int shownPort);
    // Records a failed connect request's error (0: none given) and fails.
    int failConnect(int error);
    // Hands a CONNECT-REPLY result to object (1 OK, 2 NG, others ignored).
    static void applyReply(KW_SOCKETTCP* object, int result);
    // Stops, logs and frees *object.
    static void release(KW_SOCKETTCP*& object);
    // Ends the connection the peer closed: listen side keeps listening.
    void closeFromPeer(KW_SOCKETTCP* object);
    int refuseInListenMode(int port);

    int connectError;

private:
    char name[14];
};
