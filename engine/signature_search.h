// Finding ZIP record signatures ("PK" and two bytes) in a block of bytes.
//
// Both the scan for local headers and the search for central directory
// records pass over every byte the file holds between entries, so this is
// the one place where that search is made fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace keelmend {

// Signatures a search looks for; combine with |.
enum SignatureMask : unsigned {
  kLocalHeader = 1,     // "PK\3\4"
  kDataDescriptor = 2,  // "PK\7\8"
  kCentralHeader = 4,   // "PK\1\2"
};

// The first i in [begin, end) where base[i..i+3] is one of the signatures in
// `mask`, or `end`. base[i + 3] must be readable for every i < end. With SSE2
// sixteen windows are tested at once and 64 are passed over with one test
// where no "PK" appears (the speed does not depend on how many 'P' bytes the
// data holds); otherwise memchr finds each 'P'.
std::size_t FindSignatureIn(const unsigned char* base, std::size_t begin, std::size_t end,
                            unsigned mask);

// What the scan for local headers already searched, so that the search for
// central records need not read those bytes again: the long stretches of
// window starts [begin, end) it looked at, each at least a search block
// long, in the order searched, and the central signatures it met in them.
struct SearchedSpans {
  static constexpr std::uint64_t kMinSpan = std::uint64_t{1} << 20;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  std::vector<std::uint64_t> centralHits;
};

}  // namespace keelmend
