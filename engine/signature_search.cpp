/*
 * Finds the first window in [begin, end) that starts one of the signatures chosen by `mask`. With
 * SSE2, each step first tries to pass 64 windows that hold no "PK", then tests sixteen windows at
 * once by loading the bytes at shifts 0 to 3 and comparing them lane by lane, so lane j stands for
 * the window at i + j. The windows left over, or all of them without SSE2, go through memchr for
 * each 'P' and a byte check.
 */
#include "engine/signature_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace keelmend {

std::size_t FindSignatureIn(const unsigned char* base, std::size_t begin, std::size_t end,
                            unsigned mask) {
  std::size_t i = begin;
#if defined(__SSE2__)
  const __m128i p = _mm_set1_epi8('P');
  const __m128i k = _mm_set1_epi8('K');
  const __m128i c3 = _mm_set1_epi8(0x03), c4 = _mm_set1_epi8(0x04);
  const __m128i c7 = _mm_set1_epi8(0x07), c8 = _mm_set1_epi8(0x08);
  const __m128i c1 = _mm_set1_epi8(0x01), c2 = _mm_set1_epi8(0x02);
  const bool wantHeader = (mask & kLocalHeader) != 0;
  const bool wantDescriptor = (mask & kDataDescriptor) != 0;
  const bool wantCentral = (mask & kCentralHeader) != 0;
  // "PK" at any of the 16 windows from `at`.
  const auto pk = [&](std::size_t at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, p), _mm_cmpeq_epi8(next, k));
  };
  // A whole block of 16 windows must fit, so the load at i + 3 reads no further than base[i + 18],
  // which the precondition makes readable because i + 15 < end.
  while (i + 16 <= end) {
    // Most data holds no "PK" at all: 64 windows are passed over with one test.
    if (i + 64 <= end) {
      const __m128i any =
          _mm_or_si128(_mm_or_si128(pk(i), pk(i + 16)), _mm_or_si128(pk(i + 32), pk(i + 48)));
      if (_mm_movemask_epi8(any) == 0) {
        i += 64;
        continue;
      }
    }
    const auto* at = reinterpret_cast<const __m128i*>(base + i);
    const __m128i b0 = _mm_loadu_si128(at);
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 1));
    __m128i m = _mm_and_si128(_mm_cmpeq_epi8(b0, p), _mm_cmpeq_epi8(b1, k));
    // The last two bytes are compared only when some lane holds "PK"; signatures not in `mask` add
    // nothing to `tail`, so a mask of 0 never matches.
    if (_mm_movemask_epi8(m) != 0) {
      const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 2));
      const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 3));
      __m128i tail = _mm_setzero_si128();
      if (wantHeader)
        tail = _mm_or_si128(tail, _mm_and_si128(_mm_cmpeq_epi8(b2, c3), _mm_cmpeq_epi8(b3, c4)));
      if (wantDescriptor)
        tail = _mm_or_si128(tail, _mm_and_si128(_mm_cmpeq_epi8(b2, c7), _mm_cmpeq_epi8(b3, c8)));
      if (wantCentral)
        tail = _mm_or_si128(tail, _mm_and_si128(_mm_cmpeq_epi8(b2, c1), _mm_cmpeq_epi8(b3, c2)));
      const int bits = _mm_movemask_epi8(_mm_and_si128(m, tail));
      // The lowest set bit is the earliest window: bits 0b1000100 give lane 2, so i + 2 is
      // returned.
      if (bits != 0)
        return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
    i += 16;
  }
#endif
  // Here fewer than 16 windows remain, or SSE2 is absent; memchr looks only at [i, end), and
  // w[1..3] are readable by the precondition.
  while (i < end) {
    const void* hit = std::memchr(base + i, 'P', end - i);
    if (hit == nullptr) return end;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - base);
    const unsigned char* w = base + i;
    if (w[1] == 'K' && (((mask & kLocalHeader) && w[2] == 0x03 && w[3] == 0x04) ||
                        ((mask & kDataDescriptor) && w[2] == 0x07 && w[3] == 0x08) ||
                        ((mask & kCentralHeader) && w[2] == 0x01 && w[3] == 0x02))) {
      return i;
    }
    // A 'P' that does not start a wanted signature moves on by one byte only, so in "PPK\3\4" the
    // second 'P' is still found.
    ++i;
  }
  return end;
}

}  // namespace keelmend
