// torrent-patch-helper <torrent URL> <web seed URL> <save folder> <temp folder>: one torrent item run by the
// torrent patcher in a process of its own, so that a test can kill it at any moment. Prints the payload
// bytes it downloaded; exit code 0 when the item is complete, 1 otherwise.

#include <cstdio>

#include "base/message_list.h"
#include "patch/fake_patcher_context.h"
#include "patch/torrent/swarmfixer.h"
#include "patch/torrent/torrent_maker.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: torrent-patch-helper <torrent URL> <web seed URL> <save folder> <temp folder>\n");
        return 2;
    }
    FakePatcherContext context;
    useLoopbackOnly(context.config);
    context.config.saveDir = argv[3];
    context.progress.stepCount = 1;
    PL_PatchItem item;
    item.torrentUrl = argv[1];
    item.webSeedUrls = {argv[2]};
    item.webSeedTriggerTime = 0;
    PL_SwarmfixerOptions options;
    options.tempFolder = argv[4];
    PL_MessageList list;
    PL_Swarmfixer patcher(context, options);
    const bool ok = patcher.Setup(list) && patcher.Run({item}, list);
    std::printf("%llu\n", static_cast<unsigned long long>(patcher.PayloadDownloaded()));
    if (!ok) std::fprintf(stderr, "%s", list.GetText().c_str());
    return ok ? 0 : 1;
}
