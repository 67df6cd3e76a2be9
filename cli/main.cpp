// keelmend-cli: the repair without a window.
//
//   keelmend-cli scan FILE.odb [--json]
//   keelmend-cli repair FILE.odb... --out DIR [--no-media]
//
// The repair runs the same jobs as the window, with the same log lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_commands.h"
#include "platform/memory_use.h"

namespace {

// The same text goes to stdout for help and to stderr after a usage error.
constexpr const char* kUsage =
    "Usage:\n"
    "  keelmend-cli scan FILE.odb [--json]\n"
    "      List the entries the salvage scan finds in FILE.odb: name, compressed\n"
    "      and uncompressed size, data offset and modification time.\n"
    "  keelmend-cli repair FILE.odb... --out DIR [--no-media]\n"
    "      Repair each file and save the rebuilt database as DIR/VANTRELREP_<name>,\n"
    "      with its pictures in DIR/<name>_MediaContent unless --no-media is given.\n"
    "      The source files are only read, never written.\n"
    "  keelmend-cli --help | --version\n"
    "\n"
    "Exit status: 0 when every file was repaired and saved, 1 when any file could\n"
    "not be, 2 for a wrong command line. Ctrl+C stops after the file in hand and\n"
    "saves every file repaired by then; a second Ctrl+C stops at once.\n";

// Every command-line error ends with status 2, as the usage text promises.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "keelmend-cli: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  keelmend::platform::KeepLargeBlocksApart();
  // Leaves out the program name; args[0] is the command.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  const std::string_view command = args.front();
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    std::printf("keelmend-cli (VantrelWorks Keelmend) %s\n", KEELMEND_VERSION);
    return 0;
  }

  std::vector<std::string> files;
  keelmend::cli::Options options;
  // Options and file names may come in any order after the command. Each command ignores the other
  // command's options, so "scan f.odb --no-media" is accepted.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--json") {
      options.json = true;
    } else if (a == "--no-media") {
      options.media = false;
    } else if (a == "--out" || a == "-o") {
      // Rejects "--out" or "-o" given as the last argument, because no folder follows it.
      if (i + 1 >= args.size()) return UsageError("--out needs a folder");
      options.out = std::string(args[++i]);
    } else if (a.rfind("--out=", 0) == 0) {
      // Skips the six characters of "--out=", so "--out=/tmp/x" gives "/tmp/x" and a bare "--out="
      // leaves the destination empty.
      options.out = std::string(a.substr(6));
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return UsageError("unknown option " + std::string(a));
    } else {
      files.emplace_back(a);
    }
  }

  // The command is checked only after all arguments are parsed, so "frob --bogus" reports the
  // unknown option rather than the unknown command.
  if (command == "scan") {
    if (files.size() != 1) return UsageError("scan takes exactly one file");
    return keelmend::cli::Scan(files.front(), options);
  }
  if (command == "repair") {
    if (files.empty()) return UsageError("repair needs at least one file");
    if (options.out.empty()) return UsageError("repair needs --out DIR");
    return keelmend::cli::Repair(files, options);
  }
  return UsageError("unknown command " + std::string(command));
}
