/*
 * Creates a uniquely named folder under the system temp path, makes it current for the object's
 * life, and on destruction returns to the previous folder and deletes the files in it and then the
 * folder. read, exists and write take plain names and resolve them inside the folder through
 * file().
 */
#include "TempDir.h"

#include <windows.h>

#include <cstdio>

TempDir::TempDir()
{
    char buffer[MAX_PATH];
    GetCurrentDirectoryA(sizeof(buffer), buffer);
    previous = buffer;
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    static int serial = 0;
    char name[MAX_PATH];
    // The process id and a counter per process keep names apart; two TempDirs in one run get
    // serials 1 and 2.
    snprintf(name, sizeof(name), "%stolvane-%lu-%d", base, GetCurrentProcessId(), ++serial);
    dir = name;
    CreateDirectoryA(dir.c_str(), nullptr);
    SetCurrentDirectoryA(dir.c_str());
}

TempDir::~TempDir()
{
    SetCurrentDirectoryA(previous.c_str());
    WIN32_FIND_DATAA found;
    // Only entries directly inside are deleted. A subfolder left behind makes RemoveDirectoryA
    // fail, so tests remove their own.
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = found.cFileName;
            if (n != "." && n != "..") DeleteFileA((dir + "\\" + n).c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

std::string TempDir::read(const char* name) const
{
    std::string content;
    FILE* f = fopen(file(name).c_str(), "rb");
    // A file that is missing reads as an empty string; use exists to tell it from an empty file.
    if (!f) return content;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) content.append(buf, n);
    fclose(f);
    return content;
}

bool TempDir::exists(const char* name) const
{
    return GetFileAttributesA(file(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TempDir::write(const char* name, const std::string& content) const
{
    FILE* f = fopen(file(name).c_str(), "wb");
    // A file that cannot be created is skipped silently; the test's later checks show it.
    if (!f) return;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}
