#pragma once
// The torrent patcher's tests against real servers on loopback: a release published into a folder that
// nginx serves (the ".torrent" under /t/, the web seed's copy under /seed/), a player folder holding the
// save folder game/ and temp/, and a recording patcher context.

#include <gtest/gtest.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/message_list.h"
#include "patch/fake_patcher_context.h"
#include "patch/torrent/session_settings.h"
#include "patch/torrent/swarmfixer.h"
#include "patch/torrent/torrent_maker.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/test_nginx.h"

using Clock = std::chrono::steady_clock;

// A session of the library itself on loopback that has the torrent of torrentFile, with its files in
// folder (a seed when they are there, a peer that wants them otherwise). While Call() is in force it
// keeps connecting to the patcher's port, as a tracker would have told it.
class LoopbackPeer {
public:
    LoopbackPeer(const std::string& torrentFile, const std::string& folder) : m_session(loopbackSettings()) {
        libtorrent::add_torrent_params params;
        params.ti = std::make_shared<libtorrent::torrent_info>(torrentFile);
        params.save_path = folder;
        params.flags &= ~(libtorrent::torrent_flags::paused | libtorrent::torrent_flags::auto_managed);
        handle = m_session.add_torrent(params);
    }
    ~LoopbackPeer() { StopCalling(); }
    void Call(int port, std::chrono::milliseconds every = std::chrono::milliseconds(100)) {
        m_caller = std::thread([this, port, every] {
            while (!m_done) {
                handle.connect_peer({libtorrent::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
                std::this_thread::sleep_for(every);
            }
        });
    }
    void StopCalling() {
        m_done = true;
        if (m_caller.joinable()) m_caller.join();
    }
    libtorrent::torrent_handle handle;

private:
    static libtorrent::settings_pack loopbackSettings() {
        PL_PatchConfig config;
        useLoopbackOnly(config);
        return PL_TorrentSession_Settings(config);
    }
    libtorrent::session m_session;
    std::atomic<bool> m_done{false};
    std::thread m_caller;
};

// A context that stops the run at a deadline: a guard for runs that must end by themselves, or the
// player's stop at a chosen time.
struct StoppedAfter : FakePatcherContext {
    explicit StoppedAfter(const PL_PatchConfig& c, std::chrono::milliseconds after = std::chrono::seconds(30))
        : stopAt(Clock::now() + after) {
        config = c;
    }
    Clock::time_point stopAt;
    bool KeepRunning() const override { return Clock::now() < stopAt; }
    bool Stopped() const { return Clock::now() >= stopAt; }
};

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SwarmfixerServed : ::testing::Test {
    TempDir www{"swarmfix-www"};
    TempDir player{"swarmfix-player"};  // holds game/ (the save folder) and temp/
    std::unique_ptr<PL_TestNginx> nginx;
    FakePatcherContext context;
    PL_MessageList list;
    PL_PatchItem item;
    std::string gameData = randomBytes(600 * 1024 + 123, 5);

    void SetUp() override {
        nginx = std::make_unique<PL_TestNginx>(www.path());
        ASSERT_TRUE(nginx->Running()) << nginx->Error();
        useLoopbackOnly(context.config);
        context.config.saveDir = player.file("game");
        std::filesystem::create_directories(context.config.saveDir);
        context.progress.stepCount = 1;
    }
    std::string game(const std::string& name) const { return player.file("game/" + name); }
    std::string temp(const std::string& name) const { return player.file("temp/" + name); }
    // The fast-resume files in the temp folder.
    std::vector<std::string> resumeFiles() const {
        std::vector<std::string> found;
        if (!std::filesystem::exists(temp(""))) return found;
        for (const auto& entry : std::filesystem::directory_iterator(temp(""))) {
            if (entry.path().extension() == ".fastresume") found.push_back(entry.path().string());
        }
        return found;
    }

    // Publishes a single-file torrent "<name>.torrent" of gameData, served by web seed below /seed/.
    void publishSingle(const std::string& name = "world.bin", const TorrentSource& source = {}) {
        const std::string file = www.write("seed/" + name, gameData);
        www.write("t/" + name + ".torrent", makeTorrent(file, source));
        item.torrentUrl = nginx->Url("/t/" + name + ".torrent");
        item.webSeedUrls = {nginx->Url("/seed/")};
        item.webSeedTriggerTime = 0;
    }

    // Publishes the multi-file torrent "<folder>.torrent" of what was written below seed/<folder>/, served
    // by web seed below /seed/.
    void publishFolder(const std::string& folder, const TorrentSource& source = {}) {
        www.write("t/" + folder + ".torrent", makeTorrent(www.file("seed/" + folder), source));
        item.torrentUrl = nginx->Url("/t/" + folder + ".torrent");
        item.webSeedUrls = {nginx->Url("/seed/")};
        item.webSeedTriggerTime = 0;
    }

    PL_SwarmfixerOptions options() const {
        PL_SwarmfixerOptions o;
        o.tempFolder = player.file("temp");
        return o;
    }
    bool run(PL_Swarmfixer& patcher, PL_MessageList& l) { return patcher.Setup(l) && patcher.Run({item}, l); }
    bool run() {
        PL_Swarmfixer patcher(context, options());
        return run(patcher, list);
    }
    int requestsFor(const std::string& path) const {
        const std::string log = nginx->ReadAccessLog();
        int n = 0;
        for (std::size_t at = log.find(path + " "); at != std::string::npos; at = log.find(path + " ", at + 1)) ++n;
        return n;
    }
    bool sawState(const FakePatcherContext& c, const std::string& key) const {
        for (const PL_PatchProgress& p : c.posts) {
            if (p.subText == key) return true;
        }
        return false;
    }
};
