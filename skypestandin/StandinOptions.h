#pragma once
#include <string>
#include <vector>

// What one stand-in is: the signed-in handle, its contacts, how it reaches
// its peer stand-in, how it answers the attach handshake. Read from the
// command line and, with --ini, from section [standin] of an ini file.
class StandinOptions {
public:
    std::string user = "standin";
    std::vector<std::string> contacts;
    int listenPort = -1;            // -1: do not listen
    std::string connectHost;        // empty: do not connect
    int connectPort = 0;
    std::string portFile;           // the chosen listening port is written here
    std::vector<int> attachSequence{0};
    bool dropAttach = false;
    // Longest WRITE text taken; 0: the stand-in's own bound. A test switch:
    // a larger one lets a hostile peer's text through to the program.
    long maxWrite = 0;
    // --control mode: send this control text to the running stand-in and end.
    bool controlMode = false;
    std::string controlText;
    bool userGiven = false;

    // False with a message in *error for anything it cannot take.
    bool parse(int argc, char** argv, std::string* error);
    bool loadIni(const std::string& path, std::string* error);

    // A handle is 1..64 bytes of letters, digits and ". _ -".
    static bool isValidHandle(const std::string& handle);

private:
    bool setOption(const std::string& name, const std::string& value, std::string* error);
};
