#pragma once
// How the patcher introduces itself to servers: the product word and the patcher version, written
// together without a blank.

inline constexpr const char* PL_Http_kClientId = "Kavo-Patcherv1.8.2";
