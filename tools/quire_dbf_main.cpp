// quire-dbf: inspects, creates and appends to dBase-family tables from the
// command line.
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
    "  dump FILE [--format jsonl|csv] [--deleted] [--codepage N] [--filter EXPR]\n"
    "                                              every record in physical order (with\n"
    "                                              --filter only those where the dBase\n"
    "                                              expression EXPR is true)\n"
    "  create FILE --level 3|4|5|7|25 --fields \"NAME C(20), AMOUNT N(12,2), BORN D, OK L, NOTES M\"\n"
    "         [--codepage N]                       a new empty table (and memo file)\n"
    "  append FILE [--input F] [--format jsonl|csv]\n"
    "                                              append records shaped as dump writes them\n"
    "                                              (standard input without --input)\n"
    "  delete FILE RECNO...                        flag records deleted\n"
    "  recall FILE RECNO...                        take the deleted flag away\n"
    "  set FILE RECNO FIELD=VALUE...               change fields of one record (values as\n"
    "                                              append reads them; null clears a field)\n"
    "  eval FILE EXPR [--recno N]                  the dBase expression's value (JSON) for record N\n"
    "                                              or every live record, as filters see them\n"
    "  dump FILE --index NAME [--from KEY] [--to KEY] [--descending] [--recno]\n"
    "                                              records in the order of index NAME (a tag or an\n"
    "                                              index file), optionally within a key range;\n"
    "                                              --recno adds the record number as _recno\n"
    "  seek FILE --index NAME KEY [--near]        the first record whose key is KEY (with --near\n"
    "                                              the first at or after it); exit 1 if none.\n"
    "                                              Keys: text, numbers, dates as YYYY-MM-DD\n"
    "  index list FILE [--json] [--index-file PATH]\n"
    "                                              every index of the table: production tags,\n"
    "                                              the .inf file's NDX files, and PATH\n";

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
    if (command == "create") return CmdCreate(args);
    if (command == "append") return CmdAppend(args);
    if (command == "delete") return CmdDelete(args);
    if (command == "recall") return CmdRecall(args);
    if (command == "set") return CmdSet(args);
    if (command == "eval") return CmdEval(args);
    if (command == "seek") return CmdSeek(args);
    if (command == "index") return CmdIndex(args);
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
