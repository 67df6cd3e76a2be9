/*
 * Turns the raw bytes of HSQLDB cached-table rows into script literals, and reads the data file
 * header and each row's size prefix. DecodeHsqlRow is the main path: it checks the 4-byte size
 * against the bytes available and the padding unit, reads one node of four 32-bit links per index,
 * then for each column a presence byte and a value that DecodeValue turns into text through
 * RowReader, which bounds every read by the row's size. A value out of range, a stray byte or
 * non-zero padding fails the whole row, so a row is accepted only when it decodes exactly. Dates
 * and times are rendered in the process's local time zone.
 */
#include "engine/hsqldb_rows.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace keelmend {
namespace {

// Caps the byte length of a DECIMAL's unscaled value before DecimalLiteral divides it digit by
// digit; a longer length is taken as damage, which also bounds that work.
constexpr std::size_t kMaxDecimalBytes = 128;  // far beyond any precision HSQLDB accepts

// Reads big-endian values from a row, never past its end.
class RowReader {
 public:
  RowReader(const unsigned char* data, std::size_t end) : data_(data), end_(end) {}

  // Written as n <= end_ - pos_ rather than pos_ + n <= end_ so that a huge n from a damaged
  // length cannot wrap around; it relies on callers of Skip keeping pos_ within end_.
  bool Has(std::size_t n) const { return n <= end_ - pos_; }
  std::size_t Position() const { return pos_; }
  const unsigned char* Here() const { return data_ + pos_; }
  void Skip(std::size_t n) { pos_ += n; }

  bool Byte(unsigned& v) {
    if (!Has(1)) return false;
    v = data_[pos_++];
    return true;
  }
  // Reads `width` bytes (1 to 8), most significant first. Example: width 2 with bytes ff 80 gives
  // u = 0xff80; bit 15 is set, so the upper 48 bits are filled and v = -128.
  bool Int64(std::int64_t& v, std::size_t width) {
    if (!Has(width)) return false;
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < width; ++i) u = (u << 8) | data_[pos_ + i];
    pos_ += width;
    // Sign-extend from `width` bytes.
    const unsigned bits = static_cast<unsigned>(width * 8);
    if (bits < 64 && (u >> (bits - 1)) & 1u) u |= ~std::uint64_t{0} << bits;
    v = static_cast<std::int64_t>(u);
    return true;
  }
  // The narrowing is exact, since Int64 has already sign-extended the four bytes.
  bool Int32(std::int32_t& v) {
    std::int64_t w = 0;
    if (!Int64(w, 4)) return false;
    v = static_cast<std::int32_t>(w);
    return true;
  }
  // A 4-byte length followed by that many bytes, all inside the row.
  bool Bytes(const unsigned char*& p, std::size_t& n) {
    std::int32_t length = 0;
    // A negative length from a damaged prefix fails here instead of being cast to a huge size.
    if (!Int32(length) || length < 0 || !Has(static_cast<std::size_t>(length))) return false;
    p = Here();
    n = static_cast<std::size_t>(length);
    pos_ += n;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t end_;
  std::size_t pos_ = 0;
};

// Renders bytes as a quoted lowercase hex string, two digits per byte, the form used for BINARY
// and OTHER values; no bytes give ''.
std::string HexLiteral(const unsigned char* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "'";
  out.reserve(n * 2 + 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  out += '\'';
  return out;
}

// A two's-complement big-endian integer with `scale` decimal places.
std::string DecimalLiteral(const unsigned char* p, std::size_t n, int scale) {
  const bool negative = n > 0 && (p[0] & 0x80) != 0;
  std::vector<unsigned> magnitude(p, p + n);
  if (negative) {  // negate: invert and add one
    unsigned carry = 1;
    for (std::size_t i = n; i-- > 0;) {
      const unsigned v = (~magnitude[i] & 0xffu) + carry;
      magnitude[i] = v & 0xffu;
      carry = v >> 8;
    }
  }
  std::string digits;
  // Each pass divides the whole big-endian number by 10 in place, carrying the remainder down the
  // bytes, and prepends that remainder as the next digit; it stops after the pass that leaves the
  // number zero, so zero still yields "0".
  for (;;) {  // repeated division by 10
    bool zero = true;
    unsigned remainder = 0;
    for (unsigned& byte : magnitude) {
      const unsigned v = remainder * 256 + byte;
      byte = v / 10;
      remainder = v % 10;
      if (byte != 0) zero = false;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    if (zero) break;
  }
  // Example: bytes ff 85 with scale 2 are -123; the magnitude 00 7b gives "123", and the point
  // goes two from the end, giving "-1.23". Digits no longer than the scale get leading zeros
  // first, so 5 with scale 3 becomes "0005" and then "0.005".
  if (scale > 0) {
    if (digits.size() <= static_cast<std::size_t>(scale))
      digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
  }
  return negative ? "-" + digits : digits;
}

// The shortest text that reads back as the same double, in the form
// HSQLDB writes (Java's Double.toString, then "E0" when it has no exponent):
// plain from 0.001 up to 10,000,000, scientific outside. The exponent makes
// it a double literal, not a decimal one.
std::string DoubleLiteral(double v) {
  char text[400];
  const double magnitude = std::fabs(v);
  // Zero takes the plain branch: to_chars gives "0", which becomes "0.0E0". Likewise 2.5 gives
  // "2.5E0", and 3.0 comes out as "3", then "3.0E0".
  if (magnitude == 0 || (magnitude >= 1e-3 && magnitude < 1e7)) {
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    std::string s(text, result.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s + "E0";
  }
  // Example: 1.5e-7 comes out as "1.5e-07"; the mantissa stays "1.5", and the exponent loses its
  // sign and leading zeros, with the minus put back, giving "1.5E-7". 1e7 gives "1e+07", then
  // "1.0E7".
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  std::string s(text, result.ptr);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  std::string exponent = s.substr(e + 1);
  const bool negative = !exponent.empty() && exponent[0] == '-';
  std::size_t first = exponent.find_first_not_of("+-0");
  std::string digits = first == std::string::npos ? "0" : exponent.substr(first);
  return mantissa + "E" + (negative && digits != "0" ? "-" : "") + digits;
}

// Splits epoch milliseconds into a local broken-down time plus milliseconds, flooring rather than
// truncating so that instants before 1970 come out right: -1 ms becomes second -1 with 999 ms. It
// fails when localtime_r fails or the year falls outside 1..9999, the range four-digit literals
// can show.
bool LocalTime(std::int64_t millis, std::tm& tm, int& ms) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  if (localtime_r(&t, &tm) == nullptr) return false;
  ms = static_cast<int>(rest);
  return tm.tm_year + 1900 >= 1 && tm.tm_year + 1900 <= 9999;
}

// Both fields hold the same fraction, so the millisecond part must match the nanoseconds: 123 ms
// with 123456789 ns passes, while 123 ms with 124000000 ns fails.
bool TimestampLiteral(std::int64_t millis, std::int32_t nanos, std::string& out) {
  std::tm tm{};
  int ms = 0;
  if (nanos < 0 || nanos > 999999999 || !LocalTime(millis, tm, ms) || ms != nanos / 1000000)
    return false;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09d", nanos);
  const std::string f(fraction);  // all nine digits, as HSQLDB writes them
  char text[48];
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d.", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  out = text + f + "'";
  return true;
}

// A negative column length means no limit; otherwise the length, in UTF-16 units for strings and
// in bytes for binaries, must fit.
bool WithinLength(const HsqlColumn& column, std::size_t length) {
  return column.length < 0 || length <= static_cast<std::uint64_t>(column.length);
}

// One non-NULL value of `column`.
bool DecodeValue(RowReader& in, const HsqlColumn& column, std::string& out) {
  std::int64_t v = 0;
  const unsigned char* p = nullptr;
  std::size_t n = 0;
  switch (column.type) {
    case HsqlType::kTinyInt:
      // TINYINT is read as two bytes, like SMALLINT, so a value outside -128..127 marks damage or
      // the wrong table's layout.
      if (!in.Int64(v, 2) || v < -128 || v > 127) return false;
      out = std::to_string(v);
      return true;
    case HsqlType::kSmallInt:
      if (!in.Int64(v, 2)) return false;
      out = std::to_string(v);
      return true;
    case HsqlType::kInteger:
      if (!in.Int64(v, 4)) return false;
      out = std::to_string(v);
      return true;
    case HsqlType::kBigInt:
      if (!in.Int64(v, 8)) return false;
      out = std::to_string(v);
      return true;
    case HsqlType::kDecimal: {
      // The unscaled bytes come first, then a 4-byte scale; when the column declares a scale, the
      // stored scale must equal it, which narrows the layouts a row can match.
      std::int32_t scale = 0;
      if (!in.Bytes(p, n) || n == 0 || n > kMaxDecimalBytes || !in.Int32(scale) || scale < 0 ||
          scale > 1000 || (column.scale >= 0 && scale != column.scale))
        return false;
      out = DecimalLiteral(p, n, scale);
      return true;
    }
    case HsqlType::kDouble: {
      if (!in.Int64(v, 8)) return false;
      double d = 0;
      // The 8 bytes are the IEEE 754 bit pattern, copied with memcpy so that no pointer type
      // punning is needed.
      std::memcpy(&d, &v, sizeof d);
      if (!std::isfinite(d)) return false;  // the script has no literal HSQLDB reads back as such
      out = DoubleLiteral(d);
      return true;
    }
    case HsqlType::kBoolean: {
      unsigned b = 0;
      if (!in.Byte(b) || b > 1) return false;
      out = b ? "TRUE" : "FALSE";
      return true;
    }
    case HsqlType::kString: {
      std::u16string text;
      if (!in.Bytes(p, n) || !DecodeModifiedUtf8(p, n, text) || !WithinLength(column, text.size()))
        return false;
      out = ScriptStringLiteral(text);
      return true;
    }
    // DATE and TIME are 8-byte milliseconds that the literal functions accept only at local
    // midnight, or on the first local day of 1970 for TIME.
    case HsqlType::kDate: return in.Int64(v, 8) && DateLiteral(v, out);
    case HsqlType::kTime: return in.Int64(v, 8) && TimeLiteral(v, out);
    case HsqlType::kTimestamp: {
      std::int32_t nanos = 0;
      return in.Int64(v, 8) && in.Int32(nanos) && TimestampLiteral(v, nanos, out);
    }
    case HsqlType::kBinary:
      if (!in.Bytes(p, n) || !WithinLength(column, n)) return false;
      out = HexLiteral(p, n);
      return true;
    case HsqlType::kOther:
      // A serialised Java object starts with the stream magic and version.
      if (!in.Bytes(p, n) || n < 4 || p[0] != 0xac || p[1] != 0xed || p[2] != 0x00 || p[3] != 0x05)
        return false;
      out = HexLiteral(p, n);
      return true;
  }
  return false;
}

// An unsigned big-endian read of up to 8 bytes, taken as signed: 8 bytes with the top bit set give
// a negative value, and fewer bytes cannot.
std::int64_t ReadBig(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return static_cast<std::int64_t>(v);
}

}  // namespace

// Java's modified UTF-8 as HSQLDB writes it: 1 byte for U+0001..U+007F,
// 2 bytes for U+0000 and U+0080..U+07FF, 3 bytes for the rest of each
// UTF-16 code unit. Any other byte sequence is damage.
bool DecodeModifiedUtf8(const unsigned char* p, std::size_t n, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < n;) {
    const unsigned b = p[i];
    if (b >= 0x01 && b <= 0x7f) {
      out += static_cast<char16_t>(b);
      ++i;
    } else if ((b & 0xe0) == 0xc0) {
      // A lead byte 110xxxxx needs one continuation byte; the only overlong form let through is c0
      // 80, the encoding of U+0000.
      if (i + 1 >= n || (p[i + 1] & 0xc0) != 0x80) return false;
      const unsigned c = ((b & 0x1f) << 6) | (p[i + 1] & 0x3f);
      if (c != 0 && c < 0x80) return false;
      out += static_cast<char16_t>(c);
      i += 2;
    } else if ((b & 0xf0) == 0xe0) {
      // A three-byte form must carry at least U+0800; surrogate halves are kept as single code
      // units, as Java encodes characters beyond U+FFFF.
      if (i + 2 >= n || (p[i + 1] & 0xc0) != 0x80 || (p[i + 2] & 0xc0) != 0x80) return false;
      const unsigned c = ((b & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f);
      if (c < 0x800) return false;
      out += static_cast<char16_t>(c);
      i += 3;
    } else {
      // Bytes 00, 80..bf and f0..ff cannot start a character in this encoding.
      return false;
    }
  }
  return true;
}

// Accepts only milliseconds that fall exactly on a local midnight; any other time of day is taken
// as a mismatch.
bool DateLiteral(std::int64_t millis, std::string& out) {
  std::tm tm{};
  int ms = 0;
  if (!LocalTime(millis, tm, ms) || ms != 0 || tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0)
    return false;
  char text[32];
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  out = text;
  return true;
}

bool TimeLiteral(std::int64_t millis, std::string& out) {
  std::tm tm{};
  int ms = 0;
  // A TIME is held as a time of day on 1 January 1970, local time; another day or a millisecond
  // part fails.
  if (!LocalTime(millis, tm, ms) || ms != 0 || tm.tm_year != 70 || tm.tm_yday != 0) return false;
  char text[32];
  std::snprintf(text, sizeof text, "'%02d:%02d:%02d'", tm.tm_hour, tm.tm_min, tm.tm_sec);
  out = text;
  return true;
}

// Reads two 8-byte counters from the header, at offsets 4 and 12: the deleted bytes and the end of
// the used space. Fewer than kHsqlDataHeaderSize bytes, or a negative counter, fail.
bool ReadHsqlDataHeader(const unsigned char* bytes, std::size_t size, HsqlDataHeader& header) {
  if (size < kHsqlDataHeaderSize) return false;
  const std::int64_t deleted = ReadBig(bytes + 4, 8);
  const std::int64_t end = ReadBig(bytes + 12, 8);
  if (deleted < 0 || end < 0) return false;
  header.deletedBytes = static_cast<std::uint64_t>(deleted);
  header.usedEnd = static_cast<std::uint64_t>(end);
  return true;
}

// Returns the 4-byte size that starts each row, or 0 when fewer than 4 bytes remain or the size is
// zero; a size with its top bit set, negative as a Java int, also gives 0.
std::uint32_t HsqlRowSize(const unsigned char* bytes, std::size_t available) {
  if (available < 4) return 0;
  const std::int64_t size = ReadBig(bytes, 4);
  return size <= 0 || size > 0x7fffffff ? 0 : static_cast<std::uint32_t>(size);
}

bool DecodeHsqlRow(const unsigned char* bytes, std::size_t available, const HsqlTable& table,
                   std::size_t indexCount, std::size_t padding, HsqlRow& row) {
  // Every row size must be a multiple of padding, so zero is refused before it is used as a
  // divisor.
  if (!table.decodable || padding == 0) return false;
  const std::uint32_t size = HsqlRowSize(bytes, available);
  if (size == 0 || size > available || size % padding != 0) return false;
  RowReader in(bytes, size);
  in.Skip(4);
  row.size = size;
  // Each index has one node: a balance in -1..1 and left, right and parent links that may not be
  // negative; the links are only read here, not followed.
  row.nodes.assign(indexCount, HsqlNode{});
  for (HsqlNode& node : row.nodes) {
    if (!in.Int32(node.balance) || !in.Int32(node.left) || !in.Int32(node.right) ||
        !in.Int32(node.parent))
      return false;
    if (node.balance < -1 || node.balance > 1 || node.left < 0 || node.right < 0 || node.parent < 0)
      return false;
  }
  row.literals.assign(table.columns.size(), std::string());
  // Each column starts with a presence byte: 0 gives NULL, which a NOT NULL column rejects, 1 is
  // followed by a value, and anything else fails.
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    unsigned present = 0;
    if (!in.Byte(present) || present > 1) return false;
    if (present == 0) {
      if (table.columns[i].notNull) return false;
      row.literals[i] = "NULL";
    } else if (!DecodeValue(in, table.columns[i], row.literals[i])) {
      return false;
    }
  }
  // The padding fills the row up to the next multiple, with zero bytes.
  const std::size_t used = in.Position();
  // The values must end within the last padding unit, and the rest must be zeros. Example: with
  // padding 8 and 21 bytes used, the size must be 24 and bytes 21..23 zero; a size of 32 fails,
  // since it would hide a whole spare unit.
  if ((used + padding - 1) / padding * padding != size) return false;
  for (std::size_t i = used; i < size; ++i)
    if (bytes[i] != 0) return false;
  row.key.clear();
  // The key joins the primary-key literals, each followed by a comma, e.g. "7,12," for two integer
  // columns; a table without a primary key gets an empty key.
  for (std::size_t k : table.primaryKey) row.key += row.literals[k] + ",";
  return true;
}

}  // namespace keelmend
