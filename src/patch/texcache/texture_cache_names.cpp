#include "patch/texcache/texture_cache_names.h"

#include "base/path.h"
#include "platform/file_system.h"

std::string PL_TextureCache_EntryName(std::string_view textureName) {
    const std::size_t dot = textureName.rfind('.');
    return std::string(textureName.substr(0, dot)) + ".dds";
}

std::string PL_TextureCache_PackName(std::string_view packPath) { return std::string(packPath) + "_texcache"; }

std::string PL_TextureCache_PartialName(std::string_view packPath) {
    return std::string(packPath) + "_texcache.partial";
}

std::vector<std::string> PL_TextureCache_ForgetStaleCache(std::string_view installedPath) {
    const std::string path(installedPath);
    const std::size_t slash = PL_Path_FindLastSeparator(path);
    const std::size_t dot = path.rfind('.');
    std::vector<std::string> removed;
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return removed;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension != "qpk") return removed;
    const std::string cache = PL_TextureCache_PackName(path.substr(0, dot));
    for (const char* suffix : {".qpk", ".qix"}) {
        if (PL_FileSystem_Exists(cache + suffix) && PL_File_Remove(cache + suffix)) removed.push_back(cache + suffix);
    }
    return removed;
}
