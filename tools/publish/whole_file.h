#pragma once

#include <string>

// Reads a whole file of at most 1 GiB; false when it is missing, unreadable or larger.
bool PL_WholeFile_Read(const std::string& path, std::string& text);
