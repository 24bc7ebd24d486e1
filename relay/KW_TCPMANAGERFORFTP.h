#pragma once
#include "KW_TCPMANAGER.h"

// The TCP manager of the FTP application: the control connection is the link
// (always connected synchronously), and a second socket object carries the
// data connection (packets of kinds 2 and 4).
class KW_TCPMANAGERFORFTP : public KW_TCPMANAGER {
public:
    enum { FTP_PORT = 21 };

    KW_TCPMANAGERFORFTP();
    // Control port other than 21 (tests).
    explicit KW_TCPMANAGERFORFTP(int controlPort);

    void startServer() override;
    void stop() override;
    int notifyTcpConnectRequest(int port, const char* host) override;
    void notifyTcpConnectReply(int port, int result) override;
    void notifyTcpDisconnect(int port) override;
    // Listens on a port the system chooses for one data connection whose
    // packets carry port; returns the bound port, or -1.
    int openDataLink(int port) override;
    // Connects the data link to host (the stream's configured target host)
    // at port; 1 / 0.
    int notifyDataLinkConnectRequest(int port, const char* host) override;
    void notifyDataLinkConnectReply(int port, int result) override;
    void notifyDataLinkDisconnect(int port) override;

private:
    // The control connection's lines are rewritten packet by packet on the
    // other side: its reads are never gathered.
    void makeControlSocket();

    char ftpName[20];
};
