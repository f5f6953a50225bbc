#pragma once
// How the patcher introduces itself to servers: the product word and the patcher version, written
// together without a blank.

#include <string>

#include "base/version.h"

inline const std::string PL_Http_kClientId = std::string(kPL_ProductWord) + kPL_PatcherVersion;
