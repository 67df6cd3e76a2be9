// Fuzz target: the readers of a damaged descriptor and of a sub-document's
// meta.xml, and the descriptor rebuilt from them. The input is the text of a
// content.xml (used as the damaged descriptor, and again as a short one when
// it is below the keep threshold) in a work folder with one form whose
// meta.xml is the same text. Checks: element texts kept are inside the
// input, the descriptor written always reads as complete XML and registers
// the form.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/database_descriptor.h"
#include "engine/descriptor_template.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using namespace keelmend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const DescriptorParts parts = ReadDescriptorParts(text);
  for (const auto& q : parts.queries)
    fuzz::Check(text.find(q) != std::string_view::npos, "a kept query is not in the text");
  if (!parts.dataSource.empty())
    fuzz::Check(text.find(parts.dataSource) != std::string_view::npos,
                "the kept data source is not in the text");
  ReadMetaTitle(text);

  const fs::path& work = fuzz::ScratchFolder();
  fuzz::EmptyFolder(work);
  fs::create_directories(work / "forms" / "Obj11");
  fuzz::WriteFile(work / "forms" / "Obj11" / "content.xml", "<x/>");
  fuzz::WriteFile(work / "forms" / "Obj11" / "meta.xml", text);
  if (size % 2 == 1 && size < kDescriptorKeepThreshold) fuzz::WriteFile(work / "content.xml", text);

  fuzz::Check(WriteDatabaseDescriptor(work, EmbeddedEngine::kHsqldb, text),
              "no descriptor was written");
  const std::string written = fuzz::ReadFile(work / "content.xml");
  const DescriptorParts after = ReadDescriptorParts(written);
  fuzz::Check(after.ending == XmlEnding::kComplete, "the descriptor written does not parse");
  fuzz::Check(after.forms.size() == 1 && after.forms[0].href == "forms/Obj11",
              "the surviving form is not registered");
  return 0;
}
