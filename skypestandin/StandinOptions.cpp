/*
 * Turns command-line arguments and the [standin] section of an ini file into StandinOptions
 * fields. parse walks argv as name/value pairs, with --drop-attach standing alone, --ini loading a
 * file and --control switching to control mode. Every other name goes through setOption, which
 * loadIni also uses, so both sources check values the same way. Later settings overwrite earlier
 * ones, and the first bad value stops everything with a message in *error.
 */
#include "StandinOptions.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

// Spaces and tabs are dropped anywhere in a part, not just at its ends. Every separator makes a
// part, so "a,,b" yields an empty middle part and "" yields one empty part; callers then reject
// these.
static std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else if (c != ' ' && c != '\t') {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

static bool parseNumber(const std::string& text, long low, long high, long* out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 lets strtol read hex and octal prefixes: "0x10" gives 16, "010" gives 8. Any trailing
    // character fails the end check.
    long value = strtol(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

bool StandinOptions::isValidHandle(const std::string& handle)
{
    if (handle.empty() || handle.size() > 64) return false;
    for (unsigned char c : handle) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool StandinOptions::setOption(const std::string& name, const std::string& value, std::string* error)
{
    long number = 0;
    if (name == "user") {
        if (!isValidHandle(value)) { *error = "bad user handle: " + value; return false; }
        user = value;
        userGiven = true;
    } else if (name == "contacts") {
        contacts.clear();
        // An empty value means no contacts; without this return, split would yield one empty
        // handle, which isValidHandle rejects.
        if (value.empty()) return true;
        for (const std::string& handle : split(value, ',')) {
            if (!isValidHandle(handle)) { *error = "bad contact handle: " + handle; return false; }
            contacts.push_back(handle);
        }
    } else if (name == "listen") {
        if (!parseNumber(value, 0, 65535, &number)) { *error = "bad port: " + value; return false; }
        listenPort = (int)number;
    } else if (name == "connect") {
        // The last colon splits host from port, so "localhost:4000" gives host localhost and port
        // 4000. A leading colon, meaning an empty host, is refused, and so is port 0.
        size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0 ||
            !parseNumber(value.substr(colon + 1), 1, 65535, &number)) {
            *error = "bad address (host:port): " + value;
            return false;
        }
        connectHost = value.substr(0, colon);
        connectPort = (int)number;
    } else if (name == "port-file") {
        portFile = value;
    } else if (name == "attach-sequence") {
        // The list is built aside, so a bad item leaves the earlier sequence in place.
        std::vector<int> sequence;
        for (const std::string& item : split(value, ',')) {
            if (!parseNumber(item, 0, 0xffff, &number)) { *error = "bad attach result: " + item; return false; }
            sequence.push_back((int)number);
        }
        attachSequence = sequence;
    } else if (name == "max-write") {
        if (!parseNumber(value, 1, 0x7fffffff, &number)) { *error = "bad max-write: " + value; return false; }
        maxWrite = number;
    } else if (name == "drop-attach") {
        if (!parseNumber(value, 0, 1, &number)) { *error = "drop-attach takes 0 or 1"; return false; }
        dropAttach = number != 0;
    } else {
        *error = "unknown option: " + name;
        return false;
    }
    return true;
}

bool StandinOptions::loadIni(const std::string& path, std::string* error)
{
    char full[MAX_PATH];
    // The path is made absolute because GetPrivateProfileStringA looks for a bare file name in the
    // Windows directory.
    DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    if (length == 0 || length >= sizeof(full) || GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) {
        *error = "cannot read ini file: " + path;
        return false;
    }
    static const char* const keys[] = {"user", "contacts", "listen", "connect",
                                       "port-file", "attach-sequence", "drop-attach", "max-write"};
    for (const char* key : keys) {
        char value[1024];
        // "\x01" marks a missing key, because an empty value is itself a setting, such as no
        // contacts. Values longer than 1023 characters are cut short.
        GetPrivateProfileStringA("standin", key, "\x01", value, sizeof(value), full);
        if (strcmp(value, "\x01") == 0) continue;
        if (!setOption(key, value, error)) return false;
    }
    return true;
}

bool StandinOptions::parse(int argc, char** argv, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--drop-attach") {
            dropAttach = true;
            continue;
        }
        // Apart from --drop-attach, each argument must start with "--" and have a value after it,
        // so a trailing name on its own fails.
        if (arg.compare(0, 2, "--") != 0 || i + 1 >= argc) {
            *error = "unexpected argument: " + arg;
            return false;
        }
        std::string name = arg.substr(2);
        std::string value = argv[++i];
        if (name == "ini") {
            if (!loadIni(value, error)) return false;
        } else if (name == "control") {
            controlMode = true;
            controlText = value;
        } else if (!setOption(name, value, error)) {
            return false;
        }
    }
    return true;
}
