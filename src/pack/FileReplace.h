#pragma once

#include <cstddef>
#include <string>

enum class EReplaceResult { kDone, kCannotCreate, kCannotWrite };

// Writes the bytes to a new file beside the target and renames it over the target once they are safely on
// disk, so a failure at any point leaves the old file whole.
EReplaceResult File_ReplaceContents(const std::string& path, const void* data, std::size_t length);
