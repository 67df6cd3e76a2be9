/*
 * Brings a database package's META-INF/manifest.xml into line with the files in its work folder.
 * ExpectedListings walks the folder into sorted listings with media types, with the root "/"
 * first. EnsureManifest reads the old manifest through ManifestCollector. If that manifest is
 * missing, unreadable, cut short or of an unusable shape, EmitManifest writes a new one from the
 * listings. Otherwise PatchManifest edits the text, cutting entries of files that are gone and
 * inserting entries for unlisted files, and leaves the rest byte for byte. Writes go through
 * platform::ReplaceFile, and exceptions become kSystemRefused.
 */
#include "engine/odf_manifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>

#include "platform/file_replace.h"

namespace keelmend {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDatabaseMediaType = "application/vnd.oasis.opendocument.base";
constexpr const char* kConfigurationMediaType = "application/vnd.sun.xml.ui.configuration";
constexpr const char* kManifestNamespace = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
// This version goes only into regenerated manifests; a patched manifest keeps its own version on
// the added root entry.
constexpr const char* kManifestVersion = "1.3";

// ---- reading a manifest ---------------------------------------------------

// Collects the root's prefix, version and spans and its file-entry children.
class ManifestCollector : public XmlHandler {
 public:
  void StartElement(std::string_view name, const std::vector<XmlAttribute>& attributes,
                    std::size_t begin, std::size_t end) override {
    // Depth 1 is the root and depth 2 its direct children. Only file-entry children are recorded,
    // and anything nested deeper is ignored.
    ++depth_;
    if (depth_ == 1) {
      rootIsManifest_ = XmlLocalName(name) == "manifest";
      result_.prefix = std::string(XmlPrefix(name));
      // This is the offset just after the root's start tag, where a missing root entry is inserted
      // later.
      result_.rootStartEnd = end;
      for (const auto& a : attributes) {
        // Only a version attribute with the root's own prefix is taken, such as manifest:version
        // on manifest:manifest.
        if (XmlLocalName(a.name) == "version" && XmlPrefix(a.name) == result_.prefix) {
          version_ = a.value;
        }
      }
    } else if (depth_ == 2 && XmlLocalName(name) == "file-entry") {
      ManifestElement element;
      element.begin = begin;
      // An entry without full-path keeps an empty path, which Gone never drops.
      if (const auto* path = FindXmlAttribute(attributes, "full-path")) element.fullPath = *path;
      result_.entries.push_back(std::move(element));
      // The flag lets only the end of a recorded file-entry set that entry's end offset.
      pendingChild_ = true;
    }
  }

  void EndElement(std::string_view, std::size_t begin, std::size_t end) override {
    // This is the start of the root's end tag, where new entries are inserted.
    if (depth_ == 1) result_.rootEndBegin = begin;
    if (depth_ == 2 && pendingChild_) {
      result_.entries.back().end = end;
      pendingChild_ = false;
    }
    --depth_;
  }

  ParsedManifest Finish(XmlEnding ending) {
    // A well-formed document whose root is not a manifest counts as malformed. Any fault returns
    // an empty result that carries only the fault.
    if (ending == XmlEnding::kComplete && !rootIsManifest_) ending = XmlEnding::kMalformed;
    if (ending == XmlEnding::kComplete) return result_;
    ParsedManifest failed;
    failed.fault =
        ending == XmlEnding::kCutShort ? ManifestFault::kCutShort : ManifestFault::kMalformed;
    return failed;
  }

  // This stays public so the caller can read the version after Finish.
  std::string version_;

 private:
  int depth_ = 0;
  bool rootIsManifest_ = false;
  bool pendingChild_ = false;
  ParsedManifest result_;
};

// ---- the folder -----------------------------------------------------------

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(limit);
  // At most limit bytes are read, so a longer file is cut. Reaching the end early sets failbit but
  // not badbit, so a short file is still returned, shrunk to gcount.
  in.read(text.data(), static_cast<std::streamsize>(limit));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string ReadAll(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // ok is false when the file cannot be opened or a read error occurs.
  ok = static_cast<bool>(in);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = ok && !in.bad();
  return text;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  // symlink_status makes a symlink count as neither a regular file nor a directory, and an error
  // gives false.
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// The local name of the first element inside office:body.
class BodyKind : public XmlHandler {
 public:
  void StartElement(std::string_view name, const std::vector<XmlAttribute>&, std::size_t,
                    std::size_t) override {
    // The check runs before body is marked, so the body element itself is never taken. Any element
    // whose local name is body counts, whatever its prefix.
    if (first.empty() && inBody_) first = std::string(XmlLocalName(name));
    if (XmlLocalName(name) == "body") inBody_ = true;
  }
  std::string first;

 private:
  bool inBody_ = false;
};

constexpr std::size_t kBodyKindLimit = 4u << 20;  // the body starts within this

// A sub-document's own type: its mimetype file when it has one, else what its
// content.xml's body holds, else what LibreOffice uses for forms and reports.
std::string SubDocumentType(const std::string& relative, const fs::path& folder) {
  if (auto own = ReadSmallFile(folder / "mimetype", 200)) {
    // Whitespace, including a trailing newline, makes the mimetype unusable, and the type then
    // comes from the content instead.
    const bool printable = std::all_of(own->begin(), own->end(), [](unsigned char c) {
      return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '&';
    });
    if (printable && !own->empty()) return *own;
  }
  // What the body holds: a text (forms, and reports made without the
  // report builder) or a report-builder report.
  if (auto content = ReadSmallFile(folder / "content.xml", kBodyKindLimit)) {
    BodyKind kind;
    ReadXml(*content, kind);
    if (kind.first == "text") return "application/vnd.oasis.opendocument.text";
    if (kind.first == "report") return "application/vnd.sun.xml.report";
  }
  // The fallback goes by the top folder: forms/Form1 gives forms.
  const auto top = relative.substr(0, relative.find('/'));
  if (top == "forms") return "application/vnd.oasis.opendocument.text";
  if (top == "reports") return "application/vnd.sun.xml.report";
  // An empty type still gets listed, with an empty media-type.
  return "";
}

bool NeverListed(const std::string& relative) {
  return relative == "mimetype" || relative == "META-INF" || relative.rfind("META-INF/", 0) == 0;
}

std::string EntryLine(std::string_view prefix, const ManifestListing& listing,
                      std::string_view version) {
  // Entries follow the manifest's own prefix. Prefix manifest with content.xml gives
  // <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/> when
  // the type is text/xml.
  const std::string p = prefix.empty() ? std::string() : std::string(prefix) + ":";
  std::string line =
      " <" + p + "file-entry " + p + "full-path=\"" + XmlEscape(listing.fullPath) + "\"";
  if (!version.empty()) line += " " + p + "version=\"" + XmlEscape(version) + "\"";
  line += " " + p + "media-type=\"" + XmlEscape(listing.mediaType) + "\"/>\n";
  return line;
}

ManifestListing RootListing() { return {"/", kDatabaseMediaType}; }

// Removes the element together with its own line when it stands alone there.
void WidenToLine(std::string_view text, std::size_t& begin, std::size_t& end) {
  auto lineStart = begin;
  while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
  // The span widens only when blanks alone precede the element on its line and blanks, an optional
  // \r and a \n follow it. Otherwise nothing changes, so other elements on the same line are kept.
  if (lineStart != 0 && text[lineStart - 1] != '\n') return;
  auto lineEnd = end;
  while (lineEnd < text.size() && (text[lineEnd] == ' ' || text[lineEnd] == '\t')) ++lineEnd;
  if (lineEnd < text.size() && text[lineEnd] == '\r') ++lineEnd;
  if (lineEnd < text.size() && text[lineEnd] == '\n') {
    begin = lineStart;
    end = lineEnd + 1;
  }
}

// Where new lines go: at the start of the line that holds the given position
// when only blanks precede it there; otherwise right at it, after a newline.
std::string InsertLinesAt(std::string text, std::size_t at, const std::string& lines) {
  auto lineStart = at;
  while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
  // An end tag at the start of its line gets the new lines before it. In
  // "...\"/></manifest:manifest>" a newline is added first.
  if (lineStart == 0 || text[lineStart - 1] == '\n') {
    text.insert(lineStart, lines);
  } else {
    text.insert(at, "\n" + lines);
  }
  return text;
}

struct Patch {
  std::string text;
  std::vector<std::string> dropped;
  std::vector<std::string> added;
};

// A path that leads out of the package ("..", absolute) names nothing in it.
bool LeavesPackage(const std::string& fullPath) {
  // fullPath must not be empty; Gone checks that before calling.
  if (fullPath.front() == '/') return true;
  for (const auto& part : fs::path(fullPath)) {
    if (part == "..") return true;
  }
  return false;
}

bool Gone(const fs::path& folder, const std::string& fullPath) {
  // Entries for "", "/" and "mimetype" are never dropped.
  if (fullPath.empty() || fullPath == "/" || fullPath == "mimetype") return false;
  if (LeavesPackage(fullPath)) return true;
  // For a folder entry such as forms/Form1/, parent_path gives forms/Form1, which must still be a
  // directory.
  if (fullPath.back() == '/') return !IsDirectory(folder / fs::path(fullPath).parent_path());
  return !IsRegularFile(folder / fs::path(fullPath));
}

Patch PatchManifest(const fs::path& folder, std::string_view text, const ParsedManifest& parsed,
                    const std::string& version, const ManifestListings& expected) {
  Patch patch;
  std::set<std::string> listed;
  // Rebuild the text from the kept spans.
  std::size_t copied = 0;
  std::string out;
  // Entries arrive in document order, so their spans increase and copying the text between them
  // rebuilds the rest unchanged.
  for (const auto& element : parsed.entries) {
    // Every path, kept or dropped, counts as listed, so a path listed twice is never added again.
    listed.insert(element.fullPath);
    if (!Gone(folder, element.fullPath)) continue;
    auto begin = element.begin;
    auto end = element.end;
    WidenToLine(text, begin, end);
    out.append(text.substr(copied, begin - copied));
    copied = end;
    patch.dropped.push_back(element.fullPath);
  }
  out.append(text.substr(copied));
  // Every removed span lies inside the root, before its end tag, so shifting by the removed length
  // maps the tag into out. For example, dropping 40 bytes moves a tag at 900 to 860.
  const std::size_t removedBeforeEnd = text.size() - out.size();
  auto rootEnd = parsed.rootEndBegin - removedBeforeEnd;

  std::string tail;
  for (const auto& listing : expected) {
    // Missing paths are added in the sorted order of expected, without a version.
    if (listing.fullPath == "/" || listed.count(listing.fullPath) != 0) continue;
    tail += EntryLine(parsed.prefix, listing, "");
    patch.added.push_back(listing.fullPath);
  }
  if (!tail.empty()) out = InsertLinesAt(std::move(out), rootEnd, tail);
  // Dropped spans and the tail lie after rootStartEnd, so that offset is still valid. The root
  // entry goes after the start tag's line break and is reported first.
  if (listed.count("/") == 0) {
    auto at = parsed.rootStartEnd;
    if (at < out.size() && out[at] == '\r') ++at;
    if (at < out.size() && out[at] == '\n') ++at;
    const std::string line = EntryLine(parsed.prefix, RootListing(), version);
    out.insert(at, at > 0 && out[at - 1] == '\n' ? line : "\n" + line);
    patch.added.insert(patch.added.begin(), "/");
  }
  patch.text = std::move(out);
  return patch;
}

using PutText = std::function<bool(std::string_view)>;

// Writes what `emit` hands over as the new manifest, through a buffer of
// 64 KiB; the old file stays until the new one is complete.
bool WriteManifest(const fs::path& path, const std::function<bool(const PutText&)>& emit) {
  std::error_code ec;
  // This creates META-INF when it is missing, and an error here is ignored.
  fs::create_directories(path.parent_path(), ec);
  // A directory named manifest.xml is left in place and the write fails.
  if (IsDirectory(path)) return false;
  constexpr std::size_t kBufferSize = 64 << 10;
  const auto result = platform::ReplaceFile(path, [&emit](platform::OutputFile& file) {
    std::string buffer;
    buffer.reserve(kBufferSize);
    const auto flush = [&file, &buffer] {
      const bool ok = file.Write(buffer.data(), buffer.size(), nullptr);
      buffer.clear();
      return ok;
    };
    const PutText put = [&buffer, &flush](std::string_view piece) {
      // A piece that does not fit flushes the buffer first. With 60 KiB buffered, a 10 KiB piece
      // flushes the 60 KiB and then waits in the buffer. A piece over 64 KiB is written on its own
      // at once.
      if (buffer.size() + piece.size() > kBufferSize && !flush()) return false;
      if (piece.size() > kBufferSize) {
        buffer.assign(piece);
        return flush();
      }
      buffer.append(piece);
      return true;
    };
    // The last flush writes the remainder. A false from emit or any write makes the whole
    // replacement report failure.
    return emit(put) && flush();
  });
  return result.Ok();
}

const char* FaultText(ManifestFault fault) {
  switch (fault) {
    case ManifestFault::kMissing: return "missing";
    case ManifestFault::kCutShort: return "cut short";
    case ManifestFault::kMalformed: return "unreadable";
    case ManifestFault::kNone: break;
  }
  return "incomplete";
}

// One line per changed listing while there are few; a database of
// thousands of entries gets one line with the count instead of thousands.
void LogListingChanges(LogSink& log, const std::vector<std::string>& names, const char* one,
                       const char* oneTail, const char* many, const char* manyTail) {
  constexpr std::size_t kLinesEach = 8;
  // Up to 8 paths get a line each. With 9 or more, one line gives the count and the first path,
  // for example "dropped the entries of 1200 files that are gone (forms/x, ...)".
  if (names.size() <= kLinesEach) {
    for (const auto& name : names)
      log.Log(std::string(" manifest.xml: ") + one + name + oneTail + "....\r\n", kLogBlack);
    return;
  }
  log.Log(std::string(" manifest.xml: ") + many + std::to_string(names.size()) + manyTail + " (" +
              names.front() + ", ...)....\r\n",
          kLogBlack);
}

ManifestRepair EnsureManifestUnguarded(const fs::path& workFolder, LogSink& log) {
  ManifestRepair repair;
  if (!IsDirectory(workFolder)) {
    repair.status = Status::kFolderMissing;
    return repair;
  }
  // Both the rebuilt and the patched manifest need the listings, so they are taken before the old
  // file is read.
  const auto expected = ExpectedListings(workFolder);
  const fs::path path = workFolder / "META-INF" / "manifest.xml";

  std::string text;
  ParsedManifest parsed;
  std::string version;
  if (!IsRegularFile(path)) {
    parsed.fault = ManifestFault::kMissing;
  } else {
    bool ok = false;
    text = ReadAll(path, ok);
    if (!ok) {
      parsed.fault = ManifestFault::kMalformed;
    } else {
      ManifestCollector collector;
      parsed = collector.Finish(ReadXml(text, collector));
      version = collector.version_;
      // A manifest without a prefix or without a body cannot take new lines
      // in the same form; it is rebuilt.
      if (parsed.fault == ManifestFault::kNone &&
          (parsed.prefix.empty() || parsed.rootEndBegin <= parsed.rootStartEnd)) {
        parsed.fault = ManifestFault::kMalformed;
      }
    }
  }
  repair.fault = parsed.fault;

  bool written = false;
  if (parsed.fault != ManifestFault::kNone) {
    repair.regenerated = true;
    written = WriteManifest(
        path, [&expected](const PutText& put) { return EmitManifest(expected, put); });
  } else {
    auto patch = PatchManifest(workFolder, text, parsed, version, expected);
    repair.dropped = std::move(patch.dropped);
    repair.added = std::move(patch.added);
    // Matching text means nothing was dropped or added. Then nothing is written and changed stays
    // false.
    if (patch.text == text) return repair;
    written = WriteManifest(path, [&patch](const PutText& put) { return put(patch.text); });
  }

  // After a failed write, repair keeps its dropped and added lists, but they are not logged.
  if (!written) {
    repair.status = Status::kWriteFailed;
    log.Log(" manifest.xml could not be written....\r\n", kLogRed);
    return repair;
  }
  repair.changed = true;
  if (repair.regenerated) {
    log.Log(std::string(" manifest.xml regenerated, the old one was ") + FaultText(repair.fault) +
                "....\r\n",
            kLogBlack);
  }
  LogListingChanges(log, repair.dropped, "dropped the entry of ", ", which is gone",
                    "dropped the entries of ", " files that are gone");
  LogListingChanges(log, repair.added, "added the missing entry of ", "",
                    "added the missing entries of ", " files");
  return repair;
}

}  // namespace

std::string MediaTypeFor(std::string_view fullPath) {
  const auto slash = fullPath.rfind('/');
  const auto name = slash == std::string_view::npos ? fullPath : fullPath.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot, as in .xml, or no dot at all gives no type, and so does any extension not in
  // the table. Pictures/A.PNG gives image/png.
  if (dot == std::string_view::npos || dot == 0) return "";
  const std::string ext = Lower(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"xml", "text/xml"},    {"rdf", "application/rdf+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"bmp", "image/bmp"},   {"svg", "image/svg+xml"},       {"emf", "image/x-emf"},
      {"wmf", "image/x-wmf"}, {"tif", "image/tiff"},          {"tiff", "image/tiff"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  return "";
}

ManifestListings ExpectedListings(const fs::path& workFolder) {
  ManifestListings listings;
  std::error_code ec;
  fs::recursive_directory_iterator it(workFolder, fs::directory_options::skip_permission_denied,
                                      ec);
  // Folders that cannot be read are skipped, and the walk stops at the first error, keeping what
  // it found so far.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path full = it->path();
    const std::string relative = full.lexically_relative(workFolder).generic_string();
    if (NeverListed(relative)) {
      // META-INF is not descended into.
      if (relative == "META-INF") it.disable_recursion_pending();
      continue;
    }
    if (IsRegularFile(full)) {
      listings.push_back({relative, MediaTypeFor(relative)});
    } else if (relative == "Configurations2" && IsDirectory(full)) {
      listings.push_back({"Configurations2/", kConfigurationMediaType});
    } else if (IsDirectory(full) && IsRegularFile(full / "content.xml")) {
      listings.push_back({relative + "/", SubDocumentType(relative, full)});
    }
  }
  std::sort(
      listings.begin(), listings.end(),
      [](const ManifestListing& a, const ManifestListing& b) { return a.fullPath < b.fullPath; });
  // Sorting is by path bytes, and the root is added after sorting so it stays first.
  listings.push_front(RootListing());
  return listings;
}

bool EmitManifest(const ManifestListings& listings,
                  const std::function<bool(std::string_view)>& put) {
  const std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                           "<manifest:manifest xmlns:manifest=\"" + kManifestNamespace +
                           "\" manifest:version=\"" + kManifestVersion + "\">\n";
  if (!put(head)) return false;
  for (const auto& listing : listings) {
    // The prefix is always manifest, and only the root entry carries the version. The first failed
    // put stops the output and returns false.
    if (!put(EntryLine("manifest", listing, listing.fullPath == "/" ? kManifestVersion : "")))
      return false;
  }
  return put("</manifest:manifest>\n");
}

std::string BuildManifest(const ManifestListings& listings) {
  std::string text;
  // This put never fails, so EmitManifest's result is not checked.
  EmitManifest(listings, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

ParsedManifest ParseManifest(std::string_view xml) {
  ManifestCollector collector;
  return collector.Finish(ReadXml(xml, collector));
}

ManifestRepair EnsureManifest(const fs::path& workFolder, LogSink& log) {
  try {
    return EnsureManifestUnguarded(workFolder, log);
  } catch (...) {
    ManifestRepair failed;
    failed.status = Status::kSystemRefused;
    return failed;
  }
}

}  // namespace keelmend
