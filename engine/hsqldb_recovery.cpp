#include "engine/hsqldb_recovery.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "engine/database_recovery.h"
#include "engine/hsqldb_rows.h"
#include "engine/hsqldb_schema_inference.h"
#include "engine/hsqldb_script.h"
#include "engine/hsqldb_table_names.h"
#include "engine/spilled_sort.h"

namespace keelmend {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWindow = 1u << 20;            // bytes read from a data file at once
constexpr std::size_t kMaxRow = 48u << 20;           // larger rows are not read (memory bound)
constexpr std::size_t kRowPadding = 8;               // rows start and end at multiples of 8
constexpr std::size_t kMaxScriptBytes = 256u << 20;  // a script is read whole, up to this

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::optional<std::string> ReadSmallFile(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxScriptBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Positional reads of a file through one window of kWindow bytes (or the row
// being read, when it is larger).
class FileWindow {
 public:
  explicit FileWindow(const fs::path& path) : in_(path, std::ios::binary) {
    std::error_code ec;
    size_ = in_ ? fs::file_size(path, ec) : 0;
    if (ec) size_ = 0;
  }
  std::uint64_t Size() const { return size_; }

  // Up to `n` bytes at `pos`; `got` says how many there are.
  const unsigned char* Get(std::uint64_t pos, std::size_t n, std::size_t& got) {
    got = 0;
    if (pos >= size_) return nullptr;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
    if (pos < start_ || pos + n > start_ + buffer_.size()) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kWindow), size_ - pos));
      buffer_.resize(want);
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(pos));
      in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(want));
      buffer_.resize(static_cast<std::size_t>(in_.gcount()));
      start_ = pos;
      if (buffer_.size() < n) n = buffer_.size();
    }
    got = n;
    return buffer_.data() + (pos - start_);
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::vector<unsigned char> buffer_;
  std::uint64_t start_ = 0;
};

// Inflates the zlib stream in `from` into `to` as far as it decodes.
// Returns true when the stream ended properly.
bool InflateZlibFile(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::vector<unsigned char> inBuf(256u << 10), outBuf(1u << 20);
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (zs.avail_in == 0) {
      in.read(reinterpret_cast<char*>(inBuf.data()), static_cast<std::streamsize>(inBuf.size()));
      const auto got = in.gcount();
      if (got <= 0) break;
      zs.next_in = inBuf.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = outBuf.data();
    zs.avail_out = static_cast<uInt>(outBuf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t have = outBuf.size() - zs.avail_out;
    out.write(reinterpret_cast<const char*>(outBuf.data()), static_cast<std::streamsize>(have));
    if (rc == Z_BUF_ERROR && have > 0) rc = Z_OK;
  }
  inflateEnd(&zs);
  out.close();
  return rc == Z_STREAM_END && static_cast<bool>(out);
}

bool ReferencesPrimaryKey(const HsqlForeignKey& key, const HsqlTable& parent) {
  if (key.parentColumns.size() != parent.primaryKey.size()) return false;
  for (std::size_t i = 0; i < parent.primaryKey.size(); ++i)
    if (parent.columns[parent.primaryKey[i]].name != key.parentColumns[i]) return false;
  return true;
}

// FNV-1a, 64 bits.
std::uint64_t KeyHash(std::string_view key) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Source {
  fs::path file;     // the bytes of a data file
  std::string name;  // "database/data" or "database/backup"
  bool whole = false;
};

std::uint64_t FileSize(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// Whether a cut data file may have lost rows: its header says where its used
// part ends, and a cut at or after that end lost none. A header that cannot
// be read leaves the question open, and the cut counts.
bool CutLostRows(const fs::path& file) {
  unsigned char head[kHsqlDataHeaderSize] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  HsqlDataHeader header;
  if (in.gcount() != static_cast<std::streamsize>(sizeof head) ||
      !ReadHsqlDataHeader(head, sizeof head, header) || header.usedEnd < kHsqlDataHeaderSize)
    return true;
  return FileSize(file) < header.usedEnd;
}

// The best source of rows, or nullopt.
std::optional<Source> ChooseSource(const fs::path& db, const fs::path& cut) {
  if (IsFile(db / "data")) return Source{db / "data", "database/data", true};
  std::optional<Source> backup;
  if (IsFile(db / "backup")) {
    const fs::path inflated = cut / "backup.inflated";
    fs::create_directories(cut);
    if (InflateZlibFile(db / "backup", inflated)) return Source{inflated, "database/backup", true};
  }
  std::optional<Source> best;
  if (IsFile(cut / "data")) best = Source{cut / "data", "database/data", false};
  if (IsFile(cut / "backup")) {
    const fs::path inflated = cut / "backup.inflated";
    InflateZlibFile(cut / "backup", inflated);
    if (!best || FileSize(inflated) > FileSize(best->file))
      best = Source{inflated, "database/backup", false};
  }
  return best;
}

struct Candidate {
  const HsqlTable* table = nullptr;
  std::size_t tableIndex = 0;
  std::size_t indexCount = 0;
};

// Rows of the source, each with its table, written out as INSERT lines.
class RowHarvest {
 public:
  // `treesOnly`: rows are taken only where an index tree reaches them.
  RowHarvest(const HsqlScript& script, FileWindow& file, const fs::path& cut,
             bool treesOnly = false)
      : script_(script), file_(file), cut_(cut), treesOnly_(treesOnly) {
    for (std::size_t i = 0; i < script.tables.size(); ++i) {
      const HsqlTable& t = script.tables[i];
      if (!t.cached || !t.decodable) continue;
      const std::size_t indexes =
          t.rootsKnown ? t.roots.size() : static_cast<std::size_t>(t.indexCount);
      candidates_.push_back({&t, i, indexes});
    }
    counts_.assign(script.tables.size(), 0);
    repeated_.resize(script.tables.size());
    outputs_.resize(script.tables.size());
    FindReferenceGroups();
  }

  void Run(std::size_t& ambiguous) {
    std::size_t got = 0;
    const unsigned char* head = file_.Get(0, kHsqlDataHeaderSize, got);
    HsqlDataHeader header;
    const bool headerOk = head && ReadHsqlDataHeader(head, got, header);
    end_ = file_.Size();
    if (headerOk && header.usedEnd >= kHsqlDataHeaderSize) end_ = std::min(end_, header.usedEnd);
    // A table whose layout cannot be read could own rows that another
    // table's layout happens to fit: then, too, only the trees decide.
    const bool everyLayoutKnown =
        std::all_of(script_.tables.begin(), script_.tables.end(),
                    [](const HsqlTable& t) { return !t.cached || t.decodable; });
    if (headerOk && header.deletedBytes == 0 && everyLayoutKnown && !treesOnly_) {
      // Without deleted rows every row in the file is alive: a row that
      // decodes for one table only is that table's; the index trees decide
      // between tables of one layout.
      SpilledSort undecided(cut_, "undecided");
      std::vector<bool> involved(candidates_.size(), false);
      ScanInOrder(undecided, involved);
      if (undecided.size() > 0) {
        SpilledSort reached(cut_, "reached");
        WalkIndexTrees(reached, &involved);
        EmitOwned(reached, &undecided, ambiguous);
      }
    } else {
      // Deleted rows may still be in the file: only the rows the index trees
      // reach are alive.
      SpilledSort reached(cut_, "reached");
      WalkIndexTrees(reached, nullptr);
      EmitOwned(reached, nullptr, ambiguous);
    }
  }

  std::size_t Count(std::size_t table) const { return counts_[table]; }
  std::size_t duplicates = 0;
  std::size_t tooLarge = 0;  // rows larger than kMaxRow, not read
  // False when the notes kept per row could not be sorted (no room on the
  // disk): then the rows are not written, for a repeated key would go unseen.
  bool ok() const { return ok_; }

  // Finds the primary keys that more than one row carries, and counts the
  // references to rows that did not come back. HSQLDB would refuse the
  // whole script for a repeated key, and which row is right cannot be told,
  // so all rows of such a key are left out. A hash of each key and of each
  // reference is kept, sorted on disk when there are many; a hash shared by
  // chance only loses rows.
  void CheckKeys() {
    if (!ok_ || !keys_.Rewind()) return Fail();
    SortRecord key, next;
    for (bool more = keys_.Next(key); more;) {
      std::size_t same = 1;
      while ((more = keys_.Next(next)) && next.a == key.a && next.b == key.b) ++same;
      if (same > 1) {
        repeated_[key.a].insert(key.b);
        counts_[key.a] -= same;
        duplicates += same;
      }
      key = next;
    }
    if (!keys_.Rewind() || !references_.Rewind()) return Fail();
    dangling_.assign(groups_.size(), 0);
    bool haveKey = keys_.Next(key);
    SortRecord ref;
    while (references_.Next(ref)) {
      while (haveKey && std::tie(key.a, key.b) < std::tie(ref.a, ref.b)) haveKey = keys_.Next(key);
      const bool found = haveKey && key.a == ref.a && key.b == ref.b;
      if (!found || repeated_[ref.a].count(ref.b)) ++dangling_[ref.c];
    }
    ok_ = keys_.ok() && references_.ok();
  }

  // Per table and foreign key, how many rows refer to a row of a cached
  // parent table that did not come back (by its primary key). HSQLDB loads
  // them from a script without checking, so they are kept; this is said.
  std::vector<std::pair<std::string, std::size_t>> DanglingReferences() const {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (std::size_t g = 0; g < groups_.size() && g < dangling_.size(); ++g) {
      if (dangling_[g] == 0) continue;
      const HsqlTable& child = script_.tables[groups_[g].child];
      out.push_back({"table \"" + UnquotedName(child.name) + "\" refer to rows of table \"" +
                         UnquotedName(script_.tables[groups_[g].parent].name) + "\" that are lost",
                     dangling_[g]});
    }
    return out;
  }

  // Appends the INSERT lines of table `i` to `out`.
  bool AppendRows(std::size_t i, std::ofstream& out) {
    if (!ok_) return false;
    if (!outputs_[i]) return true;
    outputs_[i]->close();
    std::ifstream in(RowsPath(i), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // "<hash> INSERT ..." for rows with a key, "- INSERT ..." without.
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) return false;
      if (line[0] != '-' && repeated_[i].count(std::stoull(line.substr(0, blank), nullptr, 16)))
        continue;
      out.write(line.data() + blank + 1, static_cast<std::streamsize>(line.size() - blank - 1));
      out << '\n';
    }
    return !in.bad() && static_cast<bool>(out);
  }

 private:
  fs::path RowsPath(std::size_t i) const { return cut_ / ("rows-" + std::to_string(i) + ".sql"); }

  void Fail() { ok_ = false; }
  void Note(SpilledSort& sort, const SortRecord& record) {
    if (!sort.Add(record)) Fail();
  }

  // The foreign keys whose references can be checked: those to the primary
  // key of a cached table.
  void FindReferenceGroups() {
    groupOf_.resize(script_.tables.size());
    for (std::size_t t = 0; t < script_.tables.size(); ++t) {
      const auto& foreignKeys = script_.tables[t].foreignKeys;
      groupOf_[t].assign(foreignKeys.size(), kNoGroup);
      for (std::size_t f = 0; f < foreignKeys.size(); ++f) {
        std::size_t p = 0;
        while (p < script_.tables.size() && script_.tables[p].name != foreignKeys[f].parent) ++p;
        if (p == script_.tables.size() || !script_.tables[p].cached ||
            !ReferencesPrimaryKey(foreignKeys[f], script_.tables[p]))
          continue;
        groupOf_[t][f] = groups_.size();
        groups_.push_back({t, p});
      }
    }
  }

  bool DecodeAt(std::uint64_t pos, const Candidate& c, HsqlRow& row) {
    std::size_t got = 0;
    const unsigned char* p = file_.Get(pos, 4, got);
    const std::uint32_t size = p ? HsqlRowSize(p, got) : 0;
    const std::size_t fixed = 4 + 16 * c.indexCount + c.table->columns.size();  // at least
    if (size == 0 || size > kMaxRow || pos + size > end_ || size % kRowPadding != 0 || size < fixed)
      return false;
    if (size > kWindow && !NodesLookRight(pos, c.indexCount)) return false;  // before a big read
    p = file_.Get(pos, size, got);
    return p && DecodeHsqlRow(p, got, *c.table, c.indexCount, kRowPadding, row);
  }

  // The AVL nodes of the row at `pos` hold a balance of -1, 0 or 1 and no
  // negative position.
  bool NodesLookRight(std::uint64_t pos, std::size_t indexCount) {
    std::size_t got = 0;
    const unsigned char* p = file_.Get(pos + 4, 16 * indexCount, got);
    if (p == nullptr || got < 16 * indexCount) return false;
    for (std::size_t i = 0; i < 4 * indexCount; ++i) {
      const std::int32_t v = static_cast<std::int32_t>(
          (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
          (std::uint32_t{p[4 * i + 2]} << 8) | p[4 * i + 3]);
      if (i % 4 == 0 ? (v < -1 || v > 1) : v < 0) return false;
    }
    return true;
  }

  // Follows every index tree of every table (of those `involved`, when
  // given) from its root; a child counts when its row decodes and names its
  // parent back, so no row is reached twice through one tree and the depth
  // limit (far beyond any balanced tree's) only stops a damaged loop. Notes
  // each row reached with its table in `reached`.
  void WalkIndexTrees(SpilledSort& reached, const std::vector<bool>* involved) {
    constexpr std::size_t kMaxDepth = 200;
    for (std::size_t ci = 0; ci < candidates_.size(); ++ci) {
      const Candidate& c = candidates_[ci];
      if (!c.table->rootsKnown || (involved && !(*involved)[ci])) continue;
      for (std::size_t index = 0; index < c.indexCount; ++index) {
        struct Step {
          std::uint64_t pos, parent;
          std::size_t depth;
        };
        std::vector<Step> stack;
        if (c.table->roots[index] > 0)
          stack.push_back({static_cast<std::uint64_t>(c.table->roots[index]), 0, 0});
        while (!stack.empty()) {
          const Step step = stack.back();
          stack.pop_back();
          HsqlRow row;
          if (step.depth > kMaxDepth || !DecodeAt(step.pos, c, row)) continue;
          const HsqlNode& node = row.nodes[index];
          if (static_cast<std::uint64_t>(node.parent) != step.parent) continue;
          Note(reached, {step.pos, ci, 0});
          if (node.left > 0)
            stack.push_back({static_cast<std::uint64_t>(node.left), step.pos, step.depth + 1});
          if (node.right > 0)
            stack.push_back({static_cast<std::uint64_t>(node.right), step.pos, step.depth + 1});
        }
      }
    }
  }

  // Emits, in file order, every row the trees of exactly one table reach
  // (with `only`, of the rows listed there). A row that several tables'
  // trees reach, or none of `only`'s, is left out and counted as ambiguous.
  void EmitOwned(SpilledSort& reached, SpilledSort* only, std::size_t& ambiguous) {
    if (!reached.Rewind() || (only && !only->Rewind())) return Fail();
    SortRecord r;
    bool haveReached = reached.Next(r);
    std::uint64_t pos = 0;
    std::size_t owner = kConflict;
    const auto nextOwned = [&] {
      if (!haveReached) return false;
      pos = r.a;
      owner = static_cast<std::size_t>(r.b);
      while ((haveReached = reached.Next(r)) && r.a == pos)
        if (r.b != owner) owner = kConflict;
      return true;
    };
    const auto emit = [&] {
      if (owner == kConflict)
        ++ambiguous;
      else
        Emit(pos, owner);
    };
    if (only == nullptr) {
      while (nextOwned()) emit();
    } else {
      bool haveOwned = nextOwned();
      SortRecord row;
      while (only->Next(row)) {
        while (haveOwned && pos < row.a) haveOwned = nextOwned();
        if (haveOwned && pos == row.a)
          emit();
        else
          ++ambiguous;
      }
      if (!only->ok()) Fail();
    }
    if (!reached.ok()) Fail();
  }

  // Emits every row that decodes for exactly one table, in file order;
  // rows that decode for several go to `undecided`, and the tables they
  // decode for are marked `involved`.
  void ScanInOrder(SpilledSort& undecided, std::vector<bool>& involved) {
    std::uint64_t pos = kHsqlDataHeaderSize;
    while (pos + 4 <= end_) {
      std::size_t owner = kConflict;
      std::size_t owners = 0;
      HsqlRow row;
      for (std::size_t ci = 0; ci < candidates_.size(); ++ci) {
        if (DecodeAt(pos, candidates_[ci], row)) {
          if (owners > 0) involved[owner] = involved[ci] = true;
          owner = ci;
          ++owners;
        }
      }
      if (owners == 0) {
        std::size_t got = 0;
        const unsigned char* p = file_.Get(pos, 4, got);
        const std::uint32_t size = p ? HsqlRowSize(p, got) : 0;
        if (size > kMaxRow && size % kRowPadding == 0 && pos + size <= end_) {
          ++tooLarge;  // skipped whole: its inside is never taken for rows
          pos += size;
        } else {
          pos += kRowPadding;  // not a row start: look at the next possible one
        }
        continue;
      }
      if (owners > 1)
        Note(undecided, {pos, 0, 0});
      else
        Emit(pos, owner);
      std::size_t got = 0;
      const unsigned char* p = file_.Get(pos, 4, got);
      pos += HsqlRowSize(p, got);
    }
  }

  void Emit(std::uint64_t pos, std::size_t ci) {
    const Candidate& c = candidates_[ci];
    HsqlRow row;
    if (!DecodeAt(pos, c, row)) return;
    const auto& foreignKeys = c.table->foreignKeys;
    for (std::size_t f = 0; f < foreignKeys.size(); ++f) {
      std::string value;
      for (std::size_t col : foreignKeys[f].columns) {
        if (row.literals[col] == "NULL") {
          value.clear();
          break;
        }
        value += row.literals[col] + ",";
      }
      const std::size_t group = groupOf_[c.tableIndex][f];
      if (!value.empty() && group != kNoGroup)
        Note(references_, {groups_[group].parent, KeyHash(value), group});
    }
    std::string line = "- ";
    if (!row.key.empty()) {
      const std::uint64_t hash = KeyHash(row.key);
      Note(keys_, {c.tableIndex, hash, 0});
      char text[24];
      std::snprintf(text, sizeof text, "%llx ", static_cast<unsigned long long>(hash));
      line = text;
    }
    auto& out = outputs_[c.tableIndex];
    if (!out) {
      fs::create_directories(cut_);
      out = std::make_unique<std::ofstream>(RowsPath(c.tableIndex),
                                            std::ios::binary | std::ios::trunc);
    }
    line += "INSERT INTO " + c.table->name + " VALUES(";
    for (std::size_t i = 0; i < row.literals.size(); ++i) {
      if (i > 0) line += ',';
      line += row.literals[i];
    }
    line += ")\n";
    *out << line;
    ++counts_[c.tableIndex];
  }

  static constexpr std::size_t kConflict = ~std::size_t{0};
  static constexpr std::size_t kNoGroup = ~std::size_t{0};
  struct ReferenceGroup {
    std::size_t child, parent;  // table indexes
  };
  const HsqlScript& script_;
  FileWindow& file_;
  fs::path cut_;
  bool treesOnly_ = false;
  std::uint64_t end_ = 0;
  std::vector<Candidate> candidates_;
  std::vector<std::size_t> counts_;
  SpilledSort keys_{cut_, "keys"};                           // table, key hash
  std::vector<std::unordered_set<std::uint64_t>> repeated_;  // hashes of repeated keys
  std::vector<ReferenceGroup> groups_;                       // checked foreign keys
  std::vector<std::vector<std::size_t>> groupOf_;            // table, foreign key -> group
  SpilledSort references_{cut_, "references"};               // parent table, key hash, group
  std::vector<std::size_t> dangling_;                        // per group
  bool ok_ = true;
  std::vector<std::unique_ptr<std::ofstream>> outputs_;
};

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The statements that follow the last table in a script HSQLDB wrote: when
// one of them survives a cut, every table was declared before it.
bool DeclaresEveryTable(const HsqlScript& script) {
  for (const std::string& line : script.lines) {
    if (StartsWith(line, "SET TABLE ") || StartsWith(line, "CREATE USER ") ||
        StartsWith(line, "GRANT ") || StartsWith(line, "SET WRITE_DELAY") ||
        StartsWith(line, "SET SCHEMA ") || StartsWith(line, "INSERT INTO "))
      return true;
  }
  return false;
}

bool HasUserLine(const HsqlScript& script) {
  return std::any_of(script.lines.begin(), script.lines.end(),
                     [](const std::string& l) { return StartsWith(l, "CREATE USER "); });
}

bool IsIndexRoots(std::string_view line) {
  return StartsWith(line, "SET TABLE ") && line.find(" INDEX'") != std::string_view::npos;
}

// Writes the new script next to the old one and renames it into place.
bool WriteScript(const fs::path& db, const HsqlScript& script, RowHarvest* harvest) {
  const fs::path temp = db / "script.new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (std::size_t i = 0; i < script.firstInsert; ++i) {
      if (!IsIndexRoots(script.lines[i])) out << script.lines[i] << '\n';
    }
    if (!HasUserLine(script)) out << "CREATE USER SA PASSWORD \"\"\nGRANT DBA TO SA\n";
    for (std::size_t i = script.firstInsert; i < script.lines.size(); ++i)
      out << script.lines[i] << '\n';
    bool rowsWritten = true;
    for (std::size_t i = 0; harvest != nullptr && i < script.tables.size(); ++i)
      rowsWritten = rowsWritten && harvest->AppendRows(i, out);
    out.close();
    if (!out || !rowsWritten) {
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, db / "script", ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

bool WriteProperties(const fs::path& db) {
  const fs::path path = db / "properties";
  std::string text = MinimalHsqldbProperties(false);
  if (IsFile(path)) {
    const auto old = ReadSmallFile(path);
    if (old) text = WithModifiedFlag(*old, false);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// Row positions count in units of hsqldb.cache_file_scale bytes; the
// recovery reads files whose unit is one byte (the default, and what
// LibreOffice uses).
bool PositionsInBytes(const fs::path& properties) {
  const auto text = IsFile(properties) ? ReadSmallFile(properties) : std::nullopt;
  if (!text) return true;
  const std::string key = "hsqldb.cache_file_scale=";
  for (std::size_t pos = text->find(key); pos != std::string::npos;
       pos = text->find(key, pos + 1)) {
    if (pos > 0 && (*text)[pos - 1] != '\n') continue;
    const std::size_t end = text->find_first_of("\r\n", pos);
    if (text->substr(pos + key.size(), end - pos - key.size()) != "1") return false;
  }
  return true;
}

void Say(HsqlRowRecovery& result, LogSink& log, const std::string& text, Colour colour) {
  result.notes.push_back(text);
  log.Log(" " + text + "....\r\n", colour);
}

std::size_t CountInserts(const HsqlScript& script) {
  return script.lines.size() - script.firstInsert;
}

// The lines that tell what the recovery did and what is lost for good.
void SayOutcome(const HsqlScript& script, bool scriptWhole, const std::optional<Source>& source,
                const RowHarvest* harvest, HsqlRowRecovery& result, LogSink& log) {
  if (!scriptWhole) {
    Say(result, log,
        "database/script is cut; its first " + WithThousands(script.lines.size()) +
            " statements are kept" +
            (CountInserts(script) ? ", with " + WithThousands(CountInserts(script)) + " rows" : ""),
        kLogBlack);
  }
  for (std::size_t i = 0; harvest && i < script.tables.size(); ++i) {
    const HsqlTable& t = script.tables[i];
    if (!t.cached) continue;
    result.tables.push_back({UnquotedName(t.name), harvest->Count(i)});
    Say(result, log,
        WithThousands(harvest->Count(i)) + " rows of table \"" + UnquotedName(t.name) +
            "\" recovered from " + result.source,
        kLogBlack);
    if (!t.decodable)
      Say(result, log,
          "table \"" + UnquotedName(t.name) +
              "\" has a column type that cannot be read; its rows are lost",
          kLogRed);
  }
  if (source && !source->whole && CutLostRows(source->file))
    Say(result, log,
        source->name + " is cut after " + WithThousands(FileSize(source->file)) +
            " bytes; the rows stored after that are lost",
        kLogRed);
  if (result.ambiguous > 0)
    Say(result, log,
        WithThousands(result.ambiguous) +
            " rows could belong to more than one table and are left out",
        kLogRed);
  for (const auto& [text, rowCount] :
       harvest ? harvest->DanglingReferences() : std::vector<std::pair<std::string, std::size_t>>{})
    Say(result, log,
        WithThousands(rowCount) + " rows of " + text +
            "; they are kept (HSQLDB does not check a foreign key when it loads rows)",
        kLogBlack);
  if (result.tooLarge > 0)
    Say(result, log,
        WithThousands(result.tooLarge) + " rows larger than " + WithThousands(kMaxRow >> 20) +
            " MiB are left out",
        kLogRed);
  if (result.duplicates > 0)
    Say(result, log,
        WithThousands(result.duplicates) + " rows repeat a primary key and are left out", kLogRed);
}

// Replaces the database files by a script that declares `script`'s tables
// and carries the harvested rows. False (and said) when it cannot be written.
bool WriteRecoveredDatabase(const fs::path& db, const HsqlScript& script, RowHarvest* harvest,
                            HsqlRowRecovery& result, LogSink& log) {
  if (harvest != nullptr && !harvest->ok()) {
    Say(result, log,
        "the rows found could not be checked for repeated keys (no room on the disk next to the "
        "work folder); they are not in the file",
        kLogRed);
    return false;
  }
  if (!WriteScript(db, script, harvest) || !WriteProperties(db)) {
    Say(result, log, "database/script could not be written; the rows found are not in the file",
        kLogRed);
    return false;
  }
  result.rebuilt = true;
  std::error_code ec;
  fs::remove(db / "data", ec);
  fs::remove(db / "backup", ec);
  return true;
}

// How the tables told from their rows are named, for the log: "guessed
// names" when every name is plain, else which names the package gave.
std::string NamesSaid(const std::vector<HsqlInferredNames>& names, const HsqlScript& script) {
  std::string given;
  bool plainLeft = false;
  for (std::size_t i = 0; i < script.tables.size() && i < names.size(); ++i) {
    if (!script.tables[i].cached) continue;
    const HsqlInferredNames& n = names[i];
    if (n.table.empty()) {
      plainLeft = true;
      continue;
    }
    given += std::string(given.empty() ? "" : ", ") + "table \"" + n.table + "\"";
    if (!n.columns.empty()) given += " with its column \"" + n.columns[0] + "\"";
    plainLeft = plainLeft || n.columns.empty();
  }
  if (given.empty()) return ", with guessed names and column types (no keys or indexes)";
  return ", with guessed column types (no keys or indexes); the names of " + given +
         " are taken from the package's content.xml and forms" +
         (plainLeft ? ", the other names are plain" : "");
}

// Without any table declared, the tables are told from the rows themselves
// (engine/hsqldb_schema_inference.h) and rebuilt under the names the package
// gives them for certain (engine/hsqldb_table_names.h), else plain names.
void RecoverWithoutSchema(const fs::path& workFolder, const std::string& scriptState,
                          HsqlRowRecovery& result, LogSink& log) {
  const fs::path db = workFolder / "database";
  const fs::path cut = CutFolderOf(workFolder);
  const std::optional<Source> source = ChooseSource(db, cut);
  if (!source) return;
  FileWindow window(source->file);
  const HsqlInferredSchema inferred =
      InferHsqlSchema([&window](std::uint64_t pos, std::size_t n,
                                std::size_t& got) { return window.Get(pos, n, got); },
                      window.Size(), kMaxRow);
  const std::vector<HsqlInferredNames> names =
      NameInferredTables(ReadPackageNames(workFolder), inferred.tables);
  HsqlScript script = ParseHsqlScript(InferredSchemaScript(inferred, names), true);
  std::size_t rows = 0;
  std::unique_ptr<RowHarvest> harvest;
  if (!inferred.tables.empty() && script.tables.size() == inferred.tables.size()) {
    for (std::size_t i = 0; i < script.tables.size(); ++i) {
      HsqlTable& t = script.tables[i];
      t.indexCount = static_cast<int>(inferred.tables[i].indexCount);
      t.roots = inferred.tables[i].roots;
      t.rootsKnown = !t.roots.empty();
    }
    // Rows of a layout that could not be told might fit a table that could:
    // then only the index trees say which rows are whose.
    harvest = std::make_unique<RowHarvest>(script, window, cut, inferred.undecidedRows > 0);
    harvest->Run(result.ambiguous);
    harvest->CheckKeys();
    result.duplicates = harvest->duplicates;
    result.tooLarge = harvest->tooLarge;
    for (std::size_t i = 0; i < script.tables.size(); ++i) rows += harvest->Count(i);
  }
  if (rows == 0) {
    if (inferred.undecidedRows > 0)
      Say(result, log,
          "database/script " + scriptState + " and the tables of " + source->name +
              " cannot be told for certain from their rows; its rows are not recovered",
          kLogRed);
    return;
  }
  // Tables whose rows all went elsewhere are not declared.
  for (std::size_t i = 0; i < script.tables.size(); ++i) {
    if (harvest->Count(i) > 0) continue;
    script.tables[i].cached = false;  // not listed in the outcome
    const std::string create = "CREATE CACHED TABLE " + script.tables[i].name + "(";
    script.lines.erase(std::remove_if(script.lines.begin(), script.lines.end(),
                                      [&](const std::string& l) { return StartsWith(l, create); }),
                       script.lines.end());
  }
  script.firstInsert = script.lines.size();
  const std::size_t rebuiltTables = static_cast<std::size_t>(std::count_if(
      script.tables.begin(), script.tables.end(), [](const HsqlTable& t) { return t.cached; }));
  result.source = (source->whole ? "" : "a cut ") + source->name;
  if (!WriteRecoveredDatabase(db, script, harvest.get(), result, log)) return;
  Say(result, log,
      "database/script " + scriptState + "; " + WithThousands(rebuiltTables) +
          (rebuiltTables == 1 ? " table was" : " tables were") +
          std::string(" rebuilt from the rows of ") + result.source + NamesSaid(names, script),
      kLogBlack);
  SayOutcome(script, true, source, harvest.get(), result, log);
  if (inferred.undecidedRows > 0)
    Say(result, log,
        WithThousands(inferred.undecidedRows) +
            " rows whose table or column types cannot be told for certain are left out",
        kLogRed);
}

void Recover(const fs::path& workFolder, HsqlRowRecovery& result, LogSink& log) {
  const fs::path db = workFolder / "database";
  const fs::path cut = CutFolderOf(workFolder);
  const bool scriptWhole = IsFile(db / "script");
  const bool dataWhole = IsFile(db / "data");
  const bool backupWhole = IsFile(db / "backup");
  if (scriptWhole && (dataWhole || backupWhole)) return;  // HSQLDB reads them itself
  const bool sourcesCut = IsFile(cut / "data") || IsFile(cut / "backup");
  if (scriptWhole && !sourcesCut) return;            // nothing lost that could be read
  if (!PositionsInBytes(db / "properties")) return;  // row positions would be misread
  if (!scriptWhole && !IsFile(cut / "script")) {     // the schema is gone
    RecoverWithoutSchema(workFolder, "is lost", result, log);
    return;
  }

  const auto text = ReadSmallFile(scriptWhole ? db / "script" : cut / "script");
  if (!text) return;
  const HsqlScript script = ParseHsqlScript(*text, scriptWhole);
  if (!scriptWhole && script.tables.empty() && CountInserts(script) == 0) {
    RecoverWithoutSchema(workFolder, "is lost", result, log);  // cut before its first table
    return;
  }
  if (script.lines.empty()) return;
  const bool everyTable = scriptWhole || DeclaresEveryTable(script);
  const bool rowFiles = dataWhole || backupWhole || sourcesCut;
  if (!everyTable && rowFiles) {
    // Some tables are not declared: all of them are told from their rows.
    RecoverWithoutSchema(workFolder, "is cut before it declares every table", result, log);
    if (result.rebuilt) return;
  }
  const bool hasCached = std::any_of(script.tables.begin(), script.tables.end(),
                                     [](const HsqlTable& t) { return t.cached; });

  std::unique_ptr<RowHarvest> harvest;
  std::unique_ptr<FileWindow> window;
  std::optional<Source> source;
  if (hasCached && everyTable) source = ChooseSource(db, cut);
  if (source) {
    window = std::make_unique<FileWindow>(source->file);
    harvest = std::make_unique<RowHarvest>(script, *window, cut);
    harvest->Run(result.ambiguous);
    harvest->CheckKeys();
    result.duplicates = harvest->duplicates;
    result.tooLarge = harvest->tooLarge;
    result.source = (source->whole ? "" : "a cut ") + source->name;
  }
  std::size_t rows = 0;
  for (std::size_t i = 0; harvest && i < script.tables.size(); ++i) rows += harvest->Count(i);
  // Without a recovered row the files stay as they are: rows that could not
  // be read stay in the package rather than being dropped with their files.
  if (rows == 0 && (scriptWhole || rowFiles)) return;
  if (rows == 0 && CountInserts(script) == 0 && script.tables.empty()) return;

  if (!WriteRecoveredDatabase(db, script, harvest.get(), result, log)) return;
  SayOutcome(script, scriptWhole, source, harvest.get(), result, log);
}

}  // namespace

std::string WithThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

fs::path CutFolderOf(const fs::path& workFolder) {
  fs::path folder = workFolder;
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + ".cut");
}

fs::path DamagedPrefixTarget(const fs::path& workFolder, std::string_view entryName) {
  for (const char* name : {"data", "backup", "script", "log"}) {
    if (entryName == std::string("database\\") + name ||
        entryName == std::string("database/") + name)
      return CutFolderOf(workFolder) / name;
  }
  return {};
}

HsqlRowRecovery RecoverHsqldbRows(const fs::path& workFolder, LogSink& log) {
  HsqlRowRecovery result;
  try {
    Recover(workFolder, result, log);
  } catch (...) {
    // A failure here leaves the work folder as the extraction made it.
  }
  return result;
}

}  // namespace keelmend
