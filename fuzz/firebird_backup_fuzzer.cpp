// Fuzz target: the Firebird backup reader. The input is the front part of a
// backup. Checks: the closing point never lies past the input, and whenever
// the reader closes the input, the closed backup reads to its end with the
// same tables and rows, each table whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/firebird_backup.h"
#include "fuzz/fuzz_support.h"

using namespace keelmend;

namespace {

BackupPrefix Scan(std::string_view bytes) {
  const BackupReadFunction read = [bytes](std::uint64_t offset, void* buffer, std::size_t size) {
    if (offset >= bytes.size()) return std::int64_t{0};
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  };
  return ScanBackupPrefix(read, bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const BackupPrefix p = Scan(input);
  fuzz::Check(p.keepBytes <= size, "closing point past the input");
  if (!p.closable) return 0;
  fuzz::Check(p.readable, "closable without a readable header");
  const std::string closed = std::string(input.substr(0, p.keepBytes)) + BackupClosingRecords(p);
  const BackupPrefix again = Scan(closed);
  fuzz::Check(again.complete, "the closed backup does not read to its end");
  fuzz::Check(again.tables == p.tables, "the closed backup lists other tables");
  fuzz::Check(again.reached.size() == p.reached.size(), "the closed backup reaches other tables");
  for (std::size_t i = 0; i < p.reached.size() && i < again.reached.size(); ++i) {
    fuzz::Check(again.reached[i].name == p.reached[i].name, "a table changed its name");
    fuzz::Check(again.reached[i].rows == p.reached[i].rows, "a table changed its rows");
    fuzz::Check(again.reached[i].allRows, "a table of the closed backup is not whole");
  }
  return 0;
}
