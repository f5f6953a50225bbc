#pragma once
// A clipboard that records what it was given and takes it, or refuses it on request.

#include <string>
#include <string_view>

#include "launch/clipboard_block.h"

class RecordingClipboard : public PL_Clipboard {
public:
    bool Put(std::string_view formatName, std::string bytes) override {
        format = formatName;
        this->bytes = std::move(bytes);
        ++puts;
        return accept;
    }
    bool accept = true;
    int puts = 0;
    std::string format;
    std::string bytes;
};
