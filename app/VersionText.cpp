/*
 * Builds the text "Ver.:" followed by the running program's ProductVersion string, found under the
 * first language and code page pair of its translation table.
 */
#include "VersionText.h"

#include "TextHelpers.h"

#include <windows.h>

#include <cstring>
#include <new>

static char g_versionText[256];
static int g_versionBuilt = 0;
static char g_modulePath[MAX_PATH];

int readProductVersion(const char* path, char* text, size_t size)
{
    // A zero size returns 0 before the buffer is touched.
    if (size == 0) return 0;
    memset(text, 0, size);
    DWORD ignored = 0;
    DWORD infoSize = GetFileVersionInfoSizeA(path, &ignored);
    if (infoSize == 0) return 0;
    char* block = new (std::nothrow) char[infoSize + 1];
    if (!block) return 0;

    int built = 0;
    void* translation = nullptr;
    UINT translationLength = 0;
    if (GetFileVersionInfoA(path, 0, infoSize, block) &&
        VerQueryValueA(block, "\\VarFileInfo\\Translation", &translation, &translationLength) &&
        translation && translationLength >= 2 * sizeof(WORD)) {
        const WORD* pair = static_cast<const WORD*>(translation);
        char query[64];
        // Each WORD prints as four lowercase hex digits: language 0x0411 with code page 0x04b0
        // gives \StringFileInfo\041104b0\ProductVersion.
        formatInto(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s", pair[0], pair[1],
                   "ProductVersion");
        void* version = nullptr;
        UINT versionLength = 0;
        if (VerQueryValueA(block, query, &version, &versionLength) && version &&
            versionLength > 0) {
            const char* value = static_cast<const char*>(version);
            // strnlen stops at the reported length, in case the value has no terminator within it.
            formatInto(text, size, "Ver.:%.*s", (int)strnlen(value, versionLength), value);
            built = 1;
        }
    }
    delete[] block;
    return built;
}

const char* getVersionText()
{
    if (g_versionBuilt == 1) return g_versionText;
    memset(g_versionText, 0, sizeof(g_versionText));
    DWORD length = GetModuleFileNameA(nullptr, g_modulePath, sizeof(g_modulePath));
    // A path cut to the buffer would name another file.
    if (length == 0 || length >= sizeof(g_modulePath)) return g_versionText;
    // Only a success is cached; after a failure the empty text is returned, and the next call
    // tries again.
    if (readProductVersion(g_modulePath, g_versionText, sizeof(g_versionText))) g_versionBuilt = 1;
    return g_versionText;
}
