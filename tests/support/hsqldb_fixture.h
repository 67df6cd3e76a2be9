// The HSQLDB fixtures of tests/fixtures/hsqldb (made by HSQLDB 1.8 itself
// with MakeFixtures.java) and a reader of the line-per-statement scripts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/zip_fixture.h"

namespace keelmend::test {

// The bytes of tests/fixtures/hsqldb/<file>.
inline std::string HsqldbFixture(const std::string& file) {
  return ReadFileBytes(std::filesystem::path(KEELMEND_SOURCE_DIR) / "tests/fixtures/hsqldb" / file);
}

// The lines of `text`, without their "\n".
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

}  // namespace keelmend::test
