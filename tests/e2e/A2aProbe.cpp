/*
 * Runs a line-by-line script against KW_SKYPECOM. runScript registers the probe as a user, starts
 * the link with a window that is never shown, and passes each line to step, which either sends a
 * command or waits for a condition. notifyA2Adata stores every incoming text in texts, answers
 * RECEIVED notices with a READ, counts bare SENDING notices per application and files READ
 * payloads per application. waitFor dispatches the thread's window messages while it polls. cursor
 * marks how far expect steps have consumed texts, and stream holds the entry picked by a stream
 * step for $STREAM and write.
 */
#include "A2aProbe.h"

#include "KW_SKYPECOM.h"
#include "KW_SKYPEMODEL.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// A plain window class with the default procedure; runScript passes this window to start.
A2aProbe::A2aProbe() : parent(nullptr), cursor(0)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "A2aProbeParent";
    RegisterClassA(&windowClass);
    parent = CreateWindowExA(0, "A2aProbeParent", "a2aprobe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Starts from tag, index and fixed text with blanks, then pads it with digits up to size. Tag "t"
// and index 3 give "t-3 :  payload" (14 chars), then '3', 'a', '1' for size 17; a size below the
// prefix length leaves the text unpadded.
std::string A2aProbe::makeText(const std::string& tag, int index, int size)
{
    // Blanks inside, two in a row too: the text must arrive as one unit.
    std::string text = tag + "-" + std::to_string(index) + " :  payload";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; (int)text.size() < size; ++i) text += digits[(i * 7 + index) % 16];
    return text;
}

// Keyword and text are joined with nothing between them, into the same list the expect steps
// search.
void A2aProbe::record(const char* keyword, const char* text)
{
    texts.push_back(std::string(keyword) + text);
}

void A2aProbe::notifyConnectStatsuChange(int status)
{
    printf("probe: attach status %d\n", status);
}

// The checks run in order: RECEIVED, then a bare SENDING, then READ. Whatever matches, the text
// has already been stored for the expect steps.
void A2aProbe::notifyA2Adata(const char* text)
{
    texts.push_back(text);
    // APPLICATION <name> RECEIVED <user>:<id>=<bytes> ...: read the first entry.
    char name[256], keyword[64], entry[256];
    // For "APPLICATION app RECEIVED p:1=12 ..." the entry is cut at '=' to "p:1", and "ALTER
    // APPLICATION app READ p:1" is sent; later entries in the same notice are not read.
    if (sscanf(text, "APPLICATION %255s %63s %255s", name, keyword, entry) == 3 && strcmp(keyword, "RECEIVED") == 0) {
        char* equals = strchr(entry, '=');
        if (equals != nullptr) *equals = '\0';
        send(std::string("ALTER APPLICATION ") + name + " READ " + entry);
        return;
    }
    // The length test accepts only "APPLICATION <name> SENDING" with nothing after it; for name
    // "app" that is 20 + 3 = 23 characters. A SENDING line that lists pending entries is longer
    // and is not counted.
    if (sscanf(text, "APPLICATION %255s %63s", name, keyword) == 2 && strcmp(keyword, "SENDING") == 0 &&
        strlen(text) == strlen("APPLICATION  SENDING") + strlen(name)) {
        ++allClears[name];
        return;
    }
    // ALTER APPLICATION <name> READ <user>:<id> <text>
    char target[256];
    int consumed = 0;
    // %n gives the offset after the blanks that follow the target. Requiring a blank just before
    // it rejects a line that ends right at the target, and the payload keeps its inner blanks;
    // only its leading blanks are skipped.
    if (sscanf(text, "ALTER APPLICATION %255s READ %255s %n", name, target, &consumed) == 2 && consumed > 0 &&
        text[consumed - 1] == ' ')
        readTexts[name].push_back(text + consumed);
}

bool A2aProbe::send(const std::string& text)
{
    // sendCommand returning nonzero counts as sent.
    return KW_SKYPECOM::getInstance()->sendCommand(text.c_str()) != 0;
}

std::string A2aProbe::expand(const std::string& text) const
{
    std::string result = text;
    size_t at;
    while ((at = result.find("$STREAM")) != std::string::npos) result.replace(at, 7, stream);
    return result;
}

// Condition is checked after the pending messages are dispatched and before the timeout, so a
// result that arrives in the last round still counts. The unsigned tick difference survives
// counter wraparound, and each idle round sleeps at most 5 ms or until input arrives.
bool A2aProbe::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (condition()) return true;
        if ((int)(GetTickCount() - start) > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Scans from cursor and moves it just past the first match, so neither that text nor any skipped
// before it can satisfy a later step.
bool A2aProbe::waitForText(const std::function<bool(const std::string&)>& match)
{
    return waitFor([&] {
        for (size_t i = cursor; i < texts.size(); ++i) {
            if (match(texts[i])) {
                cursor = i + 1;
                return true;
            }
        }
        return false;
    });
}

// Leading blanks are dropped, while blanks inside and at the end stay.
static std::string restOf(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    size_t start = rest.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rest.substr(start);
}

// Returns false on timeout, a failed send or an unknown verb, and runScript stops there.
bool A2aProbe::step(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    KW_SKYPECOM* link = KW_SKYPECOM::getInstance();
    KW_SKYPEMODEL* model = KW_SKYPEMODEL::getInstance();
    // attach waits for attach status 1.
    if (verb == "attach") return waitFor([&] { return link->getAttachStatus() == 1; });
    if (verb == "send") return send(expand(restOf(in)));
    // expect needs a text that starts with the wanted text; expect-exact needs the whole text
    // equal.
    if (verb == "expect" || verb == "expect-exact") {
        std::string wanted = expand(restOf(in));
        bool exact = verb == "expect-exact";
        return waitForText([&](const std::string& text) {
            return exact ? text == wanted : text.compare(0, wanted.size(), wanted) == 0;
        });
    }
    // "poll <command> | <wanted>" resends the command every 500 ms until a text starting with
    // wanted shows up or STEP_TIMEOUT_MS has passed. The cursor moves past the last match seen.
    if (verb == "poll") {
        std::string rest = restOf(in);
        size_t bar = rest.find(" | ");
        if (bar == std::string::npos) return false;
        std::string command = expand(rest.substr(0, bar));
        std::string wanted = expand(rest.substr(bar + 3));
        DWORD start = GetTickCount();
        while ((int)(GetTickCount() - start) < STEP_TIMEOUT_MS) {
            send(command);
            bool found = false;
            waitFor([&] {
                for (size_t i = cursor; i < texts.size(); ++i) {
                    if (texts[i].compare(0, wanted.size(), wanted) == 0) {
                        cursor = i + 1;
                        found = true;
                    }
                }
                return found;
            }, 500);
            if (found) return true;
        }
        return false;
    }
    if (verb == "online" || verb == "offline") {
        std::string handle;
        in >> handle;
        // online waits for onlineStatus 2 and offline waits for 1. A handle that is not in the
        // friend list keeps waiting.
        int wanted = verb == "online" ? 2 : 1;
        return waitFor([&] {
            for (const KW_FRIEND& entry : model->getFriends()) {
                if (entry.getHandle() == handle) return entry.onlineStatus == wanted;
            }
            return false;
        });
    }
    if (verb == "stream") {
        std::string application, peer;
        in >> application >> peer;
        std::string prefix = "APPLICATION " + application + " STREAMS ";
        // The list may have come while an earlier step was waiting: the
        // latest list seen so far decides, whenever it arrived.
        return waitFor([&] {
            // Walks from the newest text back, and the newest STREAMS notice decides. A bare
            // notice with no list means no stream, and a list without the peer fails this round;
            // either way waitFor tries again as new texts arrive.
            for (size_t i = texts.size(); i-- > 0;) {
                const std::string& text = texts[i];
                if (text == prefix.substr(0, prefix.size() - 1)) return false;  // empty list
                if (text.compare(0, prefix.size(), prefix) != 0) continue;
                std::istringstream entries(text.substr(prefix.size()));
                std::string entry;
                while (entries >> entry) {
                    // Matching the peer plus ':' keeps peer "ab" from picking an entry of "abc".
                    if (entry.compare(0, peer.size() + 1, peer + ":") == 0) {
                        stream = entry;
                        printf("probe: stream %s\n", stream.c_str());
                        return true;
                    }
                }
                return false;
            }
            return false;
        });
    }
    if (verb == "write" || verb == "read") {
        std::string application, tag;
        int count = 0, size = 0;
        in >> application >> count >> tag >> size;
        if (count <= 0) return false;
        if (verb == "write") {
            for (int i = 1; i <= count; ++i) {
                // Each write waits until the count of bare SENDING notices for the application
                // rises past its value from before the send, so texts go out one at a time.
                int clears = allClears[application];
                if (!send("ALTER APPLICATION " + application + " WRITE " + stream + " " + makeText(tag, i, size)))
                    return false;
                if (!waitFor([&] { return allClears[application] > clears; })) return false;
            }
            return true;
        }
        // Texts are checked in arrival order, each read step going on
        // from where the last one ended.
        std::vector<std::string>& got = readTexts[application];
        // After an earlier read of 5, a read of 3 compares got[5] to got[7] with makeText(tag,
        // 1..3, size).
        size_t first = checkedTexts[application];
        if (!waitFor([&] { return got.size() >= first + count; })) {
            printf("probe: read only %d of %d texts\n", (int)(got.size() - first), count);
            return false;
        }
        for (int i = 1; i <= count; ++i) {
            const std::string& text = got[first + i - 1];
            if (text != makeText(tag, i, size)) {
                printf("probe: text %d differs: %.80s\n", i, text.c_str());
                return false;
            }
        }
        checkedTexts[application] = first + count;
        return true;
    }
    printf("probe: unknown step\n");
    return false;
}

// Returns 2 when the script cannot be opened, 1 at the first failed step, and 0 when every step
// passes. The probe is registered and the model instance exists before the link is started.
int A2aProbe::runScript(const std::string& path)
{
    std::ifstream script(path);
    if (!script) {
        printf("probe: cannot read %s\n", path.c_str());
        return 2;
    }
    KW_SKYPECOM* link = KW_SKYPECOM::getInstance();
    link->addUser(this);
    KW_SKYPEMODEL::getInstance();
    link->start(parent);
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        ++number;
        // A CR is stripped from CRLF scripts. Blank lines and lines starting with # are skipped
        // but still counted, so step numbers match file lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        printf("probe: step %d: %s\n", number, line.c_str());
        // Flushing after each step leaves the last step visible even if the process is killed
        // while waiting.
        fflush(stdout);
        if (!step(line)) {
            printf("probe: FAILED at step %d: %s\n", number, line.c_str());
            fflush(stdout);
            return 1;
        }
    }
    printf("probe: all steps passed\n");
    fflush(stdout);
    return 0;
}
