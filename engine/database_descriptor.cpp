/*
 * Rebuilds a database content.xml from a possibly cut or damaged one and the forms and reports
 * folders of a work folder. ReadDescriptorParts streams the old text through PartsCollector, which
 * keeps the exact text of each complete data-source, query and table-setting element and the name
 * and href of each form or report component. FindSubDocuments lists the sub-document folders and
 * names each one from those components, from its meta.xml title or from a counter. BuildDescriptor
 * joins the template's root attributes, the kept elements and the sub-documents into one text.
 * WriteDatabaseDescriptor writes that text only if it parses to the end; otherwise it tries
 * sub-documents alone, then the plain template.
 */
#include "engine/database_descriptor.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/file_io.h"
#include "platform/folder_removal.h"
#include "platform/file_replace.h"

namespace keelmend {
namespace fs = std::filesystem;

namespace {

// The OASIS database namespace. When xmlns:db has this value, SynthesizedDataSource nests the
// connection resource in db:connection-data.
constexpr std::string_view kOasisDatabaseNamespace =
    "urn:oasis:names:tc:opendocument:xmlns:database:1.0";
constexpr std::size_t kMetaLimit = 1u << 20;          // meta.xml read at most
constexpr std::size_t kShortContentLimit = 1u << 20;  // a short content.xml is below 999 bytes

// Collects the parts while the reader walks the text.
class PartsCollector : public XmlHandler {
 public:
  // Holds a view of the whole text so that a finished element can be cut out of it by offsets.
  // `parts` must outlive the collector.
  PartsCollector(std::string_view text, DescriptorParts& parts) : text_(text), parts_(parts) {}

  void StartElement(std::string_view name, const std::vector<XmlAttribute>& attributes,
                    std::size_t begin, std::size_t) override {
    // Matching uses local names, so a damaged descriptor with other prefixes is still recognised.
    const std::string_view local = XmlLocalName(name);
    // The first start tag seen is the root. Its attributes are kept so that its namespace
    // declarations can be reused.
    if (stack_.empty()) {
      parts_.rootRead = true;
      parts_.rootAttributes = attributes;
    }
    const std::string_view parent = stack_.empty() ? std::string_view{} : stack_.back().local;
    Kept kept = Kept::kNone;
    // The kind of element to keep is fixed when it opens, but its text is only stored in
    // EndElement. An element whose end is never reached is therefore dropped.
    if (local == "data-source" && parent == "database") kept = Kept::kDataSource;
    // Any direct child of db:queries counts, as long as a database element encloses it, whatever
    // its own name.
    if (parent == "queries" && Inside("database")) kept = Kept::kQuery;
    if (parent == "table-representations" && Inside("database")) kept = Kept::kTable;
    // Components count at any depth under forms or reports. The nearest enclosing one of the two
    // decides the list, so a reports folder nested in forms still yields a report.
    if (local == "component" && (Inside("forms") || Inside("reports"))) {
      DescriptorComponent c;
      if (const auto* v = FindXmlAttribute(attributes, "name")) c.name = *v;
      if (const auto* v = FindXmlAttribute(attributes, "href")) c.href = *v;
      (InnermostIsForms() ? parts_.forms : parts_.reports).push_back(std::move(c));
    }
    stack_.push_back({std::string(local), begin, kept});
  }

  // Called when a tag closes; `end` is taken to lie just past the end tag.
  void EndElement(std::string_view, std::size_t, std::size_t end) override {
    if (stack_.empty()) return;
    const Open open = stack_.back();
    stack_.pop_back();
    // The exact source text from the start tag's offset to the end of the element, prefixes and
    // entities as written. For example, begin 100 and end 160 copy 60 bytes.
    const std::string element(text_.substr(open.begin, end - open.begin));
    switch (open.kept) {
      case Kept::kDataSource: parts_.dataSource = element; break;
      case Kept::kQuery: parts_.queries.push_back(element); break;
      case Kept::kTable: parts_.tableSettings.push_back(element); break;
      case Kept::kNone: break;
    }
  }

 private:
  enum class Kept { kNone, kDataSource, kQuery, kTable };
  struct Open {
    std::string local;
    std::size_t begin = 0;
    Kept kept = Kept::kNone;
  };

  // True when any open element, not just the parent, has this local name.
  bool Inside(std::string_view local) const {
    return std::any_of(stack_.begin(), stack_.end(),
                       [&](const Open& o) { return o.local == local; });
  }
  // Walks from the innermost open element outwards and stops at the first forms or reports.
  bool InnermostIsForms() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->local == "forms") return true;
      if (it->local == "reports") return false;
    }
    return false;
  }

  std::string_view text_;
  DescriptorParts& parts_;
  std::vector<Open> stack_;
};

// Gathers the text of dc:title.
class TitleCollector : public XmlHandler {
 public:
  // Any start tag resets inTitle_. Text is gathered only between the title's start tag and the
  // next tag, and only for the first title.
  void StartElement(std::string_view name, const std::vector<XmlAttribute>&, std::size_t,
                    std::size_t) override {
    inTitle_ = XmlLocalName(name) == "title" && !done_;
  }
  void EndElement(std::string_view name, std::size_t, std::size_t) override {
    // done_ is set only when the title's end tag is seen, so a title cut off by the end of the
    // input yields "".
    if (inTitle_ && XmlLocalName(name) == "title") done_ = true;
    inTitle_ = false;
  }
  // Text may arrive in several pieces; they are joined.
  void Text(std::string_view text) override {
    if (inTitle_) title_ += text;
  }
  std::string Title() const { return done_ ? title_ : std::string(); }

 private:
  bool inTitle_ = false;
  bool done_ = false;
  std::string title_;
};

// Strips spaces, tabs, CR and LF at both ends: " a b \n" gives "a b"; text made only of blanks
// gives "".
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Sub-document folders of one kind ("forms" or "reports") holding a content.xml.
std::vector<std::string> SubDocumentFolders(const fs::path& folder, const std::string& kind) {
  std::vector<std::string> names;
  if (platform::KindOfPath(folder / kind) != platform::PathKind::kFolder) return names;
  std::error_code ec;
  for (fs::directory_iterator it(folder / kind, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (platform::KindOfPath(it->path()) != platform::PathKind::kFolder) continue;
    if (platform::KindOfPath(it->path() / "content.xml") != platform::PathKind::kFile) continue;
    names.push_back(it->path().filename().string());
  }
  // Sorted because directory order is unspecified; the names then fix both the order and the
  // counter numbers.
  std::sort(names.begin(), names.end());
  return names;
}

// A name LibreOffice takes for a component: no "/" (it separates folders of
// forms), not empty.
std::string UsableName(std::string name) {
  // For example "Sales/East" becomes "Sales-East"; a name that is only blanks becomes "" and falls
  // through to the next naming source.
  std::replace(name.begin(), name.end(), '/', '-');
  return Trimmed(name);
}

// Adds " (2)", " (3)", ... until the name is free. With "Form" and "Form (2)" already taken, it
// returns "Form (3)" and records it in `taken`.
std::string UniqueName(const std::string& wanted, std::set<std::string>& taken) {
  std::string name = wanted;
  for (int k = 2; taken.count(name) != 0; ++k) name = wanted + " (" + std::to_string(k) + ")";
  taken.insert(name);
  return name;
}

// `taken` is per kind, so a form and a report may share a name.
void AddKind(const fs::path& folder, bool isReport, const std::vector<DescriptorComponent>& known,
             std::vector<SubDocument>& out) {
  const std::string kind = isReport ? "reports" : "forms";
  std::set<std::string> taken;
  int numbered = 0;
  for (const auto& sub : SubDocumentFolders(folder, kind)) {
    SubDocument doc;
    doc.isReport = isReport;
    doc.href = kind + "/" + sub;
    std::string name;
    // A component matches with or without a trailing "/". When several match, the last one in the
    // old descriptor wins.
    for (const auto& c : known) {
      if (c.href == doc.href || c.href == doc.href + "/") name = UsableName(c.name);
    }
    if (name.empty()) {
      // Only the first kMetaLimit bytes of meta.xml are read; a missing or unreadable meta.xml
      // gives "".
      name =
          UsableName(ReadMetaTitle(ReadFilePrefix(folder / kind / sub / "meta.xml", kMetaLimit)));
    }
    // The counter advances only for folders left without a name, so the first unnamed folder is
    // "Form 1" even if it sorts third.
    if (name.empty()) name = (isReport ? "Report " : "Form ") + std::to_string(++numbered);
    doc.name = UniqueName(name, taken);
    out.push_back(std::move(doc));
  }
}

// Exact qualified-name match, returning "" when absent; prefix "db" is assumed by the caller.
std::string_view AttributeValue(const std::vector<XmlAttribute>& attributes,
                                std::string_view name) {
  for (const auto& a : attributes) {
    if (a.name == name) return a.value;
  }
  return {};
}

// The root's attributes: the template's, with the namespace declarations and
// the version of the damaged descriptor taking precedence (its carried-over
// elements use its prefixes).
std::vector<XmlAttribute> RootAttributes(EmbeddedEngine engine, const DescriptorParts& parts) {
  std::vector<XmlAttribute> attributes;
  // Copies the attributes of the first start tag only, which is the template's root.
  class RootReader : public XmlHandler {
   public:
    explicit RootReader(std::vector<XmlAttribute>& out) : out_(out) {}
    void StartElement(std::string_view, const std::vector<XmlAttribute>& a, std::size_t,
                      std::size_t) override {
      if (!seen_) out_ = a;
      seen_ = true;
    }

   private:
    std::vector<XmlAttribute>& out_;
    bool seen_ = false;
  } reader(attributes);
  ReadXml(DescriptorTemplateText(engine), reader);
  // If the damaged root was never read, the template's attributes are used unchanged.
  if (!parts.rootRead) return attributes;
  for (const auto& own : parts.rootAttributes) {
    // Only namespace declarations and office:version are taken from the damaged root; its other
    // attributes are ignored.
    const bool declaration = own.name.rfind("xmlns", 0) == 0;
    if (!declaration && own.name != "office:version") continue;
    auto it = std::find_if(attributes.begin(), attributes.end(),
                           [&](const XmlAttribute& a) { return a.name == own.name; });
    // A declaration both roots share takes the damaged value in place. This keeps the prefixes of
    // carried-over elements bound to their original URIs.
    if (it != attributes.end()) {
      it->value = own.value;
    } else {
      // A new declaration goes before the template's last attribute, office:version, so all
      // declarations stay ahead of it.
      attributes.insert(attributes.end() - 1, own);  // before office:version
    }
  }
  return attributes;
}

// The data source of the template, in the form the database namespace in use
// expects (the OASIS namespace nests the connection resource).
std::string SynthesizedDataSource(EmbeddedEngine engine, std::string_view databaseNamespace) {
  // The connection resource follows the engine: Firebird gets the firebird URL and every other
  // engine the HSQLDB one, as in the templates.
  const std::string resource =
      engine == EmbeddedEngine::kFirebird ? "sdbc:embedded:firebird" : "sdbc:embedded:hsqldb";
  if (databaseNamespace == kOasisDatabaseNamespace) {
    return "<db:data-source>\n"
           "    <db:connection-data>\n"
           "     <db:connection-resource xlink:href=\"" +
           resource +
           "\" xlink:type=\"simple\"/>\n"
           "     <db:login db:is-password-required=\"false\"/>\n"
           "    </db:connection-data>\n"
           "    <db:application-connection-settings>\n"
           "     <db:table-filter>\n"
           "      <db:table-include-filter>\n"
           "       <db:table-filter-pattern>%</db:table-filter-pattern>\n"
           "      </db:table-include-filter>\n"
           "     </db:table-filter>\n"
           "    </db:application-connection-settings>\n"
           "   </db:data-source>";
  }
  // Other namespaces, including the template's own, take the resource as an attribute and the flat
  // table filter of the template.
  return "<db:data-source db:connection-resource=\"" + resource +
         "\" db:suppress-version-columns=\"true\">\n"
         "    <db:login db:is-password-required=\"false\"/>\n"
         "    <db:table-filter>\n"
         "     <db:table-filter-pattern>%</db:table-filter-pattern>\n"
         "    </db:table-filter>\n"
         "   </db:data-source>";
}

// Emits nothing, not even the empty collection, when no document of that kind exists. Names and
// hrefs are escaped because they come from user names and folder names.
void AppendComponents(std::string& out, const char* collection,
                      const std::vector<SubDocument>& documents, bool reports) {
  std::string lines;
  for (const auto& d : documents) {
    if (d.isReport != reports) continue;
    lines += "    <db:component db:name=\"" + XmlEscape(d.name) + "\" xlink:href=\"" +
             XmlEscape(d.href) + "\" xlink:type=\"simple\" db:as-template=\"false\"/>\n";
  }
  if (lines.empty()) return;
  out += std::string("   <db:") + collection + ">\n" + lines + "   </db:" + collection + ">\n";
}

// Kept elements are already XML text from the old file and are copied without escaping, indented
// one level.
void AppendKept(std::string& out, const char* collection,
                const std::vector<std::string>& elements) {
  if (elements.empty()) return;
  out += std::string("   <db:") + collection + ">\n";
  for (const auto& e : elements) out += "    " + e + "\n";
  out += std::string("   </db:") + collection + ">\n";
}

// Parses with a handler that ignores every event, only to learn whether the text reads to its end.
bool IsComplete(std::string_view text) {
  XmlHandler nothing;
  return ReadXml(text, nothing) == XmlEnding::kComplete;
}

}  // namespace

// Reads min(file size, limit) bytes from offset 0. A short read shrinks the string, and a failed
// read (negative count) gives "".
std::string ReadFilePrefix(const fs::path& path, std::size_t limit) {
  if (platform::KindOfPath(path) != platform::PathKind::kFile) return "";
  platform::InputFile in;
  if (!in.Open(path, nullptr, /*exclusive=*/false)) return "";
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(in.Size(), limit));
  std::string text(size, '\0');
  const std::int64_t got = in.ReadAt(0, text.data(), size, nullptr);
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

// parts.ending records how far the reader got; the parts hold whatever complete pieces came before
// that point.
DescriptorParts ReadDescriptorParts(std::string_view contentXml) {
  DescriptorParts parts;
  PartsCollector collector(contentXml, parts);
  parts.ending = ReadXml(contentXml, collector);
  return parts;
}

std::string ReadMetaTitle(std::string_view metaXml) {
  TitleCollector collector;
  ReadXml(metaXml, collector);
  return Trimmed(collector.Title());
}

// Forms come before reports in the result, each group in folder-name order.
std::vector<SubDocument> FindSubDocuments(const fs::path& folder, const DescriptorParts& parts) {
  std::vector<SubDocument> documents;
  AddKind(folder, /*isReport=*/false, parts.forms, documents);
  AddKind(folder, /*isReport=*/true, parts.reports, documents);
  return documents;
}

std::string BuildDescriptor(EmbeddedEngine engine, const DescriptorParts& parts,
                            const std::vector<SubDocument>& documents) {
  // The xmlns:db value chosen here also decides the shape of a synthesized data source.
  const std::vector<XmlAttribute> attributes = RootAttributes(engine, parts);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<office:document-content";
  for (const auto& a : attributes) out += " " + a.name + "=\"" + XmlEscape(a.value) + "\"";
  // The empty font-face and style sections match the template.
  out +=
      ">\n <office:font-face-decls/>\n <office:automatic-styles/>\n <office:body>\n"
      "  <office:database>\n   ";
  // A kept data source is used verbatim; without one, the template's data source is rebuilt for
  // the namespace now in use.
  out += parts.dataSource.empty()
             ? SynthesizedDataSource(engine, AttributeValue(attributes, "xmlns:db"))
             : parts.dataSource;
  out += "\n";
  // Order of sections: data source, forms, reports, queries, table representations.
  AppendComponents(out, "forms", documents, /*reports=*/false);
  AppendComponents(out, "reports", documents, /*reports=*/true);
  AppendKept(out, "queries", parts.queries);
  AppendKept(out, "table-representations", parts.tableSettings);
  out += "  </office:database>\n </office:body>\n</office:document-content>";
  return out;
}

bool WriteDatabaseDescriptor(const fs::path& folder, EmbeddedEngine engine,
                             std::string_view damagedContent) {
  try {
    if (folder.empty()) return false;
    const fs::path target = folder / "content.xml";
    const platform::PathKind kind = platform::KindOfPath(target);
    if (kind == platform::PathKind::kFolder) return false;
    std::string shortContent;
    // Same keep rule as WriteDescriptorTemplate: a readable file at or above the threshold is left
    // untouched and reported as success.
    if (kind == platform::PathKind::kFile) {
      platform::InputFile existing;
      if (existing.Open(target, nullptr, /*exclusive=*/false) &&
          existing.Size() >= kDescriptorKeepThreshold) {
        return true;  // the salvaged descriptor stays, whatever it holds
      }
      // A short file's text is preferred over `damagedContent`. If it reads as "", the damaged
      // text is used instead.
      shortContent = ReadFilePrefix(target, kShortContentLimit);
    }
    const DescriptorParts parts =
        ReadDescriptorParts(shortContent.empty() ? damagedContent : std::string_view(shortContent));
    const std::vector<SubDocument> documents = FindSubDocuments(folder, parts);
    // A surviving data source alone does not justify a custom descriptor; without sub-documents,
    // queries or table settings the template is written byte for byte.
    if (documents.empty() && parts.queries.empty() && parts.tableSettings.empty()) {
      return WriteDescriptorTemplate(folder, engine);
    }
    std::string text = BuildDescriptor(engine, parts, documents);
    if (!IsComplete(text)) {
      // A carried-over element leaned on something of the damaged text
      // (an entity of its own document type): register the sub-documents only.
      DescriptorParts bare;
      // Empty parts mean template root attributes, a synthesized data source and no queries or
      // table settings, so only the generated components remain.
      text = BuildDescriptor(engine, bare, documents);
      // Without documents the bare build has nothing to add, so the template is used.
      if (documents.empty() || !IsComplete(text)) return WriteDescriptorTemplate(folder, engine);
    }
    return platform::ReplaceFileContent(target, text, nullptr);
  } catch (...) {
    return false;
  }
}

}  // namespace keelmend
