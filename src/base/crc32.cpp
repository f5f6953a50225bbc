#include "base/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PL_CRC32_X86 1
#endif

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

// t[0][n] is the register after feeding byte n to a zero register; t[k][n] is the same after k
// further zero bytes. Example: n = 128 shifts down to 1 in seven rounds and the eighth gives
// 0xEDB88320, so t[0][128] is 0xEDB88320.
constexpr Tables makeTables() {
    Tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[0][n] = c;
    }
    // Needs the finished t[0], because every step to the next k looks up an arbitrary byte there.
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (size_t k = 1; k < 16; ++k) {
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
    }
    return t;
}

// Built at compile time, so the tables are ready even for a checksum taken during static
// initialisation.
constexpr Tables kTables = makeTables();

std::uint32_t load32(const unsigned char* p) {
    std::uint32_t v;
    // memcpy because p may have any alignment.
    std::memcpy(&v, p, 4);
    return v;  // the table algorithm below assumes little-endian words, as on every target we build
}

// State form: the running register (already complemented).
std::uint32_t tableUpdate(std::uint32_t state, const unsigned char* p, size_t n) {
    while (n >= 16) {
        const std::uint32_t a = load32(p) ^ state;
        const std::uint32_t b = load32(p + 4);
        const std::uint32_t c = load32(p + 8);
        const std::uint32_t d = load32(p + 12);
        state = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
                kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
                kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
                kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
                kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^ kTables[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) {
        state = kTables[0][(state ^ *p++) & 0xFF] ^ (state >> 8);
    }
    return state;
}

#ifdef PL_CRC32_X86
// Folding with carry-less multiplication: four 128-bit lanes are folded 64 bytes at a time, then
// into one lane, then reduced to 32 bits with a Barrett reduction. Constants are x^k mod P(x) for the
// reflected polynomial, as the folding distances require.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds the four lanes into one and reduces it to the 32-bit register, then finishes the bytes left
// (fewer than 64) with 16-byte folds and the table form.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t reduceLanes(__m128i x1, __m128i x2, __m128i x3,
                                                                          __m128i x4, const unsigned char* p,
                                                                          size_t n) {
    // _mm_set_epi64x takes the high half first, so 0x1751997d0 is the constant for the low half.
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    // x1 holds the earliest bytes. Each fold carries it 16 bytes forward onto the lane that
    // follows, so the lanes must be taken in stream order.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (n >= 16) {
        x1 = fold(x1, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    // 128 -> 64 bits.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    // t is the low half of x1 times the high constant; the shift drops that half from x1 before t
    // is added.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    // 64 -> 32 bits.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), t);
    // Barrett reduction.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    // The reduced register lies in the second 32-bit word, not the lowest.
    const auto state = static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
    // Fewer than 16 bytes are left here, so only the byte loop of tableUpdate runs.
    return tableUpdate(state, p, n);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldUpdate(std::uint32_t state, const unsigned char* p,
                                                                  size_t n) {
    // Needs at least 64 bytes.
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(state)));
    p += 64;
    n -= 64;

    while (n >= 64) {
        x1 = fold(x1, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = fold(x2, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = fold(x3, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = fold(x4, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    return reduceLanes(x1, x2, x3, x4, p, n);
}

// The same folding four 128-bit lanes per 512-bit register: four registers take 256 bytes a step
// (distance 2048 bits), are then folded into one (distance 512 bits, the 128-bit path's step), and its
// lanes go on as the 128-bit path's four.
#define PL_CRC32_WIDE_TARGET "avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"
__attribute__((target(PL_CRC32_WIDE_TARGET))) inline __m512i foldWide(__m512i x, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((target(PL_CRC32_WIDE_TARGET))) std::uint32_t foldUpdateWide(std::uint32_t state, const unsigned char* p,
                                                                           size_t n) {
    // Needs at least 256 bytes.
    const __m512i k2048 = _mm512_set_epi64(0x1322d1430, 0x11542778a, 0x1322d1430, 0x11542778a, 0x1322d1430, 0x11542778a,
                                           0x1322d1430, 0x11542778a);
    const __m512i k512 = _mm512_set_epi64(0x1c6e41596, 0x154442bd4, 0x1c6e41596, 0x154442bd4, 0x1c6e41596, 0x154442bd4,
                                          0x1c6e41596, 0x154442bd4);
    __m512i a0 = _mm512_loadu_si512(p);
    __m512i a1 = _mm512_loadu_si512(p + 64);
    __m512i a2 = _mm512_loadu_si512(p + 128);
    __m512i a3 = _mm512_loadu_si512(p + 192);
    a0 = _mm512_xor_si512(a0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
    p += 256;
    n -= 256;
    while (n >= 256) {
        a0 = foldWide(a0, k2048, _mm512_loadu_si512(p));
        a1 = foldWide(a1, k2048, _mm512_loadu_si512(p + 64));
        a2 = foldWide(a2, k2048, _mm512_loadu_si512(p + 128));
        a3 = foldWide(a3, k2048, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    a1 = foldWide(a0, k512, a1);
    a2 = foldWide(a1, k512, a2);
    a3 = foldWide(a2, k512, a3);
    while (n >= 64) {
        a3 = foldWide(a3, k512, _mm512_loadu_si512(p));
        p += 64;
        n -= 64;
    }
    // The zero-masked extract: the plain one trips a false "uninitialised" warning in GCC's header.
    return reduceLanes(_mm512_maskz_extracti32x4_epi32(0xF, a3, 0), _mm512_maskz_extracti32x4_epi32(0xF, a3, 1),
                       _mm512_maskz_extracti32x4_epi32(0xF, a3, 2), _mm512_maskz_extracti32x4_epi32(0xF, a3, 3), p, n);
}

bool detectHardware() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"); }
bool detectWideHardware() {
    return detectHardware() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq");
}
// Set during static initialisation. A checksum requested earlier, from another file's initialiser,
// sees false and takes the table route, with the same result.
const bool kHasHardware = detectHardware();
const bool kHasWideHardware = detectWideHardware();
#else
const bool kHasHardware = false;
const bool kHasWideHardware = false;
#endif

}  // namespace

bool PL_Crc32_HasHardwarePath() { return kHasHardware; }
bool PL_Crc32_HasWideHardwarePath() { return kHasWideHardware; }

std::uint32_t PL_Crc32_Update_Narrow(std::uint32_t crc, const void* data, size_t length) {
    if (!data || length == 0) return crc;
    const auto* p = static_cast<const unsigned char*>(data);
#ifdef PL_CRC32_X86
    // foldUpdate loads four 16-byte lanes without checking, hence the minimum of 64.
    if (kHasHardware && length >= 64) {
        // The inner complement turns a finished checksum back into the running register, which is
        // what lets a later call continue an earlier one.
        return ~foldUpdate(~crc, p, length);
    }
#endif
    return ~tableUpdate(~crc, p, length);
}

std::uint32_t PL_Crc32_Update_Table(std::uint32_t crc, const void* data, size_t length) {
    if (!data || length == 0) return crc;
    return ~tableUpdate(~crc, static_cast<const unsigned char*>(data), length);
}

std::uint32_t PL_Crc32_Update(std::uint32_t crc, const void* data, size_t length) {
#ifdef PL_CRC32_X86
    // foldUpdateWide does not test for null or length, so both are tested here; everything else
    // goes to the narrow form, which returns crc unchanged for null or empty data.
    if (kHasWideHardware && data && length >= 256) {
        return ~foldUpdateWide(~crc, static_cast<const unsigned char*>(data), length);
    }
#endif
    return PL_Crc32_Update_Narrow(crc, data, length);
}

// Starting from 0 gives the all-ones register once complemented.
std::uint32_t PL_Crc32(const void* data, size_t length) { return PL_Crc32_Update(0, data, length); }
