/*
 * Plays the client side of the Skype window-message API for one program, and relays that program's
 * application streams to a matching process over a PeerLink. The program finds the API window
 * through the registered discover message and is attached with SendMessageA. After that, text goes
 * both ways by WM_COPYDATA; every reply and notification is queued in outbound and handed over one
 * per WM_PUMP. The PeerLink worker reaches this object only through posted WM_LINK_* messages, so
 * its state needs no lock. Streams are keyed by application name and id, and WRITE frames are
 * answered by ACK frames.
 */
#include "SkypeStandin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const SkypeStandin::WINDOW_CLASS = "SkypeStandinAPI";
static const char* const FOREIGN_CLASS = "SkypeStandinForeign";

// Next blank-separated word from pos; the one blank after it is consumed,
// so text.substr(pos) is then exactly what follows that separator.
static std::string nextWord(const std::string& text, size_t& pos)
{
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // Leading blanks were skipped, so doubled separators give no empty words, and at the end of
    // text the word is empty. Example: in "GET  USER" from 0 the first call returns GET with pos
    // 4; the next call skips the extra blank and returns USER.
    size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') ++pos;
    std::string word = text.substr(start, pos - start);
    if (pos < text.size()) ++pos;
    return word;
}

static std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    }
    return text;
}

static bool parseId(const std::string& text, int* id)
{
    // One to nine digits with no sign, so atoi cannot overflow an int: the most it can see is
    // 999999999.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *id = atoi(text.c_str());
    return true;
}

std::string SkypeStandin::windowTitle(const std::string& user)
{
    return "skypestandin " + user;
}

// Stream ids step by two, from 1 on the listening side and from 2 on the connecting side, so ids
// opened at the two ends never meet: the listener gives 1, 3, 5 and the connector 2, 4, 6. A
// maxWrite of zero or less falls back to MAX_WRITE_TEXT.
SkypeStandin::SkypeStandin(const StandinOptions& options)
    : options(options), window(nullptr), foreignWindow(nullptr), clientWindow(nullptr),
      lastProgram(nullptr), attachMessage(0), discoverMessage(0), discoverCount(0),
      pumpPosted(false), delivering(false), linked(false), linkGeneration(0),
      nextStreamId(options.listenPort >= 0 ? 1 : 2),
      maxWrite(options.maxWrite > 0 ? (size_t)options.maxWrite : (size_t)MAX_WRITE_TEXT), dropAttach(options.dropAttach),
      failAll(false), failNext(0), refuseNext(0)
{
}

SkypeStandin::~SkypeStandin()
{
    if (link) link->stop();
}

bool SkypeStandin::create(HINSTANCE instance)
{
    // The program registers these same strings and so gets the same message numbers.
    attachMessage = RegisterWindowMessageA("SkypeControlAPIAttach");
    discoverMessage = RegisterWindowMessageA("SkypeControlAPIDiscover");

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &SkypeStandin::windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WINDOW_CLASS;
    RegisterClassA(&windowClass);
    WNDCLASSA foreignClass = {};
    foreignClass.lpfnWndProc = &DefWindowProcA;
    foreignClass.hInstance = instance;
    foreignClass.lpszClassName = FOREIGN_CLASS;
    RegisterClassA(&foreignClass);

    // A top-level window: the discover message is broadcast to those only.
    std::string title = windowTitle(options.user);
    // this goes in as the creation parameter; windowProc stores it in the window's user data on
    // WM_NCCREATE.
    window = CreateWindowExA(0, WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (window == nullptr) {
        say("!!", "cannot create the API window");
        return false;
    }
    SetTimer(window, CLIENT_CHECK_TIMER, CLIENT_CHECK_MS, nullptr);

    if (options.listenPort >= 0 || !options.connectHost.empty()) {
        link.reset(new PeerLink(window, WM_LINK_UP, WM_LINK_FRAME, WM_LINK_DOWN));
        if (options.listenPort >= 0) {
            int port = link->listen(options.listenPort);
            if (port < 0) {
                say("!!", "cannot listen on port " + std::to_string(options.listenPort));
                return false;
            }
            say("link", "listening on 127.0.0.1:" + std::to_string(port));
            if (!options.portFile.empty()) {
                // The port is written to a temporary file and then moved into place, so a reader
                // polling portFile never finds it half written.
                std::string temporary = options.portFile + ".tmp";
                FILE* file = fopen(temporary.c_str(), "w");
                if (file != nullptr) {
                    fprintf(file, "%d\n", port);
                    fclose(file);
                    MoveFileExA(temporary.c_str(), options.portFile.c_str(), MOVEFILE_REPLACE_EXISTING);
                }
            }
        } else {
            say("link", "connecting to " + options.connectHost + ":" + std::to_string(options.connectPort));
            link->connectTo(options.connectHost, options.connectPort);
        }
    }
    std::string contacts;
    for (const std::string& contact : options.contacts) contacts += (contacts.empty() ? "" : ",") + contact;
    char handleText[32];
    snprintf(handleText, sizeof(handleText), "%p", (void*)window);
    say("ready", std::string("window=") + handleText + " contacts=" + contacts);
    return true;
}

int SkypeStandin::run()
{
    // Only WM_QUIT ends the loop. A message that fails in delivery (-1) is
    // lost, not the stand-in.
    MSG message;
    for (;;) {
        BOOL result = GetMessageA(&message, nullptr, 0, 0);
        if (result == 0) break;
        if (result == -1) {
            say("!!", "GetMessageA failed, error " + std::to_string(GetLastError()) + "; going on");
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}

void SkypeStandin::say(const char* direction, const std::string& text) const
{
    std::string line = "standin[" + options.user + "] " + direction + " ";
    // Long texts are cut to TRACE_LIMIT bytes and followed by their full size, so one trace line
    // stays short; fflush makes each line reach a reader of stdout at once.
    if (text.size() > TRACE_LIMIT) {
        line.append(text, 0, TRACE_LIMIT);
        line += "...(" + std::to_string(text.size()) + " bytes)";
    } else {
        line += text;
    }
    line += "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

LRESULT CALLBACK SkypeStandin::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // Messages that arrive before WM_NCCREATE find no pointer and go to DefWindowProcA below.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)create->lpCreateParams);
    }
    SkypeStandin* self = reinterpret_cast<SkypeStandin*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // window is assigned only when CreateWindowExA returns, so the messages sent during creation
    // also go to DefWindowProcA rather than to handle.
    if (self == nullptr || self->window != hwnd) return DefWindowProcA(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT SkypeStandin::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A registered message number is known only at run time, so it cannot be a case label.
    if (message == discoverMessage) {
        onDiscover((HWND)wParam);
        return 0;
    }
    switch (message) {
    case WM_COPYDATA:
        return onCopyData((HWND)wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_PUMP:
        pump();
        return 0;
    case WM_LINK_UP:
        onLinkUp((unsigned)wParam);
        return 0;
    case WM_LINK_FRAME: {
        // Taking the string into unique_ptr frees it even when the frame belongs to an older
        // connection or the link is down.
        std::unique_ptr<std::string> frame(reinterpret_cast<std::string*>(lParam));
        if ((unsigned)wParam == linkGeneration && linked && frame) onFrame(*frame);
        return 0;
    }
    case WM_LINK_DOWN: {
        std::unique_ptr<std::string> why(reinterpret_cast<std::string*>(lParam));
        onLinkDown((unsigned)wParam, why ? *why : std::string());
        return 0;
    }
    case WM_TIMER:
        // Only the client check timer is acted on; the program counts as gone once its window
        // handle is no longer valid.
        if (wParam == CLIENT_CHECK_TIMER && clientWindow != nullptr && !IsWindow(clientWindow))
            onClientGone();
        return 0;
    case WM_EXIT_NOW:
        say("exit", std::to_string((int)wParam));
        ExitProcess((UINT)wParam);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------- program side

void SkypeStandin::onDiscover(HWND program)
{
    char text[64];
    snprintf(text, sizeof(text), "DISCOVER from %p", (void*)program);
    say("<-", text);
    // The program's window comes in wParam; a null or dead one is only traced.
    if (program == nullptr || !IsWindow(program)) return;
    lastProgram = program;
    if (dropAttach) {
        say("!!", "attach dropped (test switch)");
        return;
    }
    // attachSequence must hold at least one value. The Nth discover gets the Nth value, and later
    // discovers repeat the last one. With {1, 0} the first discover is answered 1 and every later
    // one 0.
    size_t index = discoverCount < options.attachSequence.size() ? discoverCount
                                                                 : options.attachSequence.size() - 1;
    ++discoverCount;
    LPARAM result = options.attachSequence[index];
    queue(Outgoing{Outgoing::ATTACH, program, result, std::string()});
    // 0 is the attach that makes this program the client (see deliver), so the initial online
    // state follows it.
    if (result == 0) {
        queueText("CONNSTATUS ONLINE");
        queueText("CURRENTUSERHANDLE " + options.user);
        queueText("USERSTATUS ONLINE");
    }
}

LRESULT SkypeStandin::onCopyData(HWND sender, const COPYDATASTRUCT* data)
{
    if (data == nullptr) return 0;
    // The text ends at its NUL or at the byte count, whichever comes first.
    const char* bytes = static_cast<const char*>(data->lpData);
    size_t count = (bytes != nullptr) ? data->cbData : 0;
    std::string text(bytes != nullptr ? bytes : "", strnlen(bytes != nullptr ? bytes : "", count));

    // Control texts are told apart by dwData alone and are taken from any sender, attached or not.
    if (data->dwData == CONTROL_MAGIC) {
        say("ctl <-", text);
        return onControl(text) ? 1 : 0;
    }
    if (sender == nullptr || sender != clientWindow) {
        char note[64];
        snprintf(note, sizeof(note), "refused text from unattached window %p: ", (void*)sender);
        say("!!", note + text);
        return 0;
    }
    say("<-", text);
    // Returning 0 makes the program's SendMessage see a refusal. failNext counts down one refusal
    // per text, while failAll lasts until it is switched off.
    if (failAll || failNext > 0) {
        if (failNext > 0) --failNext;
        say("!!", "command failed (test switch)");
        return 0;
    }
    if (refuseNext > 0) {
        --refuseNext;
        queueText("ERROR 1 refused (test switch)");
        return 1;
    }
    onCommand(text);
    return 1;
}

void SkypeStandin::onCommand(const std::string& text)
{
    size_t pos = 0;
    std::string first = upper(nextWord(text, pos));
    // Example: contacts alice and bob give "USERS alice, bob"; with no contacts the reply is just
    // USERS.
    if (first == "SEARCH" && upper(nextWord(text, pos)) == "FRIENDS") {
        std::string reply = "USERS";
        for (size_t i = 0; i < options.contacts.size(); ++i)
            reply += (i == 0 ? " " : ", ") + options.contacts[i];
        queueText(reply);
        return;
    }
    if (first == "GET") {
        std::string what = upper(nextWord(text, pos));
        if (what == "CURRENTUSERHANDLE") {
            queueText("CURRENTUSERHANDLE " + options.user);
            return;
        }
        if (what == "USERSTATUS" || what == "CONNSTATUS") {
            queueText(what + " ONLINE");
            return;
        }
        if (what == "USER") {
            std::string handle = nextWord(text, pos);
            std::string property = upper(nextWord(text, pos));
            if (!handle.empty() && property == "ONLINESTATUS") {
                // The own handle is always ONLINE, a contact only while it is the handle of the
                // linked peer, and anyone else UNKNOWN.
                const char* value = "UNKNOWN";
                if (handle == options.user) value = "ONLINE";
                else if (isContact(handle)) value = isPeerOnline(handle) ? "ONLINE" : "OFFLINE";
                queueText("USER " + handle + " ONLINESTATUS " + value);
                return;
            }
            if (!handle.empty() && property == "BUDDYSTATUS") {
                queueText("USER " + handle + " BUDDYSTATUS " + (isContact(handle) ? "3" : "1"));
                return;
            }
        }
        if (what == "APPLICATION") {
            std::string name = nextWord(text, pos);
            std::string property = upper(nextWord(text, pos));
            if (applications.count(name) == 0) {
                queueText("ERROR 3 unknown application " + name);
                return;
            }
            if (property == "CONNECTABLE") {
                queueText(connectableText(name));
                return;
            }
            if (property == "STREAMS") {
                queueText(streamsText(name));
                return;
            }
        }
    } else if (first == "CREATE" || first == "DELETE") {
        std::string object = upper(nextWord(text, pos));
        std::string name = nextWord(text, pos);
        // Creation is echoed to the program and told to the peer, whose isConnectable needs the
        // name on both sides. Deletion first closes the application's streams, sending the peer a
        // CLOSE for each.
        if (object == "APPLICATION" && !name.empty()) {
            if (first == "CREATE") {
                applications.insert(name);
                queueText("CREATE APPLICATION " + name);
                sendFrame("CREATED " + name);
            } else {
                closeApplicationStreams(name, true);
                applications.erase(name);
                queueText("DELETE APPLICATION " + name);
                sendFrame("DELETED " + name);
            }
            return;
        }
    } else if (first == "ALTER") {
        std::string object = upper(nextWord(text, pos));
        std::string name = nextWord(text, pos);
        if (object == "APPLICATION" && !name.empty()) {
            onAlterApplication(name, text, pos);
            return;
        }
    } else if (first == "PING") {
        queueText("PONG");
        return;
    }
    // Reached by anything not matched above, including GET and CREATE forms whose later words did
    // not fit.
    queueText("ERROR 2 unknown command");
}

void SkypeStandin::onAlterApplication(const std::string& name, const std::string& text, size_t pos)
{
    if (applications.count(name) == 0) {
        queueText("ERROR 3 unknown application " + name);
        return;
    }
    // pos is just past the name, and each nextWord eats one blank, so after the target
    // text.substr(pos) is exactly the WRITE data. Example: "ALTER APPLICATION app WRITE bob:3 a b"
    // gives the data "a b".
    const std::string prefix = "ALTER APPLICATION " + name + " ";
    std::string verb = upper(nextWord(text, pos));
    std::string target = nextWord(text, pos);
    int id = 0;
    if (verb == "CONNECT") {
        // The command is echoed first, and then either the stream list or an error follows. Only
        // the one linked peer can be connected, and only while isConnectable holds.
        queueText(prefix + "CONNECT " + target);
        if (!target.empty() && target == peerHandle && isConnectable(name)) {
            id = nextStreamId;
            nextStreamId += 2;
            streams[StreamKey(name, id)];
            sendFrame("OPEN " + name + " " + std::to_string(id));
            queueText(streamsText(name));
        } else {
            queueText("ERROR 4 " + target + " cannot be connected");
        }
        return;
    }
    // Checked before the stream is looked up, so an overlong WRITE is refused even for an unknown
    // target.
    if (verb == "WRITE" && text.size() - pos > maxWrite) {
        say("!!", "WRITE " + target + " of " + std::to_string(text.size() - pos) + " bytes refused: longer than " +
                      std::to_string(maxWrite));
        queueText("ERROR 6 text too long");
        return;
    }
    if (verb == "WRITE" || verb == "READ" || verb == "DISCONNECT") {
        Stream* stream = findStream(name, target, &id);
        if (stream == nullptr) {
            queueText("ERROR 5 no stream " + target);
            return;
        }
        if (verb == "WRITE") {
            std::string data = text.substr(pos);
            queueText(prefix + "WRITE " + target);
            // Each WRITE frame raises unacked until the peer's ACK arrives. SENDING lists the
            // bytes just sent, and a bare SENDING follows once no write of the application is
            // pending.
            ++stream->unacked;
            sendFrame("WRITE " + name + " " + std::to_string(id) + " " + data);
            queueText("APPLICATION " + name + " SENDING " + target + "=" + std::to_string(data.size()));
        } else if (verb == "READ") {
            if (stream->inbox.empty()) {
                queueText(prefix + "READ " + target);
                return;
            }
            std::string data = stream->inbox.front();
            stream->inbox.pop_front();
            stream->inboxBytes -= data.size();
            queueText(prefix + "READ " + target + " " + data);
            // Each READ frees at most one held acknowledgement, and only once the inbox is back
            // within ACK_WINDOW, so the peer's writes stay pending while the program does not
            // read.
            if (stream->heldAcks > 0 && stream->inbox.size() <= ACK_WINDOW) {
                --stream->heldAcks;
                acknowledge(name, id);
            }
            queueText(receivedText(name, id));
        } else {
            queueText(prefix + "DISCONNECT " + target);
            removeStream(name, id, true);
        }
        return;
    }
    queueText("ERROR 2 unknown command");
}

bool SkypeStandin::onControl(const std::string& text)
{
    size_t pos = 0;
    std::string verb = upper(nextWord(text, pos));
    std::string rest = text.substr(pos);
    // number is atoi of the rest, which is 0 when the rest does not start with a number.
    int number = atoi(rest.c_str());
    if (verb == "ATTACH") {
        // The result goes to the program that discovered last, or else to the client; strtol with
        // base 0 also takes hex such as 0x2.
        HWND target = lastProgram != nullptr ? lastProgram : clientWindow;
        if (target == nullptr || rest.empty()) return false;
        queue(Outgoing{Outgoing::ATTACH, target, (LPARAM)strtol(rest.c_str(), nullptr, 0), std::string()});
    } else if (verb == "DROP-ATTACH") {
        dropAttach = number != 0;
    } else if (verb == "FAIL-ALL") {
        failAll = number != 0;
    } else if (verb == "FAIL-NEXT") {
        failNext = number;
    } else if (verb == "REFUSE-NEXT") {
        refuseNext = number;
    } else if (verb == "NOTIFY") {
        queueText(rest);
    } else if (verb == "FOREIGN") {
        queue(Outgoing{Outgoing::FOREIGN, nullptr, 0, rest});
    } else if (verb == "ANONYMOUS") {
        queue(Outgoing{Outgoing::ANONYMOUS, nullptr, 0, rest});
    } else if (verb == "ADD-CONTACT") {
        if (!StandinOptions::isValidHandle(rest)) return false;
        if (!isContact(rest)) options.contacts.push_back(rest);
        queueText("USER " + rest + " BUDDYSTATUS 3");
    } else if (verb == "DETACH") {
        // Forgets the client only: applications and streams stay, and later plain texts are
        // dropped because they have no target.
        clientWindow = nullptr;
    } else if (verb == "EXIT") {
        // Posted rather than done here, so this control message is answered before the process
        // ends.
        PostMessageA(window, WM_EXIT_NOW, (WPARAM)number, 0);
    } else {
        return false;
    }
    return true;
}

void SkypeStandin::queueText(const std::string& text)
{
    queue(Outgoing{Outgoing::TEXT, nullptr, 0, text});
}

void SkypeStandin::queue(const Outgoing& item)
{
    outbound.push_back(item);
    // At most one WM_PUMP is outstanding. If posting fails, pumpPosted stays false and the next
    // queue call tries again.
    if (!pumpPosted) {
        pumpPosted = PostMessageA(window, WM_PUMP, 0, 0) != FALSE;
    }
}

void SkypeStandin::pump()
{
    pumpPosted = false;
    // delivering keeps a pump entered again during deliver from starting a second delivery; the
    // repost at the end then covers the items that were left.
    if (delivering || outbound.empty()) return;
    Outgoing item = outbound.front();
    outbound.pop_front();
    delivering = true;
    deliver(item);
    delivering = false;
    if (!outbound.empty() && !pumpPosted) pumpPosted = PostMessageA(window, WM_PUMP, 0, 0) != FALSE;
}

void SkypeStandin::deliver(const Outgoing& item)
{
    char note[96];
    if (item.kind == Outgoing::ATTACH) {
        if (!IsWindow(item.target)) return;
        // clientWindow is set before sending, so texts the program sends while handling the attach
        // already pass onCopyData's sender check.
        if (item.value == 0) clientWindow = item.target;
        snprintf(note, sizeof(note), "ATTACH %ld to %p", (long)item.value, (void*)item.target);
        say("->", note);
        SendMessageA(item.target, attachMessage, (WPARAM)window, item.value);
        return;
    }
    // A stranger's text does not wait for an attach: before one it goes to
    // the program that last discovered.
    HWND target = clientWindow;
    if (target == nullptr && item.kind != Outgoing::TEXT) target = lastProgram;
    if (target == nullptr) {
        say("!!", "not attached, dropped: " + item.text);
        return;
    }
    HWND sender = window;
    const char* how = "";
    const char* direction = "->";
    if (item.kind == Outgoing::FOREIGN) {
        // The foreign sender is a message-only window made once and kept, so the program sees a
        // valid window that is not the API window.
        if (foreignWindow == nullptr)
            foreignWindow = CreateWindowExA(0, FOREIGN_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleA(nullptr), nullptr);
        sender = foreignWindow;
        how = "(foreign) ";
        direction = "-> (foreign window)";
    } else if (item.kind == Outgoing::ANONYMOUS) {
        sender = nullptr;
        how = "(no sender) ";
        direction = "-> (no sender)";
    }
    COPYDATASTRUCT data;
    data.dwData = 0;
    data.cbData = (DWORD)(item.text.size() + 1);
    data.lpData = const_cast<char*>(item.text.c_str());
    say(direction, item.text);
    LRESULT result = SendMessageA(target, WM_COPYDATA, (WPARAM)sender, (LPARAM)&data);
    if (result == 0) {
        say("!!", std::string("program refused: ") + how + item.text);
        // A refusal by a window that no longer exists releases the client's applications at once,
        // without waiting for the timer.
        if (!IsWindow(target) && clientWindow == target) onClientGone();
    }
}

// ---------------------------------------------------------------- peer side

void SkypeStandin::sendFrame(const std::string& frame)
{
    // Frames are dropped while no connection is up; only frames the link took are traced.
    if (!link || !linked) return;
    if (link->send(linkGeneration, frame)) say("peer ->", frame);
}

void SkypeStandin::onLinkUp(unsigned generation)
{
    // Everything known of the previous peer is forgotten. HELLO, and a CREATED for each
    // application, let the new peer rebuild its view of this side.
    linkGeneration = generation;
    linked = true;
    peerHandle.clear();
    peerApplications.clear();
    say("link", "up");
    sendFrame("HELLO " + options.user);
    for (const std::string& name : applications) sendFrame("CREATED " + name);
}

void SkypeStandin::onLinkDown(unsigned generation, const std::string& why)
{
    // A DOWN from an older connection that arrives after a newer UP is ignored by the generation
    // check.
    if (generation != linkGeneration || !linked) return;
    say("link", why.empty() ? std::string("down") : "down: " + why);
    std::set<std::string> withStreams;
    // Names are collected first because closeApplicationStreams erases from streams. The peer is
    // not told, since the link is gone.
    for (const auto& entry : streams) withStreams.insert(entry.first.first);
    for (const std::string& name : withStreams) closeApplicationStreams(name, false);
    linked = false;
    // The CONNECTABLE texts below carry no handle: the application is no longer connectable to
    // anyone.
    for (const std::string& name : peerApplications) {
        if (applications.count(name) != 0 && isContact(peerHandle))
            queueText("APPLICATION " + name + " CONNECTABLE");
    }
    if (isContact(peerHandle)) queueText("USER " + peerHandle + " ONLINESTATUS OFFLINE");
    peerApplications.clear();
    peerHandle.clear();
}

void SkypeStandin::onFrame(const std::string& frame)
{
    say("peer <-", frame);
    size_t pos = 0;
    // A frame reads as a kind, an application name, an id and data, separated by single blanks;
    // HELLO carries the peer's handle in the name's place.
    std::string kind = nextWord(frame, pos);
    std::string name = nextWord(frame, pos);
    if (kind == "HELLO") {
        if (!StandinOptions::isValidHandle(name)) return;
        peerHandle = name;
        if (isContact(name)) queueText("USER " + name + " ONLINESTATUS ONLINE");
        return;
    }
    if (name.empty() || peerHandle.empty()) return;
    if (kind == "CREATED") {
        peerApplications.insert(name);
        if (isConnectable(name)) queueText(connectableText(name));
        return;
    }
    if (kind == "DELETED") {
        // was is taken before the erase, so the program hears of the change only if the
        // application had been connectable.
        bool was = isConnectable(name);
        peerApplications.erase(name);
        closeApplicationStreams(name, false);
        if (was) queueText(connectableText(name));
        return;
    }
    int id = 0;
    if (!parseId(nextWord(frame, pos), &id)) return;
    StreamKey key(name, id);
    auto found = streams.find(key);
    if (kind == "OPEN") {
        // A stream is refused with CLOSE when this program has no such application or the id is
        // already in use.
        if (applications.count(name) == 0 || found != streams.end()) {
            sendFrame("CLOSE " + name + " " + std::to_string(id));
            return;
        }
        streams[key];
        queueText(streamsText(name));
    } else if (kind == "CLOSE") {
        if (found != streams.end()) removeStream(name, id, false);
    } else if (kind == "WRITE") {
        if (frame.size() - pos > maxWrite) {
            // No client writes this much: it would never reach the program
            // in one piece. Dropped, and acknowledged so the peer goes on.
            say("!!", "peer WRITE " + name + " " + std::to_string(id) + " of " + std::to_string(frame.size() - pos) +
                          " bytes dropped: longer than " + std::to_string(maxWrite));
            acknowledge(name, id);
            return;
        }
        // Data for an unknown stream is dropped but acknowledged, so the peer's unacked count does
        // not stick.
        if (found == streams.end()) {
            acknowledge(name, id);
            return;
        }
        Stream& stream = found->second;
        std::string data = frame.substr(pos);
        bool wasEmpty = stream.inbox.empty();
        stream.inbox.push_back(data);
        stream.inboxBytes += data.size();
        // While no more than ACK_WINDOW texts are queued, the ACK goes out at once. Beyond that it
        // is held until READs bring the inbox back within the window, which slows the peer.
        if (stream.inbox.size() <= ACK_WINDOW)
            acknowledge(name, id);
        else
            ++stream.heldAcks;
        // RECEIVED is queued only when the inbox turns from empty to non-empty; later sizes are
        // reported after each READ.
        if (wasEmpty) queueText(receivedText(name, id));
    } else if (kind == "ACK") {
        if (found == streams.end() || found->second.unacked <= 0) return;
        --found->second.unacked;
        if (pendingWrites(name) == 0) queueText("APPLICATION " + name + " SENDING");
    }
}

// ---------------------------------------------------------------- applications and streams

bool SkypeStandin::isContact(const std::string& handle) const
{
    for (const std::string& contact : options.contacts) {
        if (contact == handle) return true;
    }
    return false;
}

bool SkypeStandin::isPeerOnline(const std::string& handle) const
{
    return linked && !peerHandle.empty() && handle == peerHandle;
}

bool SkypeStandin::isConnectable(const std::string& application) const
{
    // Both sides must have created the application, and the peer must be linked, known and one of
    // our contacts.
    return isPeerOnline(peerHandle) && isContact(peerHandle) && applications.count(application) != 0 &&
           peerApplications.count(application) != 0;
}

std::string SkypeStandin::connectableText(const std::string& application) const
{
    std::string text = "APPLICATION " + application + " CONNECTABLE";
    // Example: "APPLICATION app CONNECTABLE bob" when connectable; otherwise the bare prefix,
    // which tells the program that no one can be connected.
    if (isConnectable(application)) text += " " + peerHandle;
    return text;
}

std::string SkypeStandin::streamsText(const std::string& application) const
{
    std::string text = "APPLICATION " + application + " STREAMS";
    for (const auto& entry : streams) {
        // Example: streams 1 and 3 of app, with peer bob, add bob:1 and bob:3 after the prefix.
        if (entry.first.first == application)
            text += " " + peerHandle + ":" + std::to_string(entry.first.second);
    }
    return text;
}

std::string SkypeStandin::receivedText(const std::string& application, int first) const
{
    std::string text = "APPLICATION " + application + " RECEIVED";
    auto add = [&](int id, const Stream& stream) {
        text += " " + peerHandle + ":" + std::to_string(id) + "=" + std::to_string(stream.inboxBytes);
    };
    auto firstStream = streams.find(StreamKey(application, first));
    // The stream named first is listed first, then the others. Only streams with queued data
    // appear, each with its queued byte count, as in "bob:3=12".
    if (firstStream != streams.end() && !firstStream->second.inbox.empty()) add(first, firstStream->second);
    for (const auto& entry : streams) {
        if (entry.first.first == application && entry.first.second != first && !entry.second.inbox.empty())
            add(entry.first.second, entry.second);
    }
    return text;
}

SkypeStandin::Stream* SkypeStandin::findStream(const std::string& application, const std::string& target,
                                               int* id)
{
    size_t colon = target.rfind(':');
    // target must be exactly the peer's handle, a colon and the id, as "bob:3" when the peer is
    // bob.
    if (colon == std::string::npos || target.compare(0, colon, peerHandle) != 0 || colon != peerHandle.size())
        return nullptr;
    if (!parseId(target.substr(colon + 1), id)) return nullptr;
    auto found = streams.find(StreamKey(application, *id));
    return found != streams.end() ? &found->second : nullptr;
}

int SkypeStandin::pendingWrites(const std::string& application) const
{
    int count = 0;
    for (const auto& entry : streams) {
        if (entry.first.first == application) count += entry.second.unacked;
    }
    return count;
}

void SkypeStandin::onClientGone()
{
    // Each application of the program is released: its streams are closed with CLOSE frames and
    // the peer is told DELETED, so the peer's program sees it as no longer connectable.
    say("!!", "the attached program is gone: its applications are released");
    clientWindow = nullptr;
    for (const std::string& name : applications) {
        closeApplicationStreams(name, true);
        sendFrame("DELETED " + name);
    }
    applications.clear();
}

void SkypeStandin::removeStream(const std::string& application, int id, bool tellPeer)
{
    auto found = streams.find(StreamKey(application, id));
    if (found == streams.end()) return;
    // A bare SENDING is queued only if this stream had writes pending and no other stream of the
    // application still has any.
    bool waited = found->second.unacked > 0;
    streams.erase(found);
    if (tellPeer) sendFrame("CLOSE " + application + " " + std::to_string(id));
    queueText(streamsText(application));
    if (waited && pendingWrites(application) == 0) queueText("APPLICATION " + application + " SENDING");
}

void SkypeStandin::closeApplicationStreams(const std::string& application, bool tellPeer)
{
    bool any = false;
    bool waited = false;
    // erase returns the next iterator, which keeps the walk valid while removing.
    for (auto it = streams.begin(); it != streams.end();) {
        if (it->first.first != application) {
            ++it;
            continue;
        }
        any = true;
        waited = waited || it->second.unacked > 0;
        if (tellPeer) sendFrame("CLOSE " + application + " " + std::to_string(it->first.second));
        it = streams.erase(it);
    }
    if (!any) return;
    queueText(streamsText(application));
    if (waited) queueText("APPLICATION " + application + " SENDING");
}

void SkypeStandin::acknowledge(const std::string& application, int id)
{
    // One ACK answers one WRITE frame and lowers the peer's unacked count for that stream by one.
    sendFrame("ACK " + application + " " + std::to_string(id));
}
