#include "platform/memory_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool writeAll(int fd, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

void* PL_Module_LoadFromMemory(const void* bytes, std::size_t size, const char* name, std::string* error) {
    // Close-on-exec: a game or browser started later must not inherit it.
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("memfd_create: ") + std::strerror(errno);
        return nullptr;
    }
    if (!writeAll(fd, bytes, size)) {
        if (error) *error = std::string("writing the module: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        if (error) *error = why ? why : "dlopen failed";
        ::close(fd);
        return nullptr;
    }
    // The descriptor stays open as long as the module lives (always): the loader knows a module by its
    // path, and a later module given the same descriptor number would otherwise be taken for this one.
    return module;
}

void* PL_Module_Symbol(void* module, const char* name) { return module ? ::dlsym(module, name) : nullptr; }
