// bench-texcache: builds the texture cache of one pack of 64 JPEG XR textures of 512 x 512 (3 mip levels,
// every fourth with alpha) with one conversion helper and with one per processor, side by side. Also
// measures what the helper processes cost against converting in this process, the two LZO levels on the
// cache's objects, libsquish's range fit against its cluster fit for time and PSNR (on the first 16
// textures), and a cache of large textures (four of 8192 x 8192, two with alpha) with the peak memory of
// the builder and its helpers together. The last line is "ratio <time with one helper / time with all>".
// Every time is printed with the processor time (user + system) beside it: on a shared machine the wall
// time alone says more about the neighbours than about the work.
//
//   bench-texcache [--textures N] [--side S] [--rounds R] [--large-side S] [--large-count N] [--dir folder]
//   (defaults: 64 textures, 512 pixels, 3 rounds each, four large textures of 8192 pixels (0 for none), a
//   temporary folder; the fastest round counts, which on a shared machine is the one least disturbed)
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/message_list.h"
#include "dds_reading.h"
#include "jxr-encode/jxr_encode.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "pack/vorn_pack.h"
#include "pack/vorn_pack_manager.h"
#include "patch/fake_patcher_context.h"
#include "patch/texcache/texture_cache_builder.h"
#include "patch/texcache/texture_conversion_queue.h"
#include "patch/texcache/texture_convert.h"
#include "platform/processor_count.h"
#include "rdch_bytes.h"
#include "support/process_status.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct SOptions {
    int textures = 64;
    int side = 512;
    int rounds = 3;
    int largeSide = 8192;
    int largeCount = 4;
    fs::path dir;
};

bool parse(int argc, char** argv, SOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--textures") options.textures = std::atoi(value);
        else if (arg == "--side") options.side = std::atoi(value);
        else if (arg == "--rounds") options.rounds = std::atoi(value);
        else if (arg == "--large-side") options.largeSide = std::atoi(value);
        else if (arg == "--large-count") options.largeCount = std::atoi(value);
        else if (arg == "--dir") options.dir = value;
        else return false;
    }
    return options.textures > 0 && options.side > 0 && options.rounds > 0 && options.largeSide > 0 &&
           options.largeCount >= 0;
}

// Texture-like content: overlapping waves of colour with fine grain, so blocks hold both smooth ramps
// and detail, as painted textures do.
PL_RgbaImage textureImage(int side, unsigned seed, bool alpha) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, 6.28);
    std::uniform_int_distribution<int> grain(-6, 6);
    const double a = phase(random), b = phase(random), c = phase(random);
    PL_RgbaImage image;
    image.width = image.height = side;
    image.hasAlpha = alpha;
    image.pixels.resize(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * side + x) * 4];
            const auto channel = [&](double value) {
                return static_cast<std::uint8_t>(std::clamp(value + grain(random), 0.0, 255.0));
            };
            p[0] = channel(128 + 90 * std::sin(x / 23.0 + a) * std::cos(y / 31.0));
            p[1] = channel(128 + 90 * std::sin(y / 19.0 + b));
            p[2] = channel(128 + 60 * std::cos((x + y) / 41.0 + c));
            p[3] = alpha ? channel(128 + 120 * std::sin(x / 53.0) * std::sin(y / 47.0)) : 255;
        }
    }
    return image;
}

std::string helperProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "swarmfix-texture-worker").string();
}

double seconds(Clock::duration elapsed) { return std::chrono::duration<double>(elapsed).count(); }

// Processor time of this process and of its ended helpers, so a run on a busy machine shows how much of
// the processors it actually got (processor time ÷ wall time).
double processorSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

double g_lastProcessorSeconds = 0;

// One whole build of the cache with the given helper count; the cache goes again afterwards.
double timeBuild(int workers, int expectedEntries, const std::string& pack = "world") {
    PL_TextureCacheSettings settings;
    settings.workers.command = {helperProgram(), {}};
    settings.workers.workers = workers;
    // A shared machine may give a large texture's helper a fraction of a processor.
    settings.workers.timeLimit = std::chrono::hours(1);
    FakePatcherContext context;
    const double processorBefore = processorSeconds();
    const auto start = Clock::now();
    PL_MessageList list;
    if (PL_TextureCache_Build(context, settings, list) != PL_TextureCacheResult::Built) {
        std::fprintf(stderr, "bench-texcache: the build failed: %s\n", list.GetText().c_str());
        std::exit(1);
    }
    const double elapsed = seconds(Clock::now() - start);
    g_lastProcessorSeconds = processorSeconds() - processorBefore;
    std::printf("  build with %s: %.3f s, processor time %.3f s\n", workers == 1 ? "one helper" : "all helpers",
                elapsed, g_lastProcessorSeconds);
    {
        const std::vector<std::uint8_t> key(32, 0);
        CVornPack cache;
        if (!cache.Create(nullptr, "pack/" + pack + "_texcache", "", true, &key)) {
            std::fprintf(stderr, "bench-texcache: the cache was not built\n");
            std::exit(1);
        }
        int used = 0;
        for (const CPackEntry& entry : cache.Entries()) used += entry.IsUsed() ? 1 : 0;
        if (used != expectedEntries) {
            std::fprintf(stderr, "bench-texcache: the cache holds %d textures, not %d\n", used, expectedEntries);
            std::exit(1);
        }
    }
    fs::remove("pack/" + pack + "_texcache.qix");
    fs::remove("pack/" + pack + "_texcache.qpk");
    return elapsed;
}

struct SFitResult {
    double seconds = 0;
    double colourPsnr = 0;
};

// Level 0 of every texture, converted in this process on one thread; PSNR over the colour channels.
SFitResult measureFit(PL_DxtFit fit, const std::vector<std::vector<std::uint8_t>>& files,
                      const std::vector<PL_RgbaImage>& sources) {
    SFitResult result;
    double squares = 0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::vector<std::uint8_t> dds;
        const auto start = Clock::now();
        if (!PL_Texture_ConvertJxrToDds(files[i].data(), files[i].size(), 1, dds, nullptr, fit)) std::exit(1);
        result.seconds += seconds(Clock::now() - start);
        std::size_t offset = PL_DdsLayout::kDataOffset;
        const PL_DdsFormat format = sources[i].hasAlpha ? PL_DdsFormat::Dxt5 : PL_DdsFormat::Dxt1;
        const PL_RgbaImage level = DecompressDdsLevel(dds, format, sources[i].width, sources[i].height, offset);
        for (std::size_t p = 0; p < level.pixels.size(); p += 4) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(level.pixels[p + c]) - double(sources[i].pixels[p + c]);
                squares += d * d;
                ++samples;
            }
        }
    }
    result.colourPsnr = 10.0 * std::log10(255.0 * 255.0 / (squares / double(samples)));
    return result;
}

// The work of the helpers alone (conversion, then the compressed object), in this process one texture
// at a time against one helper process: what the processes, the copies and the channel cost.
void measureHelperOverhead(const std::vector<std::vector<std::uint8_t>>& files) {
    double converting = 0;
    double compressing = 0;
    for (const auto& file : files) {
        std::vector<std::uint8_t> dds;
        auto start = Clock::now();
        PL_Texture_ConvertJxrToDds(file.data(), file.size(), 3, dds, nullptr);
        converting += seconds(Clock::now() - start);
        start = Clock::now();
        CLZObject object;
        if (!CLZO::Instance().CompressMemory(object, dds.data(), dds.size(), CLZO::ELevel::Fast)) std::exit(1);
        compressing += seconds(Clock::now() - start);
    }
    const double inProcess = converting + compressing;
    PL_TextureWorkerSettings settings;
    settings.command = {helperProgram(), {}};
    settings.workers = 1;
    const auto start = Clock::now();
    {
        PL_TextureConversionQueue queue(settings);
        for (const auto& file : files) queue.Submit(file, 3);
        PL_TextureConversion result;
        while (queue.TakeNext(result, [] { return true; })) {
        }
    }
    const double helper = seconds(Clock::now() - start);
    std::printf("helper work in process: %.3f s (conversion %.3f s, compressed objects %.3f s)\n", inProcess,
                converting, compressing);
    std::printf("same work on one helper process: %.3f s (%+.1f ms per texture, %+.1f%%)\n", helper,
                (helper - inProcess) * 1000 / double(files.size()), (helper / inProcess - 1) * 100);
}

double threadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The two LZO levels on the cache's own objects: the DDS images of the textures, one thread.
void measureLzoLevels(const std::vector<std::vector<std::uint8_t>>& files, const char* what) {
    std::vector<std::vector<std::uint8_t>> images;
    for (const auto& file : files) {
        images.emplace_back();
        if (!PL_Texture_ConvertJxrToDds(file.data(), file.size(), 3, images.back(), nullptr)) std::exit(1);
    }
    std::size_t plain = 0;
    for (const auto& image : images) plain += image.size();
    for (const CLZO::ELevel level : {CLZO::ELevel::Best, CLZO::ELevel::Fast}) {
        std::size_t packed = 0;
        const double start = threadProcessorSeconds();
        const auto wallStart = Clock::now();
        for (const auto& image : images) {
            CLZObject object;
            if (!CLZO::Instance().CompressMemory(object, image.data(), image.size(), level)) std::exit(1);
            packed += object.GetSize();
        }
        std::printf("%s, %s: %.3f s (processor %.3f s), %zu of %zu bytes (%.2f%%)\n", what,
                    level == CLZO::ELevel::Best ? "LZO1X-999" : "LZO1X-1  ", seconds(Clock::now() - wallStart),
                    threadProcessorSeconds() - start, packed, plain, 100.0 * double(packed) / double(plain));
    }
}

// The resident memory of this process and of its children (the helpers), sampled every 10 ms: the highest
// sum is the build's peak; the helpers' highest sum and this process's own figure before the build are
// kept too, since this process also holds the benchmark's own pictures.
class CMemoryPeak {
public:
    CMemoryPeak() : m_beforeKiB(PL_Test_StatusKiB("RssAnon")), m_thread([this] { Sample(); }) {}
    ~CMemoryPeak() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    long PeakKiB() const { return m_peakKiB; }
    long HelpersPeakKiB() const { return m_helpersPeakKiB; }
    // Without the pages of mapped files (the game pack's textures as the builder reads them), which the
    // kernel can drop at will.
    long AnonymousPeakKiB() const { return m_anonymousPeakKiB; }
    long BeforeKiB() const { return m_beforeKiB; }

private:
    static long HelpersKiB(const char* field) {
        long sum = 0;
        const std::string self = std::to_string(::getpid());
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("PPid:", 0) == 0 && std::to_string(std::atol(line.c_str() + 5)) == self) {
                    const long child = PL_Test_StatusKiB(field, static_cast<pid_t>(std::atol(name.c_str())));
                    if (child > 0) sum += child;
                }
            }
        }
        return sum;
    }
    void Sample() {
        while (!m_stop) {
            const long helpers = HelpersKiB("VmRSS");
            m_helpersPeakKiB = std::max(m_helpersPeakKiB, helpers);
            m_peakKiB = std::max(m_peakKiB, helpers + PL_Test_StatusKiB("VmRSS"));
            m_anonymousPeakKiB = std::max(m_anonymousPeakKiB, HelpersKiB("RssAnon") + PL_Test_StatusKiB("RssAnon"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::atomic<bool> m_stop{false};
    long m_beforeKiB;
    long m_peakKiB = 0;
    long m_helpersPeakKiB = 0;
    long m_anonymousPeakKiB = 0;
    std::thread m_thread;
};

// A cache of large textures built with all helpers: time, processor time and the peak memory of all
// processes, which the helpers' memory budget bounds.
void measureLargeTextures(int side, int count) {
    std::vector<std::pair<std::string, int>> list;
    std::vector<std::vector<std::uint8_t>> samples;
    {
        CVornPack pack;
        if (!pack.Create(nullptr, "pack/large", "", false, nullptr)) std::exit(1);
        for (const bool alpha : {false, true}) {
            samples.push_back(EncodeJxr(textureImage(side, alpha ? 7u : 3u, alpha)));
            if (samples.back().empty()) std::exit(1);
        }
        for (int i = 0; i < count; ++i) {
            const std::string name = "large/t" + std::to_string(i) + ".wdp";
            const auto& file = samples[static_cast<std::size_t>(i % 2)];
            if (!pack.Put(name, file.data(), file.size(), 1)) std::exit(1);
            list.emplace_back(name, 3);
        }
    }
    const std::vector<std::uint8_t> rdch = RdchBytes(list);
    std::ofstream("pack/large.rdch", std::ios::binary)
        .write(reinterpret_cast<const char*>(rdch.data()), static_cast<std::streamsize>(rdch.size()));
    std::ofstream("pack/Index") << "packs\nlarge\nlarge\n";
    std::printf("large textures: %d of %d x %d (every second with alpha; files of %zu and %zu bytes), memory budget "
                "%llu MiB\n",
                count, side, side, samples[0].size(), samples[1].size(),
                static_cast<unsigned long long>(kPL_TextureDefaultMemoryBudget >> 20));
    CMemoryPeak peak;
    timeBuild(0, count, "large");
    peak.Stop();
    std::printf("  peak memory of the builder and its helpers: %ld MiB resident, %ld MiB without mapped files (helpers "
                "together at most %ld MiB; this process held %ld MiB of its own before the build)\n",
                peak.PeakKiB() / 1024, peak.AnonymousPeakKiB() / 1024, peak.HelpersPeakKiB() / 1024,
                peak.BeforeKiB() / 1024);
    measureLzoLevels({samples[0]}, "  one large DDS image");
    fs::remove("pack/large.qix");
    fs::remove("pack/large.qpk");
    fs::remove("pack/large.rdch");
}

}  // namespace

int main(int argc, char** argv) {
    SOptions options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench-texcache [--textures N] [--side S] [--rounds R] [--dir folder]\n");
        return 2;
    }
    const bool ownDir = options.dir.empty();
    if (ownDir) options.dir = fs::temp_directory_path() / ("swarmfix-bench-texcache-" + std::to_string(::getpid()));
    fs::remove_all(options.dir);
    fs::create_directories(options.dir / "pack");
    fs::current_path(options.dir);

    CLZO lzo;
    CVornPackManager manager;
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<PL_RgbaImage> sources;
    std::vector<std::pair<std::string, int>> list;
    {
        CVornPack pack;
        if (!pack.Create(nullptr, "pack/world", "", false, nullptr)) return 1;
        for (int i = 0; i < options.textures; ++i) {
            sources.push_back(textureImage(options.side, static_cast<unsigned>(i + 1), i % 4 == 3));
            files.push_back(EncodeJxr(sources.back()));
            const std::string name = "textures/t" + std::to_string(i) + ".wdp";
            if (files.back().empty() || !pack.Put(name, files.back().data(), files.back().size(), 1)) return 1;
            list.emplace_back(name, 3);
        }
    }
    {
        const std::vector<std::uint8_t> rdch = RdchBytes(list);
        std::ofstream("pack/world.rdch", std::ios::binary)
            .write(reinterpret_cast<const char*>(rdch.data()), static_cast<std::streamsize>(rdch.size()));
        std::ofstream("pack/Index") << "packs\ntextures\nworld\n";
    }
    const int cores = static_cast<int>(PL_Processor_UsableCount());
    std::printf("cache of %d JPEG XR textures of %d x %d, 3 levels, every fourth with alpha; %d processors\n",
                options.textures, options.side, options.side, cores);

    double one = 1e30, all = 1e30;
    for (int round = 0; round < options.rounds; ++round) {
        one = std::min(one, timeBuild(1, options.textures));
        all = std::min(all, timeBuild(0, options.textures));
    }
    std::printf("one helper:        %.3f s (%.1f textures/s)\n", one, options.textures / one);
    std::printf("%d helpers:         %.3f s (%.1f textures/s)\n", cores, all, options.textures / all);

    measureHelperOverhead(files);
    measureLzoLevels(files, "cache objects");
    // Cluster fit takes about a second per texture, so the fits are compared on the first 16.
    const std::size_t sample = std::min<std::size_t>(16, files.size());
    const std::vector<std::vector<std::uint8_t>> sampleFiles(files.begin(), files.begin() + sample);
    const std::vector<PL_RgbaImage> sampleSources(sources.begin(), sources.begin() + sample);
    const SFitResult range = measureFit(PL_DxtFit::Range, sampleFiles, sampleSources);
    const SFitResult cluster = measureFit(PL_DxtFit::Cluster, sampleFiles, sampleSources);
    std::printf("range fit:   %.3f s per texture (level 0, one thread), colour PSNR %.2f dB\n",
                range.seconds / double(sample), range.colourPsnr);
    std::printf("cluster fit: %.3f s per texture (level 0, one thread), colour PSNR %.2f dB\n",
                cluster.seconds / double(sample), cluster.colourPsnr);
    std::printf("default fit: %s\n", kPL_DefaultDxtFit == PL_DxtFit::Cluster ? "cluster" : "range");

    if (options.largeCount > 0) measureLargeTextures(options.largeSide, options.largeCount);

    fs::current_path("/");
    if (ownDir) fs::remove_all(options.dir);
    std::printf("ratio %.3f\n", one / all);
    return 0;
}
