/*
 * Runs the helper's side of the exchange: read a header, read the job's bytes, convert them, write
 * a header and the answer's body, and start again. Both directions share one header layout and
 * carry no separators, so each job must be read to its last byte before the next header can be
 * found. Trouble with a single texture becomes an answer and the loop goes on, while a bad header
 * or a broken channel ends the process, because the position in the stream can no longer be relied
 * on.
 */
#include "patch/texcache/texture_worker.h"

#include <algorithm>
#include <new>

#include "base/byte_order.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "patch/texcache/texture_convert.h"
#include "platform/child_process.h"
#include "platform/stop_signals.h"

void PL_TextureMessage_Write(const PL_TextureMessageHeader& header, std::uint8_t* bytes) {
    PL_Bytes_WriteLe32(bytes, header.magic);
    PL_Bytes_WriteLe32(bytes + 4, header.value);
    // The low half goes first, so the two halves read as one little-endian 64-bit number and fill
    // the 16-byte header.
    PL_Bytes_WriteLe32(bytes + 8, static_cast<std::uint32_t>(header.length));
    PL_Bytes_WriteLe32(bytes + 12, static_cast<std::uint32_t>(header.length >> 32));
}

PL_TextureMessageHeader PL_TextureMessage_Read(const std::uint8_t* bytes) {
    PL_TextureMessageHeader header;
    header.magic = PL_Bytes_ReadLe32(bytes);
    header.value = PL_Bytes_ReadLe32(bytes + 4);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined.
    header.length = PL_Bytes_ReadLe32(bytes + 8) | (std::uint64_t{PL_Bytes_ReadLe32(bytes + 12)} << 32);
    return header;
}

namespace {

PL_TextureAnswerStatus answer(PL_TextureAnswerStatus status, const std::string& reason,
                              std::vector<std::uint8_t>& out) {
    // The reason travels as the answer's body, in the same buffer that would otherwise hold the
    // compressed object.
    out.assign(reason.begin(), reason.end());
    return status;
}

PL_TextureAnswerStatus convertAndCompress(const std::vector<std::uint8_t>& jxr, int mipLevels,
                                          std::vector<std::uint8_t>& out) {
    std::string error;
    PL_TextureFailure failure = PL_TextureFailure::None;
    std::vector<std::uint8_t> dds;
    if (!PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), mipLevels, dds, &error, kPL_DefaultDxtFit, &failure)) {
        // Only a failure marked as the image's own becomes a refusal, which is final; every other
        // kind is answered as failed.
        const bool imageAtFault = failure == PL_TextureFailure::Image;
        return answer(imageAtFault ? PL_TextureAnswerStatus::Refused : PL_TextureAnswerStatus::Failed, error, out);
    }
    CLZObject object;
    if (!CLZO::Instance().CompressMemory(object, dds.data(), dds.size(), CLZO::ELevel::Fast)) {
        return answer(PL_TextureAnswerStatus::Failed, "the DDS image could not be compressed", out);
    }
    out.assign(object.GetBuffer(), object.GetBuffer() + object.GetSize());
    return PL_TextureAnswerStatus::Converted;
}

enum class EReceived { Job, NoMemory, Broken };

// Reads the job's bytes. Without the memory to hold them it still takes them off the channel, so that
// the next job starts where it should.
EReceived receiveJob(std::vector<std::uint8_t>& jxr, std::size_t length) {
    try {
        jxr.resize(length);
    } catch (const std::bad_alloc&) {
        jxr.clear();
        jxr.shrink_to_fit();
        // The fixed piece on the stack needs no heap memory, which has just run out. A job of
        // 10000 bytes is drained as 4096, 4096 and 1808.
        std::uint8_t piece[4096];
        for (std::size_t left = length; left > 0;) {
            const std::size_t now = std::min(left, sizeof piece);
            if (PL_StandardChannel_ReadExact(piece, now) != PL_ChannelResult::Done) return EReceived::Broken;
            left -= now;
        }
        return EReceived::NoMemory;
    }
    // An empty job reads nothing and still goes to the converter, which gives the verdict.
    if (jxr.empty() || PL_StandardChannel_ReadExact(jxr.data(), jxr.size()) == PL_ChannelResult::Done) {
        return EReceived::Job;
    }
    return EReceived::Broken;
}

}  // namespace

PL_TextureAnswerStatus PL_TextureWorker_Convert(const std::vector<std::uint8_t>& jxr, int mipLevels,
                                                std::vector<std::uint8_t>& out) {
    try {
        return convertAndCompress(jxr, mipLevels, out);
    } catch (const std::bad_alloc&) {
        // What was gathered so far is released first, because storing the reason needs memory too.
        out.clear();
        out.shrink_to_fit();
        return answer(PL_TextureAnswerStatus::Failed, "out of memory while converting a texture", out);
    }
}

int PL_TextureWorker_Serve(const PL_TextureJobConverter& convert) {
    PL_Signals_IgnoreInterrupts();
    if (!PL_StandardChannel_Claim()) return 1;
    std::vector<std::uint8_t> jxr;
    std::vector<std::uint8_t> out;
    for (;;) {
        std::uint8_t head[kPL_TextureMessageHeaderSize];
        const PL_ChannelResult got = PL_StandardChannel_ReadExact(head, sizeof head);
        // The input ending where a header would start is the normal way to stop; ending inside a
        // job's bytes comes back as Broken and exits with 1.
        if (got == PL_ChannelResult::Closed) return 0;
        if (got != PL_ChannelResult::Done) return 1;
        const PL_TextureMessageHeader job = PL_TextureMessage_Read(head);
        // The length is checked before it sizes a buffer, so a garbled header cannot ask for more
        // than the job limit.
        if (job.magic != kPL_TextureJobMagic || job.length > kPL_TextureJobMaxBytes) return 1;
        const EReceived received = receiveJob(jxr, static_cast<std::size_t>(job.length));
        if (received == EReceived::Broken) return 1;
        // Both buffers outlive the loop's turns, so the last answer must be cleared here, or it
        // could be sent again with the next one.
        out.clear();
        const PL_TextureAnswerStatus status =
            received == EReceived::Job
                ? convert(jxr, static_cast<std::int32_t>(job.value), out)
                : answer(PL_TextureAnswerStatus::Failed, "out of memory while receiving a texture", out);
        PL_TextureMessageHeader reply;
        reply.magic = kPL_TextureAnswerMagic;
        reply.value = static_cast<std::uint32_t>(status);
        reply.length = out.size();
        PL_TextureMessage_Write(reply, head);
        if (PL_StandardChannel_WriteAll(head, sizeof head) != PL_ChannelResult::Done) return 1;
        if (!out.empty() && PL_StandardChannel_WriteAll(out.data(), out.size()) != PL_ChannelResult::Done) return 1;
    }
}
