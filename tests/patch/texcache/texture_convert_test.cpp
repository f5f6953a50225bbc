/*
 * Checks the conversion of JPEG XR files into DXT-compressed DDS images against pictures whose
 * pixels are known. Most tests make a gradient, encode it, convert it and compare the outcome with
 * the source: by header fields, by decompressing every level and measuring its PSNR, or byte for
 * byte against squish. Others look at single steps, namely the decoder's pixels, the rule for the
 * number of levels and the bound on dimensions. The rest cover damaged files, which must leave the
 * output untouched, and conversions on several threads at once.
 */
#include "patch/texcache/texture_convert.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "dds_reading.h"
#include "jxr-encode/jxr_encode.h"
#include "patch/texcache/jxr_container.h"
#include "patch/texcache/jxr_decode.h"

namespace {

// DXT stores 4x4 blocks of two 16-bit end colours and 2-bit mixes; on smooth gradients that keeps the
// colour (and DXT5's alpha) within this bound of the source at every level.
constexpr double kMinPsnrDb = 30.0;
// Each halving doubles the ramps' slope, so a block of a small level spans a plane of colours that one
// colour line fits less well; a level of wrong content or order scores near 10 dB.
constexpr double kMinPsnrReducedDb = 24.0;
// A picture of a few pixels whose ramps cross the whole range in two directions inside one block is not
// smooth: no colour line fits it, so only a coarse likeness is owed.
constexpr double kMinPsnrSteepDb = 12.0;

// One picture to convert. The levels asked for and the levels expected are kept apart because the
// converter clamps the request; minPsnrDb is lowered just for pictures too steep for DXT.
struct ConversionCase {
    int width;
    int height;
    bool alpha;
    int requestedLevels;
    int expectedLevels;
    double minPsnrDb = kMinPsnrDb;
};

// Requests of zero or less give one level, and 9 is cut to 3. Small pictures run out earlier: 2x1
// halves once to 1x1 and so has two levels, while 1x7 goes through 1x3 to 1x1 and has three. Sides
// that are no multiple of four exercise partly filled blocks.
const ConversionCase kConversions[] = {
    {64, 64, false, 1, 1},
    {64, 64, true, 3, 3},
    {100, 60, false, 3, 3},
    {100, 60, true, 2, 2},
    {100, 60, true, 9, 3},
    {64, 64, false, 0, 1},
    {1, 7, false, 3, 3},
    {7, 1, true, 3, 3},
    {1, 1, false, 3, 1},
    {2, 1, true, 3, 2},
    {5, 3, false, 3, 3, kMinPsnrSteepDb},
    {33, 17, true, -4, 1},
};

std::string describe(const ConversionCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " RGBA" : " RGB") + ", " +
           std::to_string(c.requestedLevels) + " levels asked";
}

void expectHeader(const std::vector<std::uint8_t>& dds, const ConversionCase& c) {
    using namespace PL_DdsLayout;
    const PL_DdsFormat format = c.alpha ? PL_DdsFormat::Dxt5 : PL_DdsFormat::Dxt1;
    // Stops here on a short file, because the reads below index into the header.
    ASSERT_GE(dds.size(), kDataOffset);
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    // The header's own size field, which does not count the four magic bytes before it.
    EXPECT_EQ(DdsField(dds, 4), 124u);
    EXPECT_EQ(DdsField(dds, kWidthOffset), std::uint32_t(c.width));
    EXPECT_EQ(DdsField(dds, kHeightOffset), std::uint32_t(c.height));
    EXPECT_EQ(DdsFourCc(dds), c.alpha ? "DXT5" : "DXT1");
    // Covers the largest level alone, not the sum of the levels.
    EXPECT_EQ(DdsField(dds, kLinearSizeOffset), PL_Dds_LevelBytes(c.width, c.height, format));
    const bool mipmapped = c.expectedLevels > 1;
    // A file with a single level stores 0 here, not 1, and both mipmap flags stay clear. Count and
    // flags have to change together.
    EXPECT_EQ(DdsField(dds, kMipMapCountOffset), mipmapped ? std::uint32_t(c.expectedLevels) : 0u);
    EXPECT_EQ((DdsField(dds, kHeaderFlagsOffset) & kFlagMipMapCount) != 0, mipmapped);
    EXPECT_EQ((DdsField(dds, kCapsOffset) & kCapsMipMap) != 0, mipmapped);
    std::size_t expectedSize = kDataOffset;
    for (int i = 0; i < c.expectedLevels; ++i) {
        // Sides halve rounding down but stay at least 1, so the short side of 1x7 does not become
        // 0. For 100x60 in DXT1 the levels are 100x60, 50x30 and 25x15, that is 375, 104 and 28
        // blocks of 8 bytes: 3000 + 832 + 224 = 4056 bytes after the header.
        expectedSize += PL_Dds_LevelBytes(std::max(1, c.width >> i), std::max(1, c.height >> i), format);
    }
    EXPECT_EQ(dds.size(), expectedSize);
}

// Each level decompressed again matches the source halved the same number of times.
void expectLevelsMatchSource(const std::vector<std::uint8_t>& dds, const ConversionCase& c) {
    const PL_DdsFormat format = c.alpha ? PL_DdsFormat::Dxt5 : PL_DdsFormat::Dxt1;
    PL_RgbaImage reference = MakeGradientImage(c.width, c.height, c.alpha);
    // Levels lie back to back from here, largest first. DecompressDdsLevel moves the offset past
    // the level it reads, and the reference is halved from the one before, so the loop has to
    // visit the levels in order.
    std::size_t offset = PL_DdsLayout::kDataOffset;
    for (int i = 0; i < c.expectedLevels; ++i) {
        if (i > 0) reference = PL_Rgba_HalveImage(reference);
        SCOPED_TRACE("level " + std::to_string(i));
        const PL_RgbaImage level = DecompressDdsLevel(dds, format, reference.width, reference.height, offset);
        const double colour = ColourPsnr(level, reference);
        // The reduced bound applies from level 1 on, unless the case's own bound is lower still:
        // an ordinary case goes from 30 to 24 dB, while the steep 5x3 case stays at 12.
        const double bound = i == 0 ? c.minPsnrDb : std::min(c.minPsnrDb, kMinPsnrReducedDb);
        EXPECT_GE(colour, bound);
        if (c.alpha) {
            EXPECT_GE(AlphaPsnr(level, reference), bound);
        }
        std::printf("  %-28s level %d colour PSNR %5.1f dB", describe(c).c_str(), i, colour);
        // Without alpha the format takes no value, and printf ignores the extra argument.
        std::printf(c.alpha ? ", alpha PSNR %5.1f dB\n" : "\n", AlphaPsnr(level, reference));
    }
}

// Where the coded image (before the alpha plane) ends in the file.
std::size_t imageEnd(const std::vector<std::uint8_t>& jxr) {
    PL_JxrLayout layout;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(PL_Jxr_ReadLayout(jxr.data(), jxr.size(), layout, nullptr));
    return static_cast<std::size_t>(layout.imageOffset + layout.imageBytes);
}

}  // namespace

TEST(TextureConvert, EachCaseGivesItsFormatLevelsAndPixelsWithinTheDxtBound) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(describe(c));
        const std::vector<std::uint8_t> jxr = EncodeJxr(MakeGradientImage(c.width, c.height, c.alpha));
        ASSERT_FALSE(jxr.empty());
        std::vector<std::uint8_t> dds;
        std::string error;
        // The error text goes into the failure message, so a case that does not convert names its
        // reason.
        ASSERT_TRUE(PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), c.requestedLevels, dds, &error)) << error;
        expectHeader(dds, c);
        expectLevelsMatchSource(dds, c);
    }
}

TEST(TextureConvert, BlocksComeInTheOrderAndFormOfTheLibrarysWholeImageCompression) {
    for (const auto& [alpha, fit] : {std::pair{false, PL_DxtFit::Range}, std::pair{true, PL_DxtFit::Range},
                                     std::pair{false, PL_DxtFit::Cluster}, std::pair{true, PL_DxtFit::Cluster}}) {
        // 37x22 is no multiple of four either way, so the last column and last row of the 10x6
        // blocks are partly outside the picture. How those pixels are treated has to agree with
        // squish too.
        const PL_RgbaImage source = MakeGradientImage(37, 22, alpha);
        const std::vector<std::uint8_t> jxr = EncodeJxr(source);
        std::vector<std::uint8_t> dds;
        ASSERT_TRUE(PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), 1, dds, nullptr, fit));
        // The fit passed here and the flags below must name the same method, or the blocks would
        // differ for a reason that has nothing to do with their order.
        const int flags = (alpha ? squish::kDxt5 : squish::kDxt1) |
                          (fit == PL_DxtFit::Cluster ? squish::kColourClusterFit : squish::kColourRangeFit);
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(squish::GetStorageRequirements(37, 22, flags)));
        // Compresses the source itself, not a decoded copy. Equal bytes thus also need an encoding
        // that loses nothing, which the decoder test below checks for this layout.
        squish::CompressImage(source.pixels.data(), 37, 22, whole.data(), flags);
        // The form of std::equal with both ends compares lengths as well, so missing or surplus
        // bytes after the header fail.
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), dds.begin() + PL_DdsLayout::kDataOffset, dds.end()))
            << (alpha ? "DXT5" : "DXT1") << (fit == PL_DxtFit::Cluster ? " cluster" : " range");
    }
}

TEST(TextureConvert, DecoderGivesBackTheEncodedPixelsInRgbaOrderAndReportsAlphaByPixelFormat) {
    const struct {
        const char* name;
        bool alpha;
        JxrLayout layout;
    } cases[] = {
        {"24bppRGB", false, JxrLayout::Natural}, {"32bppRGBA", true, JxrLayout::Natural},
        {"24bppBGR", false, JxrLayout::Swapped}, {"32bppBGRA", true, JxrLayout::Swapped},
        {"8bppGray", false, JxrLayout::Grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PL_RgbaImage source = MakeGradientImage(100, 60, c.alpha);
        const std::vector<std::uint8_t> jxr = EncodeJxr(source, c.layout);
        ASSERT_FALSE(jxr.empty());
        // A grey file holds one value per pixel, and the decoder must return it in all three
        // colours. The expected picture is made grey from its red channel; the alpha byte at i + 3
        // stays as it was.
        if (c.layout == JxrLayout::Grey) {
            for (std::size_t i = 0; i < source.pixels.size(); i += 4) {
                source.pixels[i + 1] = source.pixels[i + 2] = source.pixels[i];
            }
        }
        PL_RgbaImage decoded;
        std::string error;
        ASSERT_TRUE(PL_Jxr_Decode(jxr.data(), jxr.size(), decoded, &error)) << error;
        EXPECT_EQ(decoded.hasAlpha, c.alpha);
        EXPECT_EQ(decoded.width, 100);
        EXPECT_EQ(decoded.height, 60);
        // Exact equality over all four channels: a swap of red and blue or a changed alpha byte
        // fails, even for a picture without alpha.
        EXPECT_EQ(decoded.pixels, source.pixels);
    }
}

TEST(TextureConvert, WideGreyAndCmykPixelFormatsDecodeToThePicture) {
    // The integer and CMYK formats must come back exactly, while the half, float and fixed point
    // ones may be off by one step of 255. alpha states both what the source has and what the
    // decoder must report.
    const struct {
        const char* format;
        bool alpha;
        bool grey;
        int tolerance;  // per channel: half floats and fixed point round on the way back to 8 bits
    } cases[] = {
        {"48bppRGB", false, false, 0},           {"64bppRGBA", true, false, 0},
        {"48bppRGBHalf", false, false, 1},       {"64bppRGBHalf", false, false, 1},
        {"64bppRGBAHalf", true, false, 1},       {"96bppRGBFloat", false, false, 1},
        {"128bppRGBFloat", false, false, 1},     {"128bppRGBAFloat", true, false, 1},
        {"48bppRGBFixedPoint", false, false, 1}, {"64bppRGBAFixedPoint", true, false, 1},
        {"96bppRGBFixedPoint", false, false, 1}, {"128bppRGBAFixedPoint", true, false, 1},
        {"16bppGray", false, true, 0},           {"16bppGrayHalf", false, true, 1},
        {"32bppGrayFloat", false, true, 1},      {"16bppGrayFixedPoint", false, true, 1},
        {"32bppGrayFixedPoint", false, true, 1}, {"32bppCMYK", false, false, 0},
        {"40bppCMYKAlpha", true, false, 0},      {"64bppCMYK", false, false, 0},
        {"80bppCMYKAlpha", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // An odd width, so rows of every format end off any alignment.
        PL_RgbaImage source = MakeGradientImage(67, 45, c.alpha);
        const std::vector<std::uint8_t> jxr = EncodeJxrStored(source, c.format);
        ASSERT_FALSE(jxr.empty());
        if (c.grey) {
            for (std::size_t i = 0; i < source.pixels.size(); i += 4)
                source.pixels[i + 1] = source.pixels[i + 2] = source.pixels[i];
        }
        PL_RgbaImage decoded;
        std::string error;
        ASSERT_TRUE(PL_Jxr_Decode(jxr.data(), jxr.size(), decoded, &error)) << error;
        EXPECT_EQ(decoded.hasAlpha, c.alpha);
        // Has to hold before the loop below, which indexes both pictures by the source's size.
        ASSERT_EQ(decoded.pixels.size(), source.pixels.size());
        // The largest difference in any channel of any pixel, alpha included. One bad value is
        // enough to fail, where an average could hide it.
        int worst = 0;
        for (std::size_t i = 0; i < source.pixels.size(); ++i) {
            worst = std::max(worst, std::abs(int(decoded.pixels[i]) - int(source.pixels[i])));
        }
        EXPECT_LE(worst, c.tolerance);
        std::vector<std::uint8_t> dds;
        // The whole conversion has to accept these formats as well, not just the decoder. The
        // output format depends on alpha alone, so a grey picture becomes DXT1 like a coloured
        // one.
        ASSERT_TRUE(PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), 3, dds, &error)) << error;
        EXPECT_EQ(DdsFourCc(dds), c.alpha ? "DXT5" : "DXT1");
    }
}

TEST(TextureConvert, LevelCountFollowsTheRequestRuleAndStopsAtOnePixel) {
    struct Case {
        int requested, width, height, expected;
    };
    // The request is clamped to 1 through 3, then cut where both sides have reached one pixel. The
    // longer side decides: 4x1 goes 4, 2, 1 and keeps three levels, while 2x2 goes 2, 1 and has
    // two even when three are asked for.
    const Case cases[] = {{-7, 64, 64, 1}, {0, 64, 64, 1}, {1, 64, 64, 1},    {2, 64, 64, 2},
                          {3, 64, 64, 3},  {4, 64, 64, 3}, {1000, 64, 64, 3}, {3, 1, 1, 1},
                          {3, 2, 2, 2},    {3, 1, 2, 2},   {3, 4, 1, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(PL_Texture_MipLevelCount(c.requested, c.width, c.height), c.expected)
            << c.requested << " asked for " << c.width << "x" << c.height;
    }
}

TEST(TextureConvert, DamagedInputFailsWithAReasonAndLeavesTheOutputAlone) {
    const std::vector<std::uint8_t> jxr = EncodeJxr(MakeGradientImage(64, 64, true));
    // The cases below take slices of up to 64 bytes, which must lie inside the file.
    ASSERT_GT(jxr.size(), 64u);
    std::vector<std::uint8_t> garbage(jxr.size());
    // A fixed pattern, so every run sees the same bytes. The cast wraps it at 256: index 34 gives
    // 251 and index 35 gives 2.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 13);
    // The cuts reach different stages: some leave too little for the header, some end within the
    // alpha plane. The last one drops the final four bytes of the coded image, and with them
    // everything that follows it.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"first 8 bytes", {jxr.begin(), jxr.begin() + 8}},
        {"first 32 bytes", {jxr.begin(), jxr.begin() + 32}},
        {"header only", {jxr.begin(), jxr.begin() + 64}},
        {"three quarters", {jxr.begin(), jxr.begin() + static_cast<std::ptrdiff_t>(jxr.size() * 3 / 4)}},
        // Cut inside the alpha plane, which comes last: the decoder alone fills the rest with garbage.
        {"all but 16 bytes", {jxr.begin(), jxr.end() - 16}},
        {"all but one byte", {jxr.begin(), jxr.end() - 1}},
        {"image data cut", {jxr.begin(), jxr.begin() + static_cast<std::ptrdiff_t>(imageEnd(jxr) - 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker bytes that a failed conversion must leave in place, so a caller's buffer does not
        // end up cleared or half written.
        std::vector<std::uint8_t> dds = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(PL_Texture_ConvertJxrToDds(c.bytes.data(), c.bytes.size(), 3, dds, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(dds, (std::vector<std::uint8_t>{1, 2, 3}));
    }
    std::vector<std::uint8_t> dds;
    // A null pointer is refused even with a length that claims data, and the caller may pass no
    // error string.
    EXPECT_FALSE(PL_Texture_ConvertJxrToDds(nullptr, 10, 1, dds, nullptr));
}

TEST(TextureConvert, DimensionsBeyondTheBoundAreRefusedBeforeDecoding) {
    struct Case {
        // 64 bits wide, so that a side such as 1 << 40 reaches the check without being cut down to
        // an int first.
        std::int64_t width, height;
        bool allowed;
    };
    // Each side may be 1 to 16384, and the area at most 8192 * 8192 = 67108864 pixels. 16384x4096
    // is exactly that area and passes; one more row exceeds it although both sides are within
    // their own bound.
    const Case bounds[] = {{1, 1, true},         {16384, 1, true},   {1, 16384, true},    {16385, 1, false},
                           {1, 16385, false},    {8192, 8192, true}, {8192, 8193, false}, {16384, 4096, true},
                           {16384, 4097, false}, {0, 5, false},      {5, -1, false},      {1ll << 40, 1, false}};
    for (const Case& c : bounds) {
        EXPECT_EQ(PL_Jxr_DimensionsAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
    }
    // A real file just past the side bound is refused by its header; one at the bound converts.
    for (const auto& [width, height, converts] :
         {std::tuple{16385, 1, false}, std::tuple{1, 16385, false}, std::tuple{16384, 1, true}}) {
        // One pixel thick, so the area stays tiny and the side bound alone decides.
        const std::vector<std::uint8_t> jxr = EncodeJxr(MakeGradientImage(width, height, false));
        ASSERT_FALSE(jxr.empty());
        std::vector<std::uint8_t> dds;
        std::string error;
        EXPECT_EQ(PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), 1, dds, &error), converts) << error;
        if (!converts) {
            // The wording shows that the size check refused the file; some later failure to decode
            // would also return false.
            EXPECT_NE(error.find("outside the accepted size"), std::string::npos) << error;
        }
    }
}

TEST(TextureConvert, ConcurrentConversionsGiveTheSameBytesAsOneAtATime) {
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::vector<std::uint8_t>> expected;
    for (const ConversionCase& c : kConversions) {
        inputs.push_back(EncodeJxr(MakeGradientImage(c.width, c.height, c.alpha)));
        expected.emplace_back();
        // The expected bytes are made before any thread starts, and inputs and expected are just
        // read from then on, so the threads share them without a lock.
        ASSERT_TRUE(PL_Texture_ConvertJxrToDds(inputs.back().data(), inputs.back().size(), c.requestedLevels,
                                               expected.back(), nullptr));
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    // Each thread counts in its own slot, which needs no lock; the totals are read after the
    // joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < inputs.size(); ++i) {
                    // Shifts each thread's starting point, so that different pictures tend to be
                    // converted at the same moment. Thread 1 begins with input 1 and wraps round
                    // to input 0 at the end of each round.
                    const std::size_t k = (i + static_cast<std::size_t>(t)) % inputs.size();
                    std::vector<std::uint8_t> dds;
                    if (!PL_Texture_ConvertJxrToDds(inputs[k].data(), inputs[k].size(), kConversions[k].requestedLevels,
                                                    dds, nullptr) ||
                        dds != expected[k]) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
