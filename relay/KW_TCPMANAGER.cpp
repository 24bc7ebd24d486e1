/*
 * Runs the TCP side of one tunnel stream on KW_SOCKETTCP objects. In listen mode, startServer
 * opens a listening link socket. In connect mode, each connect request from the peer creates or
 * reuses linkSocket: a local host is connected on this thread, and any other host through
 * executeSocketOnConnect. init, which both constructors call, frees both socket objects and reads
 * the mode from the settings. Every failed request goes through failConnect, so connectError and
 * the thread's WSA error hold the same code until a later success clears connectError.
 */
#include "KW_TCPMANAGER.h"

#include "CTolvanePropaty.h"
#include "KW_EVENTLOG.h"
#include "Trace.h"

#include <cstring>

namespace {
const char* const DISCONNECT_TEXT = "TCP切断: ポート番号=%d";
const char* const CONNECT_FAILED_TEXT = "TCP接続失敗: %s ポート番号=%d";

// Puts an empty string in place of a null host, so the log format's %s never receives null.
const char* shown(const char* host)
{
    return host ? host : "";
}
}  // namespace

KW_TCPMANAGER::KW_TCPMANAGER(int port)
    : linkSocket(nullptr), dataLinkSocket(nullptr), port(port), mode(MODE_CONNECT), connectError(0)
{
    strcpy(name, "KW_TCPMANAGER");
    init();
}

KW_TCPMANAGER::KW_TCPMANAGER()
    : linkSocket(nullptr), dataLinkSocket(nullptr), port(0), mode(MODE_CONNECT), connectError(0)
{
    strcpy(name, "KW_TCPMANAGER");
    init();
}

KW_TCPMANAGER::~KW_TCPMANAGER()
{
    // A socket object's destructor ends its thread first.
    delete linkSocket;
    linkSocket = nullptr;
    delete dataLinkSocket;
    dataLinkSocket = nullptr;
}

// Frees any socket objects before choosing the mode, so calling it on a running manager drops its
// connections. With no settings instance, or an app mode of 0, the manager connects instead of
// listening.
void KW_TCPMANAGER::init()
{
    delete linkSocket;
    linkSocket = nullptr;
    delete dataLinkSocket;
    dataLinkSocket = nullptr;
    CTolvanePropaty* settings = CTolvanePropaty::getInstance();
    mode = settings != nullptr && settings->getAppMode() != 0 ? MODE_LISTEN : MODE_CONNECT;
}

// The match is exact and case-sensitive, so "Localhost" counts as remote and takes the forwarding
// path of notifyTcpConnectRequest.
int KW_TCPMANAGER::isLocalHost(const char* host)
{
    return host != nullptr && (strcmp(host, "localhost") == 0 || strcmp(host, "LOCALHOST") == 0 ||
                               strcmp(host, "127.0.0.1") == 0);
}

void KW_TCPMANAGER::startServer()
{
    if (mode != MODE_LISTEN) return;
    // A second call while the accept thread runs does nothing. An object whose thread has ended is
    // reused and gets a new server socket.
    if (linkSocket != nullptr && linkSocket->isThreadAlive()) {
        trace("TCPMANAGER:startServer() port %d already listening\n", port);
        return;
    }
    if (linkSocket == nullptr) linkSocket = new KW_SOCKETTCP();
    if (linkSocket->createServerSocket(port)) {
        linkSocket->startThread();
        KW_EVENTLOG::getInstance()->writeFormat(2, "サーバソケット作成: ポート番号=%d ", port);
    } else {
        KW_EVENTLOG::getInstance()->writeFormat(2, "サーバソケット作成失敗: ポート番号=%d ", port);
    }
}

void KW_TCPMANAGER::release(KW_SOCKETTCP*& object)
{
    if (object == nullptr) return;
    // The thread is stopped before the port is read for the log and the object is deleted. The
    // caller's pointer is nulled, so a second call returns at once.
    object->stopThread();
    KW_EVENTLOG::getInstance()->writeFormat(2, DISCONNECT_TEXT, object->getRealPort());
    delete object;
    object = nullptr;
}

void KW_TCPMANAGER::stop()
{
    // Only the link is released here; dataLinkSocket stays until init or the destructor.
    release(linkSocket);
}

int KW_TCPMANAGER::refuseInListenMode(int port)
{
    // The listening object belongs to its accept cycle; it never turns into
    // a connecting one.
    trace("TCPMANAGER:connect request refused, port %d listens\n", port);
    return failConnect(WSAECONNREFUSED);
}

int KW_TCPMANAGER::failConnect(int error)
{
    // An error of 0 still records WSAECONNREFUSED, so a failed request never leaves connectError
    // at 0. It always returns 0, so callers can return its result directly.
    connectError = error != 0 ? error : WSAECONNREFUSED;
    WSASetLastError(connectError);
    return 0;
}

int KW_TCPMANAGER::connectNow(KW_SOCKETTCP*& object, int isLink, int port, const char* host,
                              const char* connectedText, int shownPort)
{
    if (object == nullptr) {
        object = new KW_SOCKETTCP();
        object->setIsLink(isLink);
    }
    // If createClientSocket fails, connectServer is not tried. An existing object is reused as it
    // is and keeps the isLink value it was created with.
    int ok = object->createClientSocket(port, host) && object->connectServer();
    if (ok && !object->startThread()) {
        // Nobody would relay: the connection is closed and the peer told NG.
        object->stopThread();
        ok = 0;
    }
    KW_EVENTLOG::getInstance()->writeFormat(2, ok ? connectedText : CONNECT_FAILED_TEXT, shown(host),
                                            shownPort);
    if (!ok) return failConnect(object->getLastError());
    connectError = 0;
    return 1;
}

int KW_TCPMANAGER::notifyTcpConnectRequest(int port, const char* host)
{
    trace("TCPMANAMGER:notifyTcpConnectRequest:port%d\n", port);
    if (mode == MODE_LISTEN) return refuseInListenMode(port);
    if (isLocalHost(host)) return connectNow(linkSocket, 1, port, host, "TCP接続: %s ポート番号=%d", port);

    // A target on another PC: the forward thread connects and queues the
    // real outcome as a second CONNECT-REPLY.
    if (linkSocket == nullptr) linkSocket = new KW_SOCKETTCP();
    // The error is read before stopThread. When the object reports 0, the request fails with
    // WSAENOBUFS instead.
    if (!linkSocket->createClientSocket(port, host) || !linkSocket->executeSocketOnConnect()) {
        int error = linkSocket->getLastError();
        linkSocket->stopThread();
        KW_EVENTLOG::getInstance()->writeFormat(2, CONNECT_FAILED_TEXT, shown(host), port);
        return failConnect(error ? error : WSAENOBUFS);
    }
    KW_EVENTLOG::getInstance()->writeFormat(2, "TCP接続(外部): %s ポート番号=%d", shown(host), port);
    connectError = 0;
    return 1;
}

void KW_TCPMANAGER::applyReply(KW_SOCKETTCP* object, int result)
{
    if (object == nullptr) return;
    if (result == 1) {
        object->setReplyOk();
    } else if (result == 2) {
        object->setReplyNg();
    } else {
        // Only results 1 and 2 reach the socket and the log; any other value returns here without
        // a log line.
        return;
    }
    KW_EVENTLOG::getInstance()->writeFormat(2, "TCP接続応答(%s): ポート番号=%d", result == 1 ? "OK" : "NG",
                                            object->getRealPort());
}

void KW_TCPMANAGER::notifyTcpConnectReply(int port, int result)
{
    trace("TCPMANAGER:notifyTcpConnectReply() port:%d, repCode:%d\n", port, result);
    applyReply(linkSocket, result);
}

void KW_TCPMANAGER::closeFromPeer(KW_SOCKETTCP* object)
{
    // The choice is made by object type: requestClose for a server-type link, and stopThread for
    // every other object, which stays allocated for reuse.
    if (object->getType() == KW_SOCKETTCP::TYPE_SERVER && object->getIsLink()) {
        // The tunnel port keeps listening for the next local client.
        object->requestClose();
    } else {
        object->stopThread();
    }
}

void KW_TCPMANAGER::notifyTcpDisconnect(int port)
{
    // Only a disconnect for this manager's own port touches the link, but the log line is written
    // for any port.
    if (port == this->port && linkSocket != nullptr) closeFromPeer(linkSocket);
    KW_EVENTLOG::getInstance()->writeFormat(2, DISCONNECT_TEXT, port);
}

int KW_TCPMANAGER::openDataLink(int port)
{
    // The plain TCP manager has no data link. The port is handed back unchanged and no socket is
    // opened.
    return port;
}

int KW_TCPMANAGER::notifyDataLinkConnectRequest(int, const char*)
{
    // Only the FTP manager carries a data link.
    return failConnect(WSAEOPNOTSUPP);
}

void KW_TCPMANAGER::notifyDataLinkConnectReply(int, int)
{
}

void KW_TCPMANAGER::notifyDataLinkDisconnect(int)
{
}
