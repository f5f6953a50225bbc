#pragma once

#include "pack/object_key.h"

// The two keys of a pack library: one enciphers whole pack indexes, the other enciphers entries of
// compression type 2. Packs written under other keys cannot be read, so a deployment that has its own keys
// passes them in; the defaults are the library's own.
struct CPackKeys {
    CObjectKey indexKey;
    CObjectKey entryKey;

    static CPackKeys Defaults();
};
