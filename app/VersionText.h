#pragma once
#include <cstddef>

// "Ver.:" and the ProductVersion of the program file's first version
// translation, built on the first successful call and kept for the life of
// the process; "" while the version cannot be read (the next call tries
// again). UI thread only.
const char* getVersionText();

// Writes "Ver.:" and the ProductVersion of the first translation of the
// version resource of file path into text (size bytes, always terminated).
// Returns 1 when built; 0 and "" when the file has no version resource, no
// translation (or one shorter than a language and a code page) or no
// ProductVersion in that translation.
int readProductVersion(const char* path, char* text, size_t size);
