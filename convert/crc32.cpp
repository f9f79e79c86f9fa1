#include "convert/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PELORIN_CRC32_CLMUL 1
#endif

namespace pelorin {
namespace {

// zlib's crc32 on the state without the final inversion (any length).
std::uint32_t ZlibCrc(std::uint32_t state, const unsigned char* data, std::size_t size) {
  uLong c = ~state & 0xFFFFFFFFu;
  while (size > 0) {
    const auto piece =
        static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    c = ::crc32(c, data, piece);
    data += piece;
    size -= piece;
  }
  return ~static_cast<std::uint32_t>(c);
}

#ifdef PELORIN_CRC32_CLMUL
#define PELORIN_CLMUL __attribute__((target("pclmul,sse4.1")))

PELORIN_CLMUL inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times the folding constants (one per 64-bit half), plus the next 128 bits.
PELORIN_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The same CRC by carry-less multiplication: four 128-bit lanes folded 64 bytes at a time, then
// folded into one and reduced (Barrett) to 32 bits, as in Intel's "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ Instruction" for the reflected polynomial. Several times
// zlib's speed: a move checksums the whole audio of every source before its first step.
// `state` is the running CRC as zlib keeps it inverted (the register value); `size` is at least
// 64 and a multiple of 16.
PELORIN_CLMUL std::uint32_t ClmulCrc(std::uint32_t state, const unsigned char* data,
                                     std::size_t size) {
  alignas(16) static constexpr std::uint64_t kFold4[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static constexpr std::uint64_t kFold1[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static constexpr std::uint64_t kFold64[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static constexpr std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = Load(data + 16);
  __m128i x3 = Load(data + 32);
  __m128i x4 = Load(data + 48);
  data += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  while (size >= 64) {
    x1 = Fold(x1, k, Load(data));
    x2 = Fold(x2, k, Load(data + 16));
    x3 = Fold(x3, k, Load(data + 32));
    x4 = Fold(x4, k, Load(data + 48));
    data += 64;
    size -= 64;
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  while (size >= 16) {
    x1 = Fold(x1, k, Load(data));
    data += 16;
    size -= 16;
  }
  // 128 bits to 64.
  __m128i x = _mm_clmulepi64_si128(x1, k, 0x10);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x);
  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  x = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, x);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

// The state is kept without the final inversion, as zlib keeps it between calls.
void Crc32::Update(const unsigned char* data, std::size_t size) {
#ifdef PELORIN_CRC32_CLMUL
  if (size >= 64 && HasClmul()) {
    const std::size_t whole = size & ~std::size_t{15};
    state_ = ClmulCrc(state_, data, whole);
    data += whole;
    size -= whole;
  }
#endif
  state_ = ZlibCrc(state_, data, size);
}

void Crc32::UpdateZeros(std::uint64_t count) {
  static constexpr std::array<unsigned char, 4096> kZeros{};
  while (count > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
    Update(kZeros.data(), piece);
    count -= piece;
  }
}

}  // namespace pelorin
