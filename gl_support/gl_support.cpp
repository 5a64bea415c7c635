/*
 * Searches extension strings for whole words, and reopens Mesa libraries that are already loaded
 * so they stay loaded.
 */
#include "gl_support.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

bool extensionListed(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name)
        return false;
    size_t length = std::strlen(name);
    // A hit inside a longer word only moves the search on one character, so a whole word further
    // along is still found.
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        bool startsWord = at == extensions || at[-1] == ' ';
        bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

static int pinDriver(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    // RTLD_NOLOAD keeps this from loading anything new; RTLD_NODELETE marks the library already
    // there.
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

void pinLoadedMesaDriver()
{
    dl_iterate_phdr(pinDriver, nullptr);
}
