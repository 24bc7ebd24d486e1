/*
 * Specializes the TCP manager for FTP. The control link's socket object is made with ungathered
 * reads, it is always connected on this thread, and a second socket object listens or connects for
 * the data connection. Unlike the base class, stop frees both objects.
 */
#include "KW_TCPMANAGERFORFTP.h"

#include "KW_EVENTLOG.h"
#include "Trace.h"

#include <cstring>

KW_TCPMANAGERFORFTP::KW_TCPMANAGERFORFTP() : KW_TCPMANAGERFORFTP(FTP_PORT)
{
}

// The default constructor delegates here with 21. The base default constructor has already run
// init with port 0, so init runs again here with the real port.
KW_TCPMANAGERFORFTP::KW_TCPMANAGERFORFTP(int controlPort) : KW_TCPMANAGER()
{
    strcpy(ftpName, "KW_TCPMANAGERFORFTP");
    port = controlPort;
    init();
}

void KW_TCPMANAGERFORFTP::makeControlSocket()
{
    if (linkSocket != nullptr) return;
    linkSocket = new KW_SOCKETTCP();
    linkSocket->setGatherReads(0);
}

void KW_TCPMANAGERFORFTP::startServer()
{
    // The object is made before the base call, which creates a plain object only when linkSocket
    // is null, so the listening control socket keeps its reads ungathered.
    if (mode == MODE_LISTEN) makeControlSocket();
    KW_TCPMANAGER::startServer();
}

void KW_TCPMANAGERFORFTP::stop()
{
    release(linkSocket);
    release(dataLinkSocket);
}

int KW_TCPMANAGERFORFTP::notifyTcpConnectRequest(int port, const char* host)
{
    trace("TCPMANAMGER:notifyTcpConnectRequest:port%d\n", port);
    trace("port%d client sequence start\n", this->port);
    if (mode == MODE_LISTEN) return refuseInListenMode(port);
    if (linkSocket == nullptr) trace("port%d_client create start\n", this->port);
    makeControlSocket();
    // Unlike the base class, a remote host is also connected synchronously. The log shows the
    // control port, not the requested one.
    return connectNow(linkSocket, 1, port, host, "TCP接続: %s ポート番号=%d", this->port);
}

void KW_TCPMANAGERFORFTP::notifyTcpConnectReply(int port, int result)
{
    trace("TCPMANAGER:notifyTcpConnectReply() port:%d, repCode:%d\n", port, result);
    applyReply(linkSocket, result);
}

void KW_TCPMANAGERFORFTP::notifyTcpDisconnect(int port)
{
    if (linkSocket == nullptr) return;
    closeFromPeer(linkSocket);
    KW_EVENTLOG::getInstance()->writeFormat(2, "TCP切断: ポート番号=%d", port);
}

int KW_TCPMANAGERFORFTP::openDataLink(int port)
{
    if (dataLinkSocket == nullptr) {
        dataLinkSocket = new KW_SOCKETTCP();
        dataLinkSocket->setIsLink(0);
    }
    // On failure it returns -1 and keeps the object for the next call. On success, the port the
    // system bound is both logged and returned.
    if (!dataLinkSocket->createServerSocketAnyPort(port)) return -1;
    dataLinkSocket->startThread();
    KW_EVENTLOG::getInstance()->writeFormat(2, "サーバソケット作成: ポート番号=%d ",
                                            dataLinkSocket->getRealPort());
    return dataLinkSocket->getRealPort();
}

int KW_TCPMANAGERFORFTP::notifyDataLinkConnectRequest(int port, const char* host)
{
    // The peer names the port only; the host is the stream's configured
    // target.
    trace("TCPMANAMGER:notifyTcpConnectRequest:port%d\n", port);
    return connectNow(dataLinkSocket, 0, port, host, "TCP接続(datalink): %s ポート番号=%d", port);
}

void KW_TCPMANAGERFORFTP::notifyDataLinkConnectReply(int port, int result)
{
    trace("TCPMANAGER:notifyTcpConnectReply() port:%d, repCode:%d\n", port, result);
    applyReply(dataLinkSocket, result);
}

void KW_TCPMANAGERFORFTP::notifyDataLinkDisconnect(int port)
{
    if (dataLinkSocket == nullptr) return;
    // Unlike stop, this keeps the object allocated, so the next openDataLink reuses it.
    dataLinkSocket->stopThread();
    KW_EVENTLOG::getInstance()->writeFormat(2, "TCP切断: ポート番号=%d", port);
}
