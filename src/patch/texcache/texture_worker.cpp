#include "patch/texcache/texture_worker.h"

#include "base/byte_order.h"
#include "pack/lz_object.h"
#include "pack/lzo.h"
#include "patch/texcache/texture_convert.h"
#include "platform/child_process.h"
#include "platform/stop_signals.h"

void PL_TextureMessage_Write(const PL_TextureMessageHeader& header, std::uint8_t* bytes) {
    PL_Bytes_WriteLe32(bytes, header.magic);
    PL_Bytes_WriteLe32(bytes + 4, header.value);
    PL_Bytes_WriteLe32(bytes + 8, static_cast<std::uint32_t>(header.length));
    PL_Bytes_WriteLe32(bytes + 12, static_cast<std::uint32_t>(header.length >> 32));
}

PL_TextureMessageHeader PL_TextureMessage_Read(const std::uint8_t* bytes) {
    PL_TextureMessageHeader header;
    header.magic = PL_Bytes_ReadLe32(bytes);
    header.value = PL_Bytes_ReadLe32(bytes + 4);
    header.length = PL_Bytes_ReadLe32(bytes + 8) | (std::uint64_t{PL_Bytes_ReadLe32(bytes + 12)} << 32);
    return header;
}

bool PL_TextureWorker_Convert(const std::vector<std::uint8_t>& jxr, int mipLevels, std::vector<std::uint8_t>& out) {
    std::string error;
    std::vector<std::uint8_t> dds;
    if (!PL_Texture_ConvertJxrToDds(jxr.data(), jxr.size(), mipLevels, dds, &error)) {
        out.assign(error.begin(), error.end());
        return false;
    }
    CLZObject object;
    if (!CLZO::Instance().CompressMemory(object, dds.data(), dds.size())) {
        const std::string reason = "the DDS image could not be compressed";
        out.assign(reason.begin(), reason.end());
        return false;
    }
    out.assign(object.GetBuffer(), object.GetBuffer() + object.GetSize());
    return true;
}

int PL_TextureWorker_Serve(const PL_TextureJobConverter& convert) {
    PL_Signals_IgnoreInterrupts();
    if (!PL_StandardChannel_Claim()) return 1;
    std::vector<std::uint8_t> jxr;
    std::vector<std::uint8_t> out;
    for (;;) {
        std::uint8_t head[kPL_TextureMessageHeaderSize];
        const PL_ChannelResult got = PL_StandardChannel_ReadExact(head, sizeof head);
        if (got == PL_ChannelResult::Closed) return 0;
        if (got != PL_ChannelResult::Done) return 1;
        const PL_TextureMessageHeader job = PL_TextureMessage_Read(head);
        if (job.magic != kPL_TextureJobMagic || job.length > kPL_TextureJobMaxBytes) return 1;
        jxr.resize(static_cast<std::size_t>(job.length));
        if (!jxr.empty() && PL_StandardChannel_ReadExact(jxr.data(), jxr.size()) != PL_ChannelResult::Done) return 1;
        out.clear();
        const bool converted = convert(jxr, static_cast<std::int32_t>(job.value), out);
        PL_TextureMessageHeader answer;
        answer.magic = kPL_TextureAnswerMagic;
        answer.value = converted ? 0 : 1;
        answer.length = out.size();
        PL_TextureMessage_Write(answer, head);
        if (PL_StandardChannel_WriteAll(head, sizeof head) != PL_ChannelResult::Done) return 1;
        if (!out.empty() && PL_StandardChannel_WriteAll(out.data(), out.size()) != PL_ChannelResult::Done) return 1;
    }
}
