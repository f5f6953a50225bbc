#include "ui/window/clipboard_hand_over.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <memory>

#include "base/log.h"

namespace {

struct BlockState {
    bool read = false;  // a program took the bytes
    bool gone = false;  // no longer on the clipboard (replaced, or the clipboard ended)
};

// The newest block put on the clipboard by this process.
std::shared_ptr<BlockState> g_block;

// The block's bytes, telling its state when a program reads them and when the clipboard lets them go.
class HandOverData : public wxCustomDataObject {
public:
    HandOverData(const wxDataFormat& format, std::shared_ptr<BlockState> state)
        : wxCustomDataObject(format), m_state(std::move(state)) {}
    ~HandOverData() override { m_state->gone = true; }

    using wxCustomDataObject::GetDataHere;
    bool GetDataHere(void* buffer) const override {
        const bool copied = wxCustomDataObject::GetDataHere(buffer);
        if (copied) m_state->read = true;
        return copied;
    }

private:
    std::shared_ptr<BlockState> m_state;
};

// Ends the loop once nothing is pending any more or the time is up.
class ServeWatch : public wxTimer {
public:
    ServeWatch(wxEventLoopBase& loop, std::chrono::steady_clock::time_point end) : m_loop(loop), m_end(end) {}
    void Notify() override {
        if (!PL_ClipboardHandOver_Pending() || std::chrono::steady_clock::now() >= m_end) m_loop.Exit();
    }

private:
    wxEventLoopBase& m_loop;
    std::chrono::steady_clock::time_point m_end;
};

const char* fate(const BlockState& block) {
    if (block.read) return "read";
    return block.gone ? "replaced on the clipboard" : "not read in time";
}

}  // namespace

bool PL_ToolkitClipboard::Put(std::string_view formatName, std::string bytes) {
    wxClipboardLocker open;
    if (!open) {
        return false;
    }
    auto state = std::make_shared<BlockState>();
    auto* data = new HandOverData(wxDataFormat(wxString::FromUTF8(formatName.data(), formatName.size())), state);
    data->SetData(bytes.size(), bytes.data());
    if (!wxTheClipboard->SetData(data)) {
        return false;
    }
    g_block = std::move(state);
    return true;
}

bool PL_ClipboardHandOver_Pending() { return g_block && !g_block->read && !g_block->gone; }

void PL_ClipboardHandOver_Finish(std::chrono::milliseconds limit) {
    if (!PL_ClipboardHandOver_Pending()) {
        return;
    }
    // A clipboard manager keeps the clipboard by reading every format of it, the block included.
    wxTheClipboard->Flush();
    if (!PL_ClipboardHandOver_Pending()) {
        PL_Log(PL_LogLevel::Info, "The security key's block was %s when the program ended", fate(*g_block));
        return;
    }
    PL_Log(PL_LogLevel::Info,
           "No clipboard manager took the security key's block: serving it until it is read (at most %d s)",
           static_cast<int>(limit.count() / 1000));
    wxGUIEventLoop loop;
    ServeWatch watch(loop, std::chrono::steady_clock::now() + limit);
    watch.Start(50);
    loop.Run();
    watch.Stop();
    PL_Log(PL_LogLevel::Info, "The security key's block was %s", fate(*g_block));
}
