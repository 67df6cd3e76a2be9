/*
 * Decides which engine a salvaged Base package embeds. It first looks for HSQLDB's database files,
 * then Firebird's backup file, counting a file that is either in the folder or named in the
 * salvaged list. Failing both, it searches the first 64 KiB of content.xml for an engine URL. The
 * helpers keep no state, and the order of the checks sets which evidence wins.
 */
#include "engine/embedded_engine.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

namespace keelmend {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHsqldbFiles[] = {"script", "data", "backup", "properties"};
constexpr std::string_view kFirebirdFile = "firebird.fbk";
// The descriptor names the engine near its start; a few KiB are plenty.
constexpr std::size_t kDescriptorHeadBytes = 64 * 1024;

// True when database/<name> is a file in the folder or among the salvaged names.
bool DatabaseFileFound(const fs::path& workFolder, const std::vector<std::string>& salvagedNames,
                       std::string_view name) {
  std::error_code ec;
  // symlink_status keeps a link with a database file's name from counting, and the error_code
  // overload returns false instead of throwing when the path is absent.
  if (fs::is_regular_file(fs::symlink_status(workFolder / "database" / name, ec))) return true;
  // Salvaged names use backslash separators, for example "database\\script".
  const std::string salvaged = "database\\" + std::string(name);
  return std::find(salvagedNames.begin(), salvagedNames.end(), salvaged) != salvagedNames.end();
}

std::string DescriptorHead(const fs::path& workFolder) {
  std::ifstream in(workFolder / "content.xml", std::ios::binary);
  if (!in) return {};
  std::string text(kDescriptorHeadBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Shrinks to gcount, so a file shorter than 64 KiB yields only its real bytes.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

EmbeddedEngine DetectEmbeddedEngine(const fs::path& workFolder,
                                    const std::vector<std::string>& salvagedNames) {
  // HSQLDB is checked before Firebird, so a package holding files of both engines counts as
  // HSQLDB.
  for (std::string_view name : kHsqldbFiles) {
    if (DatabaseFileFound(workFolder, salvagedNames, name)) return EmbeddedEngine::kHsqldb;
  }
  if (DatabaseFileFound(workFolder, salvagedNames, kFirebirdFile)) return EmbeddedEngine::kFirebird;
  // An empty head, from a missing content.xml, matches neither URL and yields kNone.
  const std::string head = DescriptorHead(workFolder);
  if (head.find("sdbc:embedded:hsqldb") != std::string::npos) return EmbeddedEngine::kHsqldb;
  if (head.find("sdbc:embedded:firebird") != std::string::npos) return EmbeddedEngine::kFirebird;
  return EmbeddedEngine::kNone;
}

}  // namespace keelmend
