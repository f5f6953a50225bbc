#pragma once

// The patcher's version, shown as TEXT_PATCHER_VER and sent in the client identification.
constexpr const char* kPL_PatcherVersion = "v1.8.2";
// The product word: caption of start-up failure boxes and first part of the client identification.
constexpr const char* kPL_ProductWord = "Kavo-Patcher";
