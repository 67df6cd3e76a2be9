#include "engine/hsqldb_schema_inference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

#include "engine/hsqldb_rows.h"
#include "engine/hsqldb_script.h"

namespace keelmend {
namespace {

constexpr std::size_t kMaxRows = 1u << 18;        // rows remembered (88 bytes each)
constexpr std::size_t kMaxNodes = 16;             // indexes a table is assumed to have at most
constexpr std::size_t kHeldNodes = 4;             // nodes per row kept in memory (64 bytes)
constexpr std::size_t kMaxColumns = 1000;         // columns a layout may have
constexpr std::size_t kMaxSearchWork = 20000000;  // row fields tried per group of rows
constexpr std::size_t kMaxTotalWork = 400000000;  // row fields tried for the whole file
constexpr std::size_t kMaxSampleRows = 1024;      // rows the search reads (all are checked)
constexpr std::size_t kMaxSolutions = 64;         // layouts that fit, at most
constexpr std::size_t kSampleBytes = 8u << 20;    // row bytes held for the search
constexpr std::size_t kMaxDecimalBytes = 128;
constexpr std::size_t kNone = ~std::size_t{0};

// How one non-NULL field is stored.
enum class Encoding : unsigned char {
  kByte,     // 1 byte, 0 or 1
  kShort,    // 2 bytes
  kInt,      // 4 bytes
  kLong,     // 8 bytes
  kStamp,    // 8 bytes of milliseconds, 4 of nanoseconds
  kBytes,    // 4-byte length, bytes
  kDecimal,  // 4-byte length, two's complement bytes, 4-byte scale
  kNull,     // NULL in every row: the storage is not known (and not needed)
};
constexpr Encoding kEncodings[] = {Encoding::kByte,   Encoding::kShort, Encoding::kInt,
                                   Encoding::kLong,   Encoding::kStamp, Encoding::kBytes,
                                   Encoding::kDecimal};

std::int64_t Big(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  const unsigned bits = static_cast<unsigned>(n * 8);
  if (bits < 64 && (v >> (bits - 1)) & 1u) v |= ~std::uint64_t{0} << bits;
  return static_cast<std::int64_t>(v);
}

// Where the value of `encoding` at `at` ends inside the `size` bytes of `b`,
// or kNone when it cannot be one HSQLDB wrote.
std::size_t SkipValue(const unsigned char* b, std::size_t size, std::size_t at, Encoding encoding) {
  const auto has = [&](std::size_t n) { return at <= size && n <= size - at; };
  switch (encoding) {
    case Encoding::kByte: return has(1) && b[at] <= 1 ? at + 1 : kNone;
    case Encoding::kShort: return has(2) ? at + 2 : kNone;
    case Encoding::kInt: return has(4) ? at + 4 : kNone;
    case Encoding::kLong: return has(8) ? at + 8 : kNone;
    case Encoding::kStamp: {
      if (!has(12)) return kNone;
      const std::int64_t millis = Big(b + at, 8);
      const std::int64_t nanos = Big(b + at + 8, 4);
      const std::int64_t ms = ((millis % 1000) + 1000) % 1000;
      return nanos >= 0 && nanos <= 999999999 && ms == nanos / 1000000 ? at + 12 : kNone;
    }
    case Encoding::kBytes: {
      if (!has(4)) return kNone;
      const std::int64_t n = Big(b + at, 4);
      return n >= 0 && has(4 + static_cast<std::size_t>(n)) ? at + 4 + static_cast<std::size_t>(n)
                                                            : kNone;
    }
    case Encoding::kDecimal: {
      if (!has(4)) return kNone;
      const std::int64_t n = Big(b + at, 4);
      if (n < 1 || n > static_cast<std::int64_t>(kMaxDecimalBytes) ||
          !has(8 + static_cast<std::size_t>(n)))
        return kNone;
      const unsigned char* v = b + at + 4;
      // Java writes the shortest two's complement form.
      if (n > 1 && ((v[0] == 0 && !(v[1] & 0x80)) || (v[0] == 0xff && (v[1] & 0x80)))) return kNone;
      const std::int64_t scale = Big(v + n, 4);
      return scale >= 0 && scale <= 100 ? at + 8 + static_cast<std::size_t>(n) : kNone;
    }
    case Encoding::kNull: return kNone;
  }
  return kNone;
}

struct RowAt {
  std::uint64_t pos = 0;
  std::uint32_t size = 0;
  std::size_t nodes = 0;  // leading 16-byte blocks that are AVL nodes
};

struct Node {
  std::int32_t balance, left, right, parent;
};

Node NodeAt(const unsigned char* p) {
  return {static_cast<std::int32_t>(Big(p, 4)), static_cast<std::int32_t>(Big(p + 4, 4)),
          static_cast<std::int32_t>(Big(p + 8, 4)), static_cast<std::int32_t>(Big(p + 12, 4))};
}

struct Layout {
  std::size_t nodes = 0;
  std::vector<Encoding> fields;
  bool operator<(const Layout& o) const {
    return nodes != o.nodes ? nodes < o.nodes : fields < o.fields;
  }
  bool operator==(const Layout& o) const { return nodes == o.nodes && fields == o.fields; }
};

class Inference {
 public:
  Inference(const HsqlByteReader& read, std::uint64_t end, std::size_t maxRow)
      : read_(read), end_(end), maxRow_(maxRow) {}

  HsqlInferredSchema Run() {
    CollectRows();
    CountNodes();
    Join();
    std::map<std::size_t, std::vector<std::size_t>> groups;  // root -> rows
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].nodes > 0) groups[Find(i)].push_back(i);
    std::map<Layout, std::vector<std::vector<std::size_t>>> byLayout;
    std::vector<std::vector<std::size_t>> undecided;
    for (auto& [root, members] : groups) {
      Layout layout;
      if (SoleLayout(members, layout))
        byLayout[layout].push_back(std::move(members));
      else
        undecided.push_back(std::move(members));
    }
    for (const auto& [layout, parts] : byLayout) AddTables(layout, parts);
    // A few rows cut off from their table's tree tell no layout of their
    // own; when each fits a table's, the row decoder takes them where only
    // one table's layout fits.
    for (const auto& members : undecided) {
      const bool fits = std::all_of(members.begin(), members.end(), [&](std::size_t m) {
        return std::any_of(decided_.begin(), decided_.end(),
                           [&](const Layout& l) { return Fits(rows_[m], l); });
      });
      if (!fits) schema_.undecidedRows += members.size();
    }
    schema_.scriptText = InferredSchemaScript(schema_, {});
    return std::move(schema_);
  }

 private:
  // Rows follow each other from byte 32: each size leads to the next row.
  // A position whose size or first node cannot be a row's is passed by 8
  // bytes (space of a row that was never written whole).
  void CollectRows() {
    std::uint64_t pos = kHsqlDataHeaderSize;
    while (pos + 20 <= end_ && rows_.size() < kMaxRows) {
      std::size_t got = 0;
      const unsigned char* p = read_(pos, 20, got);
      if (p == nullptr || got < 20) break;
      const std::uint32_t size = HsqlRowSize(p, got);
      if (size >= 21 && size % 8 == 0 && pos + size <= end_ && size <= maxRow_ &&
          LooksLikeNode(NodeAt(p + 4))) {
        rows_.push_back({pos, size, 0});
        pos += size;
      } else {
        pos += 8;
      }
    }
    lostFrom_ = rows_.empty() ? kHsqlDataHeaderSize : rows_.back().pos + rows_.back().size;
  }

  bool LooksLikeNode(const Node& n) const {
    const auto link = [&](std::int32_t v) {
      return v == 0 || (v >= static_cast<std::int64_t>(kHsqlDataHeaderSize) && v % 8 == 0);
    };
    return n.balance >= -1 && n.balance <= 1 && link(n.left) && link(n.right) && link(n.parent);
  }

  // A link is good when it is 0, names a row of the file, or lies past the
  // last whole row (a row lost with the rest of the file).
  bool GoodLink(std::int32_t v) const {
    return v == 0 || static_cast<std::uint64_t>(v) >= lostFrom_ || RowIndex(v) != kNone;
  }

  std::size_t RowIndex(std::int64_t pos) const {
    const auto it = std::lower_bound(
        rows_.begin(), rows_.end(), pos,
        [](const RowAt& r, std::int64_t p) { return static_cast<std::int64_t>(r.pos) < p; });
    return it != rows_.end() && static_cast<std::int64_t>(it->pos) == pos
               ? static_cast<std::size_t>(it - rows_.begin())
               : kNone;
  }

  std::vector<Node> ReadNodes(const RowAt& row, std::size_t count) {
    std::vector<Node> out;
    std::size_t got = 0;
    const unsigned char* p = read_(row.pos + 4, 16 * count, got);
    for (std::size_t i = 0; p != nullptr && i < count && 16 * (i + 1) <= got; ++i)
      out.push_back(NodeAt(p + 16 * i));
    return out;
  }

  // Counts each row's nodes, reading the rows in file order, and keeps the
  // first kHeldNodes of them: the links are followed without reading the
  // file out of order.
  void CountNodes() {
    held_.assign(rows_.size() * kHeldNodes, Node{0, 0, 0, 0});
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      RowAt& row = rows_[i];
      const std::size_t most = std::min<std::size_t>(kMaxNodes, (row.size - 5) / 16);
      for (const Node& n : ReadNodes(row, most)) {
        if (!LooksLikeNode(n) || !GoodLink(n.left) || !GoodLink(n.right) || !GoodLink(n.parent))
          break;
        if (row.nodes < kHeldNodes) held_[i * kHeldNodes + row.nodes] = n;
        ++row.nodes;
      }
    }
  }

  // Node `k` of row `i` (which has more than k nodes).
  Node NodeOf(std::size_t i, std::size_t k) {
    if (k < kHeldNodes) return held_[i * kHeldNodes + k];
    return ReadNodes(rows_[i], k + 1)[k];
  }

  std::size_t Find(std::size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }

  // Joins rows linked both ways through their first index tree.
  void Join() {
    parent_.resize(rows_.size());
    std::iota(parent_.begin(), parent_.end(), 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].nodes == 0) continue;
      const Node n = NodeOf(i, 0);
      for (std::int32_t child : {n.left, n.right}) {
        const std::size_t c = child > 0 ? RowIndex(child) : kNone;
        if (c == kNone || rows_[c].nodes == 0) continue;
        if (NodeOf(c, 0).parent == static_cast<std::int32_t>(rows_[i].pos))
          parent_[Find(c)] = Find(i);
      }
    }
  }

  // A layout with every 8-byte column that four columns NULL in every row
  // follow read as a TIMESTAMP whose nanoseconds are zero in every row.
  static Layout WithStamps(const Layout& layout) {
    Layout out{layout.nodes, {}};
    const std::vector<Encoding>& f = layout.fields;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const bool stamp = f[i] == Encoding::kLong && i + 4 < f.size() &&
                         std::all_of(f.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     f.begin() + static_cast<std::ptrdiff_t>(i) + 5,
                                     [](Encoding e) { return e == Encoding::kNull; });
      out.fields.push_back(stamp ? Encoding::kStamp : f[i]);
      if (stamp) i += 4;
    }
    return out;
  }

  // A layout without the columns at its end that are NULL in every row.
  static Layout Stripped(Layout layout) {
    while (!layout.fields.empty() && layout.fields.back() == Encoding::kNull)
      layout.fields.pop_back();
    return layout;
  }

  // The layout that fits every row of `members`, up to what rows cannot
  // show: columns at the end that are NULL in every row (the padding is zero
  // bytes as well; the fewest that fit are taken) and a TIMESTAMP whose
  // nanoseconds are zero in every row (four such columns could stand in for
  // them; the TIMESTAMP is taken). Of layouts that differ otherwise, the one
  // under which every column's type can be told is taken; false when there
  // is not exactly one, or when the search would take too long.
  bool SoleLayout(const std::vector<std::size_t>& members, Layout& layout) {
    std::size_t most = kMaxNodes;
    for (std::size_t m : members) most = std::min(most, rows_[m].nodes);
    std::vector<std::vector<unsigned char>> sample;
    std::size_t held = 0;
    for (std::size_t m : members) {
      if (held + rows_[m].size > kSampleBytes || sample.size() == kMaxSampleRows) break;
      std::size_t got = 0;
      const unsigned char* p = read_(rows_[m].pos, rows_[m].size, got);
      if (p == nullptr || got < rows_[m].size) return false;
      sample.emplace_back(p, p + got);
      held += got;
    }
    if (sample.empty()) return false;
    solutions_.clear();
    steps_ = 0;
    for (std::size_t nodes = 1; nodes <= most; ++nodes) {
      if (!LinksAgree(members, nodes)) break;
      std::vector<std::size_t> cursors(sample.size(), 4 + 16 * nodes);
      Layout start;
      start.nodes = nodes;
      Search(sample, cursors, start);
    }
    if (steps_ > kMaxSearchWork || totalSteps_ > kMaxTotalWork || solutions_.empty() ||
        solutions_.size() > kMaxSolutions)
      return false;
    // The plain layouts that fit, and of them those whose every column's
    // type the rows tell.
    std::map<Layout, Layout> plainOf;  // stripped form -> shortest layout that fits
    for (const Layout& l : solutions_) {
      const Layout stamped = WithStamps(l);
      const bool fits =
          std::find(solutions_.begin(), solutions_.end(), stamped) != solutions_.end();
      const Layout& p = fits ? stamped : l;
      const auto [it, added] = plainOf.emplace(Stripped(p), p);
      if (!added && p.fields.size() < it->second.fields.size()) it->second = p;
    }
    std::vector<Layout> plain;
    for (const auto& [key, l] : plainOf) plain.push_back(l);
    if (plain.size() > 1)
      plain.erase(std::remove_if(plain.begin(), plain.end(),
                                 [&](const Layout& l) { return !Typed(sample, l); }),
                  plain.end());
    if (plain.size() != 1) return false;
    layout = plain[0];
    // The rows not held for the search must fit as well.
    for (std::size_t i = sample.size(); i < members.size(); ++i)
      if (!Fits(rows_[members[i]], layout)) return false;
    return true;
  }

  // Every link of index `nodes - 1` inside the group is answered by the row
  // it names (a child names its parent; a parent names the child).
  bool LinksAgree(const std::vector<std::size_t>& members, std::size_t nodes) {
    const std::size_t k = nodes - 1;
    bool linked = members.size() == 1;  // a tree of several rows links them
    for (std::size_t m : members) {
      const Node n = NodeOf(m, k);
      linked = linked || n.left != 0 || n.right != 0 || n.parent != 0;
      const std::int32_t self = static_cast<std::int32_t>(rows_[m].pos);
      for (std::int32_t child : {n.left, n.right}) {
        const std::size_t c = child > 0 ? RowIndex(child) : kNone;
        if (c == kNone) continue;
        if (rows_[c].nodes < nodes || NodeOf(c, k).parent != self) return false;
      }
      const std::size_t p = n.parent > 0 ? RowIndex(n.parent) : kNone;
      if (p == kNone) continue;
      if (rows_[p].nodes < nodes) return false;
      const Node up = NodeOf(p, k);
      if (up.left != self && up.right != self) return false;
    }
    return linked;
  }

  static bool AtEnd(const std::vector<unsigned char>& row, std::size_t cursor) {
    if (cursor > row.size() || (cursor + 7) / 8 * 8 != row.size()) return false;
    return std::all_of(row.begin() + static_cast<std::ptrdiff_t>(cursor), row.end(),
                       [](unsigned char b) { return b == 0; });
  }

  // Every value of the next column starts with the length 4: eight bytes
  // read as 4 bytes of binary (BINARY(4), which LibreOffice's HSQLDB pads)
  // and not as one 8-byte number, which would have to lie between 4 * 2^32
  // and 5 * 2^32 in every row.
  static bool FourByteBinary(const std::vector<std::vector<unsigned char>>& rows,
                             const std::vector<std::size_t>& cursors) {
    static const unsigned char kFour[] = {0, 0, 0, 4};
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t at = cursors[r] + 1;
      if (rows[r][cursors[r]] == 0) continue;
      if (at + 8 > rows[r].size() || std::memcmp(rows[r].data() + at, kFour, 4) != 0) return false;
    }
    return true;
  }

  // Tries every encoding for the next column of all rows at once.
  void Search(const std::vector<std::vector<unsigned char>>& rows,
              const std::vector<std::size_t>& cursors, Layout& layout) {
    steps_ += rows.size();
    totalSteps_ += rows.size();
    if (steps_ > kMaxSearchWork || totalSteps_ > kMaxTotalWork || solutions_.size() > kMaxSolutions)
      return;
    bool end = true;
    for (std::size_t r = 0; r < rows.size() && end; ++r) end = AtEnd(rows[r], cursors[r]);
    if (end) solutions_.push_back(layout);
    if (layout.fields.size() >= kMaxColumns) return;
    bool allNull = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (cursors[r] >= rows[r].size() || rows[r][cursors[r]] > 1) return;
      if (rows[r][cursors[r]] == 1) allNull = false;
    }
    std::vector<std::size_t> next(cursors.size());
    for (Encoding e : kEncodings) {
      if (allNull) e = Encoding::kNull;
      if (e == Encoding::kLong && FourByteBinary(rows, cursors)) continue;
      bool fits = true;
      for (std::size_t r = 0; r < rows.size() && fits; ++r) {
        const std::size_t at = cursors[r] + 1;
        next[r] = rows[r][cursors[r]] == 0 ? at : SkipValue(rows[r].data(), rows[r].size(), at, e);
        fits = next[r] != kNone;
      }
      if (fits) {
        layout.fields.push_back(e);
        Search(rows, next, layout);
        layout.fields.pop_back();
      }
      if (allNull) break;
    }
  }

  // The row at `row` read field by field under `layout`; calls `value` for
  // each non-NULL field with its bytes. False when the row does not fit.
  // `fieldsEnd`, when given, gets where the last field ends.
  template <typename Visit>
  bool Walk(const RowAt& row, const Layout& layout, Visit value, std::size_t* fieldsEnd = nullptr) {
    std::size_t got = 0;
    const unsigned char* p = read_(row.pos, row.size, got);
    if (p == nullptr || got < row.size || row.nodes < layout.nodes) return false;
    return WalkBytes(p, row.size, layout, value, fieldsEnd);
  }

  template <typename Visit>
  static bool WalkBytes(const unsigned char* p, std::size_t size, const Layout& layout, Visit value,
                        std::size_t* fieldsEnd = nullptr) {
    std::size_t at = 4 + 16 * layout.nodes;
    for (std::size_t c = 0; c < layout.fields.size(); ++c) {
      if (at >= size || p[at] > 1) return false;
      if (p[at++] == 0) continue;
      const std::size_t next = SkipValue(p, size, at, layout.fields[c]);
      if (next == kNone) return false;
      value(c, p + at, next - at);
      at = next;
    }
    if (fieldsEnd != nullptr) *fieldsEnd = at;
    if ((at + 7) / 8 * 8 != size) return false;
    for (std::size_t i = at; i < size; ++i)
      if (p[i] != 0) return false;
    return true;
  }

  // Every column of `layout` gets a type from the values of `rows`.
  static bool Typed(const std::vector<std::vector<unsigned char>>& rows, const Layout& layout) {
    std::vector<Evidence> evidence(layout.fields.size());
    for (const auto& row : rows) {
      const bool fits = WalkBytes(row.data(), row.size(), layout,
                                  [&](std::size_t c, const unsigned char* p, std::size_t n) {
                                    Observe(evidence[c], layout.fields[c], p, n);
                                  });
      if (!fits) return false;
    }
    for (std::size_t c = 0; c < layout.fields.size(); ++c)
      if (TypeOf(layout.fields[c], evidence[c]).empty()) return false;
    return true;
  }

  bool Fits(const RowAt& row, const Layout& layout) {
    return Walk(row, layout, [](std::size_t, const unsigned char*, std::size_t) {});
  }

  // What every value of one column allows its type to be.
  struct Evidence {
    bool date = true, time = true, bigint = true, real = true, nonZero = false;
    bool notDouble = false;  // some value is no finite double's bit pattern
    bool other = true, text = true, binary = false, nonEmpty = false;
    std::size_t longest = 0;  // characters of the longest string, bytes of the largest decimal
    std::int64_t scale = -1;
    bool oneScale = true;
  };

  static bool ShortDouble(double d) {
    if (d == 0) return true;
    if (!std::isnormal(d)) return false;
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
    const std::string s(text, r.ptr);
    std::size_t digits = 0;
    for (char ch : s.substr(0, s.find('e')))
      if (ch >= '0' && ch <= '9') ++digits;
    return digits <= 15;
  }

  static void Observe(Evidence& e, Encoding encoding, const unsigned char* p, std::size_t n) {
    if (encoding == Encoding::kLong) {
      const std::int64_t v = Big(p, 8);
      std::string literal;
      e.nonZero = e.nonZero || v != 0;
      e.date = e.date && DateLiteral(v, literal);
      e.time = e.time && TimeLiteral(v, literal);
      e.bigint = e.bigint && v > -(std::int64_t{1} << 53) && v < (std::int64_t{1} << 53);
      double d = 0;
      std::memcpy(&d, &v, sizeof d);
      e.real = e.real && ShortDouble(d);
      const std::uint64_t bits = static_cast<std::uint64_t>(v);
      const std::uint64_t exponent = (bits >> 52) & 0x7ff, mantissa = bits & ((1ull << 52) - 1);
      e.notDouble = e.notDouble || exponent == 0x7ff || (exponent == 0 && mantissa != 0);
    } else if (encoding == Encoding::kBytes) {
      const unsigned char* b = p + 4;
      const std::size_t len = n - 4;
      e.nonEmpty = e.nonEmpty || len > 0;
      e.other = e.other && len >= 4 && b[0] == 0xac && b[1] == 0xed && b[2] == 0 && b[3] == 5;
      std::u16string s;
      if (!DecodeModifiedUtf8(b, len, s)) {
        e.binary = true;
        e.text = false;
      } else {
        e.longest = std::max(e.longest, s.size());
        for (char16_t ch : s)
          if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') e.text = false;
      }
    } else if (encoding == Encoding::kDecimal) {
      const std::int64_t scale = Big(p + n - 4, 4);
      if (e.scale >= 0 && e.scale != scale) e.oneScale = false;
      e.scale = scale;
      e.longest = std::max(e.longest, n - 8);
    }
  }

  // The SQL type for a column, or empty when it cannot be told for certain.
  // Sizes are declared (LibreOffice's HSQLDB requires them) large enough for
  // every value: a byte of a decimal's two's complement holds under 2.5
  // digits.
  static std::string TypeOf(Encoding encoding, const Evidence& e) {
    switch (encoding) {
      case Encoding::kByte: return "BOOLEAN";
      case Encoding::kShort: return "SMALLINT";
      case Encoding::kInt: return "INTEGER";
      case Encoding::kStamp: return "TIMESTAMP";
      case Encoding::kNull: return "INTEGER";
      case Encoding::kDecimal:
        if (!e.oneScale || e.scale < 0) return "";
        return "DECIMAL(" +
               std::to_string(
                   std::max<std::size_t>(e.longest * 3, static_cast<std::size_t>(e.scale) + 1)) +
               "," + std::to_string(e.scale) + ")";
      case Encoding::kLong:
        if (!e.nonZero) return "";
        if (e.date) return "DATE";
        if (e.time) return "TIME";
        if (e.notDouble) return "BIGINT";
        if (e.bigint != e.real) return e.bigint ? "BIGINT" : "DOUBLE";
        return "";
      case Encoding::kBytes:
        if (!e.nonEmpty) return "";
        if (e.other) return "OTHER";
        if (e.binary) return "LONGVARBINARY";
        return e.text ? "VARCHAR(" + std::to_string(std::max<std::size_t>(e.longest, 1)) + ")" : "";
    }
    return "";
  }

  // The tables of one layout: one per part that holds the root of every
  // index tree (tables of one layout, told apart by their trees), or one
  // for all parts when no part holds its roots.
  void AddTables(const Layout& layout, const std::vector<std::vector<std::size_t>>& parts) {
    std::vector<Evidence> evidence(layout.fields.size());
    std::size_t rows = 0;
    // A row whose fields fill it to the last byte leaves no room for one
    // more column (even a NULL one) in any reading; a TIMESTAMP could be
    // a number and four NULL columns.
    bool exact = false;
    for (const auto& part : parts) {
      for (std::size_t m : part) {
        std::size_t fieldsEnd = 0;
        const bool fits = Walk(
            rows_[m], layout,
            [&](std::size_t c, const unsigned char* p, std::size_t n) {
              Observe(evidence[c], layout.fields[c], p, n);
            },
            &fieldsEnd);
        if (!fits) {  // cannot happen: every row was checked against the layout
          schema_.undecidedRows += RowsIn(parts);
          return;
        }
        exact = exact || fieldsEnd == rows_[m].size;
      }
      rows += part.size();
    }
    exact = exact && std::find(layout.fields.begin(), layout.fields.end(), Encoding::kStamp) ==
                         layout.fields.end();
    std::vector<std::string> types;
    for (std::size_t c = 0; c < layout.fields.size(); ++c) {
      types.push_back(TypeOf(layout.fields[c], evidence[c]));
      if (types.back().empty()) {
        schema_.undecidedRows += rows;
        return;
      }
    }
    std::vector<HsqlInferredTable> tables;
    for (const auto& part : parts) {
      HsqlInferredTable t{layout.nodes, Roots(part, layout.nodes), part.size(), types, exact};
      if (!t.roots.empty()) tables.push_back(t);
    }
    if (tables.empty()) tables.push_back({layout.nodes, {}, rows, types, exact});
    decided_.push_back(layout);
    for (HsqlInferredTable& t : tables) schema_.tables.push_back(std::move(t));
  }

  static std::size_t RowsIn(const std::vector<std::vector<std::size_t>>& parts) {
    std::size_t n = 0;
    for (const auto& part : parts) n += part.size();
    return n;
  }

  // The root row of each index tree in `part`, when each has exactly one.
  std::vector<std::int64_t> Roots(const std::vector<std::size_t>& part, std::size_t nodes) {
    std::vector<std::int64_t> roots(nodes, 0);
    std::vector<std::size_t> found(nodes, 0);
    for (std::size_t m : part) {
      for (std::size_t k = 0; k < nodes; ++k) {
        if (NodeOf(m, k).parent != 0) continue;
        roots[k] = static_cast<std::int64_t>(rows_[m].pos);
        ++found[k];
      }
    }
    for (std::size_t k = 0; k < nodes; ++k)
      if (found[k] != 1) return {};
    return roots;
  }

  const HsqlByteReader& read_;
  std::uint64_t end_;
  std::uint64_t lostFrom_ = 0;  // where rows may have been lost (the end of the last whole row)
  std::size_t maxRow_;
  std::vector<RowAt> rows_;
  std::vector<Node> held_;  // kHeldNodes per row
  std::vector<std::size_t> parent_;
  std::vector<Layout> solutions_;
  std::vector<Layout> decided_;  // layouts of the tables found
  std::size_t steps_ = 0;        // work of the current search
  std::size_t totalSteps_ = 0;   // work of every search so far
  HsqlInferredSchema schema_;
};

}  // namespace

std::string InferredSchemaScript(const HsqlInferredSchema& schema,
                                 const std::vector<HsqlInferredNames>& names) {
  if (schema.tables.empty()) return "";
  std::string text = "CREATE SCHEMA PUBLIC AUTHORIZATION DBA\n";
  for (std::size_t i = 0; i < schema.tables.size(); ++i) {
    const HsqlInferredTable& t = schema.tables[i];
    const HsqlInferredNames* given = i < names.size() ? &names[i] : nullptr;
    const auto nameOr = [](const std::string& name, const std::string& plain) {
      const std::string quoted = ScriptIdentifier(name);
      return quoted.empty() ? ScriptIdentifier(plain) : quoted;
    };
    text += "CREATE CACHED TABLE " +
            nameOr(given ? given->table : "", "Recovered table " + std::to_string(i + 1)) + "(";
    for (std::size_t c = 0; c < t.columnTypes.size(); ++c) {
      const bool named = given != nullptr && given->columns.size() == t.columnTypes.size();
      text += (c ? "," : "") +
              nameOr(named ? given->columns[c] : "", "Column " + std::to_string(c + 1)) + " " +
              t.columnTypes[c];
    }
    text += ")\n";
  }
  return text;
}

HsqlInferredSchema InferHsqlSchema(const HsqlByteReader& read, std::uint64_t fileSize,
                                   std::size_t maxRow) {
  std::size_t got = 0;
  const unsigned char* head = read(0, kHsqlDataHeaderSize, got);
  HsqlDataHeader header;
  // Deleted rows stay in the file and would come back with the live ones.
  if (head == nullptr || !ReadHsqlDataHeader(head, got, header) || header.deletedBytes != 0)
    return {};
  std::uint64_t end = fileSize;
  if (header.usedEnd >= kHsqlDataHeaderSize) end = std::min(end, header.usedEnd);
  return Inference(read, end, maxRow).Run();
}

}  // namespace keelmend
