// quire-dbf: inspects dBase-family tables from the command line.
//
// Errors go to standard error as "quire-dbf: <message>" with the engine's
// message text and exit status 1; usage errors exit with status 2.
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/exceptions.h"
#include "tools/quire_dbf_commands.h"

namespace {

const char kUsage[] =
    "usage: quire-dbf COMMAND ...\n"
    "  info FILE [--json]                          header, fields and companions\n"
    "  dump FILE [--format jsonl|csv] [--deleted] [--codepage N]\n"
    "                                              every record in physical order\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace quire::tool;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  Args args(argv + 2, argv + argc);
  try {
    if (command == "info") return CmdInfo(args);
    if (command == "dump") return CmdDump(args);
    throw UsageError("unknown command " + command);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quire-dbf: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const quire::EAbort&) {
    std::fprintf(stderr, "quire-dbf: operation aborted\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quire-dbf: %s\n", e.what());
    return 1;
  }
}
