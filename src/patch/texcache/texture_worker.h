#pragma once
// The texture converter's helper process and the messages it exchanges with the cache builder.
//
// The JPEG XR decoder can crash (a failed assertion, a bad memory access) on hostile input, so the
// builder never decodes in its own process: it hands each image to a helper, which answers with the DDS
// bytes or a reason. A helper that dies or hangs costs only the texture it was working on.
//
// Messages on the helper's standard input, then output; numbers little-endian:
//   job:    "TXJ1", mip levels (int32), length (uint64), the JPEG XR bytes
//   answer: "TXA1", status (uint32: 0 converted, 1 refused, 2 failed), length (uint64), the DDS image as a
//           compressed object (the stored form of a type-1 pack entry) or the reason
// Refused is a verdict on the image (it does not decode); failed says nothing about it (memory ran out),
// so the texture is worth another try.
// Compressing in the helper keeps the builder's own thread free to write: compression costs about a
// third of a conversion, and on one thread it would cap what more helpers can gain.
// The helper takes jobs until its input ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The hidden switch that turns the patcher's own executable into a helper.
inline constexpr const char* kPL_TextureWorkerSwitch = "--texture-worker";

// Bounds of one message; a length beyond them can only come from a damaged peer. A job of the largest
// image the decoder accepts fits, and so does its answer (DXT5 takes one byte per pixel, mip levels a third more).
constexpr std::uint64_t kPL_TextureJobMaxBytes = 256ull * 1024 * 1024;
constexpr std::uint64_t kPL_TextureAnswerMaxBytes = 128ull * 1024 * 1024;

constexpr std::size_t kPL_TextureMessageHeaderSize = 16;

struct PL_TextureMessageHeader {
    std::uint32_t magic = 0;
    std::uint32_t value = 0;  // mip levels of a job (as int32), status of an answer
    std::uint64_t length = 0;
};

constexpr std::uint32_t kPL_TextureJobMagic = 0x314A5854;     // "TXJ1"
constexpr std::uint32_t kPL_TextureAnswerMagic = 0x31415854;  // "TXA1"

void PL_TextureMessage_Write(const PL_TextureMessageHeader& header, std::uint8_t* bytes);
PL_TextureMessageHeader PL_TextureMessage_Read(const std::uint8_t* bytes);

enum class PL_TextureAnswerStatus : std::uint32_t { Converted = 0, Refused = 1, Failed = 2 };

// Converts one job: the answer's status, with the compressed object or the reason in out.
using PL_TextureJobConverter = std::function<PL_TextureAnswerStatus(const std::vector<std::uint8_t>& jxr, int mipLevels,
                                                                    std::vector<std::uint8_t>& out)>;

// The converter the helper runs: PL_Texture_ConvertJxrToDds with the default fit, then the compressed
// object of the DDS image.
PL_TextureAnswerStatus PL_TextureWorker_Convert(const std::vector<std::uint8_t>& jxr, int mipLevels,
                                                std::vector<std::uint8_t>& out);

// The helper's main loop on its standard input and output. Returns the process's exit status: 0 when the
// input ended between jobs, 1 on a damaged message or a broken channel.
int PL_TextureWorker_Serve(const PL_TextureJobConverter& convert = PL_TextureWorker_Convert);
