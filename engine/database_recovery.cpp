/*
 * Prepares an embedded HSQLDB database in a work folder so that LibreOffice reads the rows that
 * survived extraction. RecoverDatabase detects the engine and, for HSQLDB only, checks which of
 * script, data and backup are regular files. Depending on that, it sets the modified flag in
 * database/properties, or only records that the schema is lost. Flag edits go through SetModified,
 * which uses WithModifiedFlag on an existing file or MinimalHsqldbProperties when none exists, and
 * each step is logged and stored in the result's notes.
 */
#include "engine/database_recovery.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/file_replace.h"

namespace keelmend {
namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a symbolic link never counts as a file here; errors
// count as not a file.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The whole file is read as bytes; a stream error during the read gives nullopt rather than
  // partial text.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Blanks between key, separator and value in the properties format: space, tab and form feed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The value of the "modified" key, if the properties hold one.
std::optional<std::string> ModifiedValue(std::string_view properties) {
  std::optional<std::string> value;
  std::size_t pos = 0;
  while (pos < properties.size()) {
    auto end = properties.find('\n', pos);
    if (end == std::string_view::npos) end = properties.size();
    auto line = properties.substr(pos, end - pos);
    // Accepts CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (line.substr(i, 8) == "modified") {
      auto j = i + 8;
      while (j < line.size() && IsBlank(line[j])) ++j;
      if (j < line.size() && (line[j] == '=' || line[j] == ':')) {
        ++j;
        while (j < line.size() && IsBlank(line[j])) ++j;
        auto v = line.substr(j);
        while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
        value = std::string(v);  // the last one counts, as in java.util.Properties
      }
    }
    pos = end + 1;
  }
  return value;
}

struct Folder {
  fs::path script, data, backup, properties;
  explicit Folder(const fs::path& work)
      : script(work / "database" / "script"),
        data(work / "database" / "data"),
        backup(work / "database" / "backup"),
        properties(work / "database" / "properties") {}
};

// Each note is stored and logged with one leading space and a trailing "....\r\n".
void Note(DatabaseRecovery& result, LogSink& log, const std::string& text, Colour colour) {
  result.notes.push_back(text);
  log.Log(" " + text + "....\r\n", colour);
}

// Makes database/properties say modified=<modified>, writing a minimal file
// when there is none. Returns false when it cannot be written.
bool SetModified(const Folder& f, bool modified, DatabaseRecovery& result) {
  // An existing file that cannot be read is treated like a missing one and replaced with the
  // minimal text.
  auto text = IsFile(f.properties) ? ReadText(f.properties) : std::nullopt;
  const bool missing = !text.has_value();
  const std::string updated =
      missing ? MinimalHsqldbProperties(modified) : WithModifiedFlag(*text, modified);
  // No write happens when the flag already has the wanted value.
  if (!missing && updated == *text) return true;
  if (!platform::ReplaceFileContent(f.properties, updated, nullptr)) return false;
  // Set only when the file was missing, not when an existing file was edited.
  result.wroteProperties = missing;
  return true;
}

void RecoverHsqldb(const Folder& f, DatabaseRecovery& result, LogSink& log) {
  const bool script = IsFile(f.script);
  const bool data = IsFile(f.data);
  const bool backup = IsFile(f.backup);
  // Without the schema, nothing is changed. It is only reported when rows survive, and a folder
  // with no HSQLDB files at all passes silently.
  if (!script) {
    if (data || backup) {
      result.schemaLost = true;
      Note(result, log,
           "database/script is missing; the rows that survive in database/data and "
           "database/backup cannot be read without it",
           kLogRed);
    }
    return;
  }
  // With both data and backup present, or both missing, the function returns without changes.
  if (!data && backup) {
    if (!SetModified(f, true, result)) {
      result.status = Status::kWriteFailed;
      Note(result, log, "database/properties could not be written", kLogRed);
      return;
    }
    result.restoreFromBackup = true;
    Note(result, log,
         "database/data is missing; database/properties now says modified=yes so that "
         "HSQLDB restores the rows from database/backup",
         kLogBlack);
    return;
  }
  if (data && !backup) {
    const auto text = IsFile(f.properties) ? ReadText(f.properties) : std::nullopt;
    const auto flag = text ? ModifiedValue(*text) : std::nullopt;
    // Only an exact "no" is left alone; a missing file, a missing key or any other value is
    // rewritten to no.
    if (text && flag && *flag == "no") return;  // HSQLDB reads the data file as it is
    if (!SetModified(f, false, result)) {
      result.status = Status::kWriteFailed;
      Note(result, log, "database/properties could not be written", kLogRed);
      return;
    }
    result.keepDataFile = true;
    Note(result, log,
         "database/backup is missing; database/properties now says modified=no so that "
         "HSQLDB keeps the rows of database/data",
         kLogBlack);
  }
}

}  // namespace

std::string MinimalHsqldbProperties(bool modified) {
  // What HSQLDB 1.8 needs to open the files beside it: its version and the
  // modified flag. Everything else falls back to the engine's defaults.
  return std::string("version=1.8.0\nmodified=") + (modified ? "yes" : "no") + "\n";
}

// Every line whose key is "modified" is rewritten as "modified=<value>", keeping its leading
// blanks, its CR and its newline. For example "a=1\r\nmodified:yes\r\n" with false gives
// "a=1\r\nmodified=no\r\n".
std::string WithModifiedFlag(std::string_view properties, bool modified) {
  const std::string value = modified ? "yes" : "no";
  std::string out;
  bool found = false;
  std::size_t pos = 0;
  while (pos < properties.size()) {
    auto end = properties.find('\n', pos);
    const bool hasNewline = end != std::string_view::npos;
    if (!hasNewline) end = properties.size();
    std::string_view line = properties.substr(pos, end - pos);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    if (ModifiedValue(line).has_value()) {
      const auto key = line.find("modified");
      out.append(line.substr(0, key));
      out += "modified=" + value;
      found = true;
    } else {
      out.append(line);
    }
    if (cr) out += '\r';
    if (hasNewline) out += '\n';
    pos = end + 1;
  }
  // When no line held the key, it is appended on a line of its own, adding a newline first if the
  // text lacked a final one.
  if (!found) {
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += "modified=" + value + "\n";
  }
  return out;
}

DatabaseRecovery RecoverDatabase(const fs::path& workFolder, LogSink& log) {
  DatabaseRecovery result;
  try {
    // The engine is stored before any recovery step, so it is reported even when a later step
    // throws.
    result.engine = DetectEmbeddedEngine(workFolder);
    if (result.engine == EmbeddedEngine::kHsqldb) RecoverHsqldb(Folder(workFolder), result, log);
  } catch (...) {
    // An exception from detection or from a step leaves whatever the result already recorded and
    // marks the status.
    result.status = Status::kSystemRefused;
  }
  return result;
}

}  // namespace keelmend
