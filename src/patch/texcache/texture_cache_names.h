#pragma once
// Names of the texture cache: its entries and its files.

#include <string>
#include <string_view>
#include <vector>

// The cache entry of a texture: the name with its last "." and everything after it replaced by ".dds",
// or the name plus ".dds" when it has no "." (ui/icon.wdp and ui/icon both give ui/icon.dds).
std::string PL_TextureCache_EntryName(std::string_view textureName);

// For the game pack at packPath (no extension): the cache pack's name, whose ".qpk" file marks a
// finished cache, and the name the cache is built under until it is whole.
std::string PL_TextureCache_PackName(std::string_view packPath);
std::string PL_TextureCache_PartialName(std::string_view packPath);

// A game pack that changes makes the texture cache built from it stale. Given the path of any file about
// to be replaced (before the rename, so a kill between the two never keeps a stale cache), removes the cache files of the pack when the file is a pack data file (".qpk", any
// letter case): its cache pack's ".qpk" and ".qix", named from the path as it is (names keep their
// case), so the cache step builds them again.
// Returns the paths it removed.
std::vector<std::string> PL_TextureCache_ForgetStaleCache(std::string_view installedPath);
