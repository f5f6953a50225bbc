// bench-window-progress-stream <skin folder> <seconds>: the panel with the given skin receives progress
// reports from a worker thread at 1,000 a second through the window's front end, as the patch worker
// sends them. Every half second it prints how many reports were sent and how many the window thread
// has handled; the last line says whether the backlog grew.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/message_list.h"
#include "ui/window/skin.h"
#include "ui/window/swarmfix_events.h"
#include "ui/window/swarmfix_panel.h"
#include "ui/window/window_host.h"

namespace {

int g_exitCode = 1;

class StreamApp : public wxApp {
public:
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        PL_MessageList messages;
        if (argc < 3 || !PL_Skin::Create(std::string(argv[1].utf8_str()), messages)) {
            std::fprintf(stderr, "bench-window-progress-stream: no skin: %s\n", messages.GetText().c_str());
            return false;
        }
        m_seconds = std::atoi(argv[2].utf8_str());
        auto* frame = new wxFrame(nullptr, wxID_ANY, "stream", wxDefaultPosition, wxSize(480, 300), wxBORDER_NONE);
        m_panel = new PL_SwarmfixPanel(frame);
        frame->Show();
        m_panel->Bind(wxEVT_SWARMFIX_PROGRESS, [this](wxSwarmfixProgressEvent& event) {
            ++m_handled;
            event.Skip();  // on to the panel's own handler
        });
        m_host = std::make_unique<PL_WindowHost>(m_panel, nullptr);
        m_worker = std::thread([this] { Send(); });
        m_sampler.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Sample(); });
        m_sampler.Start(500);
        return true;
    }
    int OnExit() override {
        if (m_worker.joinable()) m_worker.join();
        return 0;
    }

private:
    void Send() {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        PL_PatchProgress p;
        p.showMainPercent = 1;
        p.showSubPercent = 1;
        for (int i = 0; steady_clock::now() - start < seconds(m_seconds); ++i) {
            // Every report changes what a download changes: fractions, the file, the speeds.
            p.mainText = "Downloading";
            p.subText = "data/file" + std::to_string(i / 50) + ".bin";
            p.itemName = p.subText;
            p.totalProgress = static_cast<float>(i % 10000) / 10000.0f;
            p.subProgress = static_cast<float>(i % 50) / 50.0f;
            p.downloadRate = 1000000 + i;
            p.uploadRate = i;
            m_host->PostProgress(p);
            ++m_sent;
            std::this_thread::sleep_until(start + microseconds(1000) * (i + 1));
        }
        m_sending = false;
    }
    void Sample() {
        const long backlog = m_sent - m_handled;
        std::printf("sent %ld handled %ld backlog %ld\n", static_cast<long>(m_sent), static_cast<long>(m_handled),
                    backlog);
        std::fflush(stdout);
        if (m_sending) {
            // Two samples a second: the first m_seconds samples are the first half of the stream.
            long& largest = m_samples++ < m_seconds ? m_maxBacklogEarly : m_maxBacklogLate;
            largest = std::max(largest, backlog);
            return;
        }
        if (backlog > 0 && ++m_drainSamples < 20) return;
        const double rate = static_cast<double>(m_handled) / m_seconds;
        const bool current = backlog == 0 && m_maxBacklogLate <= std::max(50L, 2 * m_maxBacklogEarly);
        std::printf("progress stream: %.0f reports/s handled, largest backlog %ld (first half) and %ld (second "
                    "half): %s\n",
                    rate, m_maxBacklogEarly, m_maxBacklogLate,
                    current ? "the window thread keeps up" : "the backlog grows");
        m_sampler.Stop();
        ExitMainLoop();
        g_exitCode = current ? 0 : 1;
    }

    PL_SwarmfixPanel* m_panel = nullptr;
    std::unique_ptr<PL_WindowHost> m_host;
    std::thread m_worker;
    wxTimer m_sampler;
    int m_seconds = 5;
    std::atomic<long> m_sent{0};
    std::atomic<long> m_handled{0};
    std::atomic<bool> m_sending{true};
    int m_samples = 0;
    int m_drainSamples = 0;
    long m_maxBacklogEarly = 0;
    long m_maxBacklogLate = 0;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(StreamApp);

int main(int argc, char** argv) {
    auto* app = new StreamApp;
    wxApp::SetInstance(app);
    const int code = wxEntry(argc, argv);
    return code != 0 ? code : g_exitCode;
}
