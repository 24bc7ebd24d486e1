#pragma once
#include <string>

// A fresh empty folder made current for the life of the object; the old
// current directory is restored and the folder removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dir; }
    std::string file(const char* name) const { return dir + "\\" + name; }
    std::string read(const char* name) const;
    bool exists(const char* name) const;
    void write(const char* name, const std::string& content) const;

private:
    std::string dir;
    std::string previous;
};
