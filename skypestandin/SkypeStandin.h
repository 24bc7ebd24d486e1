#pragma once
#include "PeerLink.h"
#include "StandinOptions.h"

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

// A stand-in for the Skype desktop client of one PC: a top-level API window
// that answers the discover broadcast, takes the program's commands as
// WM_COPYDATA and answers them, and carries application streams to the
// stand-in of the other PC over a PeerLink.
//
// Everything it sends to the program goes through one outbound queue that
// is worked off from posted messages, so a reply never nests inside the
// program's own WM_COPYDATA and the order is kept.
class SkypeStandin {
public:
    static const char* const WINDOW_CLASS;
    // dwData of a WM_COPYDATA that carries a control text (test switches).
    static const ULONG_PTR CONTROL_MAGIC = 0x4C525443;
    // A peer's writes are acknowledged only while at most this many texts
    // of the stream wait to be read here.
    enum { ACK_WINDOW = 32, TRACE_LIMIT = 1024 };
    // Longest text of one WRITE, as a real client keeps one: well above the
    // longest the program writes (a 40-byte header and 10240 bytes, hex, so
    // 20560 characters) and well below what one WM_COPYDATA can carry under
    // Wine (about 2 MB fails in delivery). Longer texts are dropped, from
    // the program as from the peer.
    enum { MAX_WRITE_TEXT = 65536 };

    explicit SkypeStandin(const StandinOptions& options);
    ~SkypeStandin();

    bool create(HINSTANCE instance);
    int run();
    HWND getWindow() const { return window; }

    static std::string windowTitle(const std::string& user);

private:
    enum {
        WM_PUMP = WM_APP + 1,
        WM_LINK_UP,
        WM_LINK_FRAME,
        WM_LINK_DOWN,
        WM_EXIT_NOW,
    };
    // Every 500 ms: is the attached program still there?
    enum { CLIENT_CHECK_TIMER = 1, CLIENT_CHECK_MS = 500 };
    // The attached program's window is gone: like the real client, release
    // the applications it created (their streams close at the peer too).
    void onClientGone();

    struct Outgoing {
        enum Kind { TEXT, ATTACH, FOREIGN, ANONYMOUS } kind;
        HWND target;
        LPARAM value;
        std::string text;
    };

    struct Stream {
        std::deque<std::string> inbox;   // texts from the peer not yet read
        size_t inboxBytes = 0;
        int heldAcks = 0;                // peer writes not yet acknowledged
        int unacked = 0;                 // own writes the peer has not acknowledged
    };
    typedef std::pair<std::string, int> StreamKey;  // application, stream number

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    // Program side.
    void onDiscover(HWND program);
    LRESULT onCopyData(HWND sender, const COPYDATASTRUCT* data);
    void onCommand(const std::string& text);
    void onAlterApplication(const std::string& name, const std::string& text, size_t pos);
    bool onControl(const std::string& text);
    void queueText(const std::string& text);
    void queue(const Outgoing& item);
    void pump();
    void deliver(const Outgoing& item);

    // Peer side.
    void onLinkUp(unsigned generation);
    void onLinkDown(unsigned generation, const std::string& why);
    void onFrame(const std::string& frame);
    void sendFrame(const std::string& frame);

    // Applications and streams.
    bool isContact(const std::string& handle) const;
    bool isPeerOnline(const std::string& handle) const;
    bool isConnectable(const std::string& application) const;
    std::string connectableText(const std::string& application) const;
    std::string streamsText(const std::string& application) const;
    std::string receivedText(const std::string& application, int first) const;
    Stream* findStream(const std::string& application, const std::string& target, int* id);
    void removeStream(const std::string& application, int id, bool tellPeer);
    void closeApplicationStreams(const std::string& application, bool tellPeer);
    int pendingWrites(const std::string& application) const;
    void acknowledge(const std::string& application, int id);

    void say(const char* direction, const std::string& text) const;

    StandinOptions options;
    HWND window;
    HWND foreignWindow;
    HWND clientWindow;
    HWND lastProgram;
    UINT attachMessage;
    UINT discoverMessage;
    unsigned discoverCount;
    std::deque<Outgoing> outbound;
    bool pumpPosted;
    bool delivering;

    std::unique_ptr<PeerLink> link;
    bool linked;
    unsigned linkGeneration;
    std::string peerHandle;
    std::set<std::string> applications;
    std::set<std::string> peerApplications;
    std::map<StreamKey, Stream> streams;
    int nextStreamId;

    size_t maxWrite;
    bool dropAttach;
    bool failAll;
    int failNext;
    int refuseNext;
};
