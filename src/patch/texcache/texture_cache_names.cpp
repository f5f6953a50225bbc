#include "patch/texcache/texture_cache_names.h"

std::string PL_TextureCache_EntryName(std::string_view textureName) {
    const std::size_t dot = textureName.rfind('.');
    return std::string(textureName.substr(0, dot)) + ".dds";
}

std::string PL_TextureCache_PackName(std::string_view packPath) { return std::string(packPath) + "_texcache"; }

std::string PL_TextureCache_PartialName(std::string_view packPath) {
    return std::string(packPath) + "_texcache.partial";
}
