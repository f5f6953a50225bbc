#pragma once
// Symbolic links, for data that ships them.

#include <string>

// The text a link holds; false when path is not a link.
bool PL_Link_Read(const std::string& path, std::string& target);
// Makes path a link holding target, replacing whatever file or link was there in one step (a link under a
// temporary name beside it, renamed over path), so a kill leaves the old entry or the new link.
bool PL_Link_Replace(const std::string& path, const std::string& target, int* error = nullptr);
