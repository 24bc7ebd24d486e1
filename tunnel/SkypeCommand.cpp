#include "SkypeCommand.h"

#include "KW_SKYPECOM.h"

static SkypeCommandSender g_sender = nullptr;

LRESULT sendSkypeCommand(const char* text)
{
    if (g_sender != nullptr) return g_sender(text);
    return KW_SKYPECOM::getInstance()->sendCommand(text);
}

SkypeCommandSender setSkypeCommandSender(SkypeCommandSender sender)
{
    SkypeCommandSender previous = g_sender;
    g_sender = sender;
    return previous;
}
