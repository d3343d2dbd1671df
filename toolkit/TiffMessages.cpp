#include "toolkit/TiffMessages.h"

#include <dlfcn.h>
#include <link.h>

#include <QBuffer>
#include <QImageReader>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);
using SetTiffHandler = TiffHandler (*)(TiffHandler handler);

void DropMessage(const char*, const char*, va_list) {}

// The path of the libtiff the process has loaded, or "".
std::string LoadedLibtiff() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (!name || !std::strstr(name, "/libtiff.so")) return 0;
            *static_cast<std::string*>(data) = name;
            return 1;
        },
        &found);
    return found;
}

}  // namespace

void SilenceTiffMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt loads its TIFF plugin, and with it libtiff, when a reader first asks for the format.
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader(&nothing, "tiff").canRead();
        const std::string path = LoadedLibtiff();
        if (path.empty()) return;
        // Already loaded: this only takes a reference, which is kept for the handlers' sake.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!library) return;
        for (const char* setter : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"})
            if (auto set = reinterpret_cast<SetTiffHandler>(dlsym(library, setter))) set(DropMessage);
    });
}
