/*
 * Holds the fixed descriptor template for HSQLDB and a Firebird copy that differs only in its
 * connection resource, and writes one of them as content.xml. The writer keeps an existing file at
 * or above the keep threshold and otherwise replaces the path through
 * platform::ReplaceFileContent. The one-argument overload detects the engine from the folder
 * first.
 */
#include "engine/descriptor_template.h"

#include <string>

#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "platform/folder_removal.h"

namespace keelmend {
namespace {

// The template, byte for byte (999 bytes, LF line ends, no LF
// after the last line).
constexpr std::string_view kHsqldbTemplate = R"KMTPL(<?xml version="1.0" encoding="UTF-8"?>

<office:document-content xmlns:office="http://openoffice.org/2004/office" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:svg="http://www.w3.org/2000/svg" xmlns:ooo="http://openoffice.org/2004/office" xmlns:db="http://openoffice.org/2004/database" office:version="1.1">
 <office:font-face-decls/>
 <office:automatic-styles/>
 <office:body>
  <office:database>
   <db:data-source db:connection-resource="sdbc:embedded:hsqldb" db:suppress-version-columns="true">
    <db:login db:is-password-required="false"/>
    <db:table-filter>
     <db:table-filter-pattern>%</db:table-filter-pattern>
    </db:table-filter>
   </db:data-source>
  </office:database>
 </office:body>
</office:document-content>)KMTPL";

// Fails the build if an edit changes the template's length.
static_assert(kHsqldbTemplate.size() == kDescriptorTemplateSize,
              "the descriptor template must be exactly 999 bytes");

// Built once, on first use, by replacing the first occurrence of the HSQLDB resource; the returned
// reference stays valid for the program's life.
const std::string& FirebirdTemplate() {
  static const std::string text = [] {
    std::string t(kHsqldbTemplate);
    const std::string from = "sdbc:embedded:hsqldb";
    t.replace(t.find(from), from.size(), "sdbc:embedded:firebird");
    return t;
  }();
  return text;
}

}  // namespace

std::string_view DescriptorTemplateText(EmbeddedEngine engine) {
  if (engine == EmbeddedEngine::kFirebird) return FirebirdTemplate();
  return kHsqldbTemplate;
}

bool WriteDescriptorTemplate(const std::filesystem::path& folder, EmbeddedEngine engine) {
  try {
    if (folder.empty()) return false;
    const std::filesystem::path target = folder / "content.xml";
    const platform::PathKind kind = platform::KindOfPath(target);
    // Anything other than a folder that is missing, short or unreadable falls through to be
    // replaced.
    if (kind != platform::PathKind::kMissing) {
      if (kind == platform::PathKind::kFolder) return false;
      if (kind == platform::PathKind::kFile) {
        platform::InputFile existing;
        if (existing.Open(target, nullptr, /*exclusive=*/false) &&
            existing.Size() >= kDescriptorKeepThreshold) {
          return true;  // the salvaged descriptor stays, whatever it holds
        }
      }
      // Short, unreadable or not a plain file: replaced below (the rename
      // replaces a file or a symbolic link itself).
    }
    return platform::ReplaceFileContent(target, DescriptorTemplateText(engine), nullptr);
  } catch (...) {
    return false;
  }
}

bool WriteDescriptorTemplate(const std::filesystem::path& folder) {
  try {
    if (folder.empty()) return false;
    // The engine is detected only after the empty-path check; an exception during detection gives
    // false.
    return WriteDescriptorTemplate(folder, DetectEmbeddedEngine(folder));
  } catch (...) {
    return false;
  }
}

}  // namespace keelmend
