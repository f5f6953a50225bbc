#pragma once
// The security key's block on the toolkit's clipboard, and what becomes of it when the program ends.
// On X11 a clipboard's content lives only while its owner serves it (on Windows the system keeps it),
// and the launcher may close as soon as the game has started. So when the program ends with a block
// the game has not read yet, the block goes to a clipboard manager where one runs (it reads the block
// to keep it); otherwise the program stays, windowless, serving the block until it has been read once,
// another program took the clipboard, or the time is up. Window thread only.

#include <chrono>
#include <string>
#include <string_view>

#include "launch/clipboard_block.h"

inline constexpr std::chrono::milliseconds kPL_ClipboardServeLimit{60000};

class PL_ToolkitClipboard : public PL_Clipboard {
public:
    // Replaces what the clipboard holds with the bytes under the format.
    bool Put(std::string_view formatName, std::string bytes) override;
};

// Whether a block put on the clipboard here is still there and has not been read.
bool PL_ClipboardHandOver_Pending();

// Once the window is gone, before the program ends: hands a pending block over as above. Returns at
// once when none is pending.
void PL_ClipboardHandOver_Finish(std::chrono::milliseconds limit = kPL_ClipboardServeLimit);
