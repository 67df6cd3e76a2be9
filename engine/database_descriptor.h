// A database descriptor (content.xml) rebuilt from what survived.
//
// When the salvaged content.xml is missing or short, the forms, reports and
// queries the user made would vanish with it, although their sub-documents
// (forms/Obj11/content.xml, reports/Obj21/content.xml, ...) are often intact
// in the package and a damaged content.xml can often still be read in part.
// WriteDatabaseDescriptor writes a descriptor that registers every form and
// report sub-document of the work folder and carries over the query
// definitions, table settings and data-source settings of the damaged
// descriptor as far as it can be read. With nothing to register it writes
// exactly the descriptor template (descriptor_template.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/descriptor_template.h"
#include "engine/xml_reader.h"

namespace keelmend {

// A form or report listed by a descriptor.
struct DescriptorComponent {
  std::string name;  // db:name, as the user named it
  std::string href;  // the sub-document's folder in the package, "forms/Obj11"
};

// What a (possibly cut or damaged) content.xml still says. Elements are kept
// as their exact text and only when they are complete.
struct DescriptorParts {
  bool rootRead = false;                     // the root's start tag was complete
  std::vector<XmlAttribute> rootAttributes;  // of the root, in order
  std::string dataSource;                    // the db:data-source element, or ""
  std::vector<std::string> queries;          // complete children of db:queries
  std::vector<std::string> tableSettings;    // complete children of db:table-representations
  std::vector<DescriptorComponent> forms;    // db:component of db:forms (any depth)
  std::vector<DescriptorComponent> reports;  // db:component of db:reports (any depth)
  XmlEnding ending = XmlEnding::kMalformed;
};

// The first `limit` bytes (at most) of the regular file at `path`; "" when
// it cannot be read.
std::string ReadFilePrefix(const std::filesystem::path& path, std::size_t limit);

// Reads `contentXml` as far as it goes.
DescriptorParts ReadDescriptorParts(std::string_view contentXml);

// The title a sub-document gives itself: the text of dc:title in its
// meta.xml, trimmed; "" when there is none or it cannot be read.
std::string ReadMetaTitle(std::string_view metaXml);

// A form or report sub-document found in a work folder.
struct SubDocument {
  bool isReport = false;
  std::string href;  // "forms/Obj11"
  std::string name;  // the name it is registered under
};

// Every folder forms/X/ and reports/X/ of `folder` that holds a content.xml,
// in name order, each named after the component of `parts` that points to
// it, else after its meta.xml title, else "Form 1", "Report 1", ... Names
// are unique within forms and within reports.
std::vector<SubDocument> FindSubDocuments(const std::filesystem::path& folder,
                                          const DescriptorParts& parts);

// A descriptor text for `engine` registering `documents` and carrying over
// the queries, table settings and data-source settings of `parts`.
std::string BuildDescriptor(EmbeddedEngine engine, const DescriptorParts& parts,
                            const std::vector<SubDocument>& documents);

// Makes sure `folder` holds a descriptor. An existing content.xml that is a
// readable file of at least kDescriptorKeepThreshold bytes stays. Otherwise
// the parts are read from the short content.xml there, or else from
// `damagedContent` (what could be read of a content.xml left out as
// damaged), and the descriptor built from them and the folder's
// sub-documents is written; the template when there is nothing to
// register. False when nothing could be written. Never throws.
bool WriteDatabaseDescriptor(const std::filesystem::path& folder, EmbeddedEngine engine,
                             std::string_view damagedContent = {});

}  // namespace keelmend
