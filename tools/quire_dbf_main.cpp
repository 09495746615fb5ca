// quire-dbf: inspects, creates and appends to dBase-family tables from the
// command line.
//
// Errors go to standard error as "quire-dbf: <message>" with the engine's
// message text and exit status 1; usage errors exit with status 2.
#include <cstdio>
#include <cstring>
#include <exception>

#include <string>

#include "engine/table/dbf_common.h"
#include "platform/exceptions.h"
#include "tools/quire_dbf_commands.h"

namespace {

// One entry per command: its usage line(s) and what it does.
struct CommandHelp {
  // What FindCommand compares with argv[1].
  const char* name;
  // One or more usage lines joined by "\n".
  const char* usage;
  // The description, which may span lines.
  const char* text;
};

// This table drives both the full usage and the per-command help. A dispatched command without an
// entry here still runs, but it has no help, and "COMMAND --help" then goes on to run it.
const CommandHelp kCommands[] = {
    {"info", "info FILE [--json]", "header, fields and companions (version byte, level, language, code page)"},
    {"dump", "dump FILE [--format jsonl|csv] [--deleted] [--codepage N] [--filter EXPR] [--recno]\n"
             "     [--index NAME [--from KEY] [--to KEY] [--descending]]",
     "every record in physical order (with --filter only those where the dBase\n"
     "expression EXPR is true; --codepage reads the text in code page N; --recno\n"
     "adds the record number as _recno); with --index in the order of index NAME\n"
     "(a tag or an index file), optionally within a key range"},
    {"create", "create FILE --level 3|4|5|7|25 --fields \"NAME C(20), AMOUNT N(12,2), BORN D, OK L, NOTES M\"\n"
               "       [--codepage N]",
     "a new empty table (and memo file; a level 3 table names a code page other\n"
     "than the default in a .cpg file)"},
    {"append", "append FILE [--input F] [--format jsonl|csv] [--index-file PATH]...",
     "append records shaped as dump writes them (standard input without --input)"},
    {"delete", "delete FILE RECNO... [--index-file PATH]...", "flag records deleted"},
    {"recall", "recall FILE RECNO... [--index-file PATH]...", "take the deleted flag away"},
    {"set", "set FILE RECNO FIELD=VALUE... [--index-file PATH]...",
     "change fields of one record (values as append reads them; null clears a field)"},
    {"eval", "eval FILE EXPR [--recno N]",
     "the dBase expression's value (JSON) for record N or every live record, as\n"
     "filters see them"},
    {"seek", "seek FILE --index NAME KEY [--near]",
     "the first record whose key is KEY (with --near the first at or after it);\n"
     "exit 1 if none.  Keys: text, numbers, dates as YYYY-MM-DD"},
    {"index", "index list FILE [--json] [--index-file PATH]\n"
              "index create FILE NAME \"EXPR\" [--for EXPR] [--unique | --distinct] [--descending]\n"
              "             [--file PATH.ndx]\n"
              "index drop FILE NAME",
     "list: every index of the table: production tags, the .inf file's NDX files,\n"
     "and PATH; create: a new tag of the production index (or with --file a new\n"
     "NDX file, added to the .inf list); drop: a tag or a listed NDX file (needs\n"
     "the table to itself)"},
    {"reindex", "reindex FILE [NAME]",
     "rebuild every index of the table from its records, or one tag or NDX file\n"
     "(needs the table to itself)"},
    {"check", "check FILE [--json] [--index-file PATH]",
     "check the table, its memo file and every index; exit 1 with one line per\n"
     "problem"},
    {"pack", "pack FILE",
     "remove the records flagged deleted (needs the table to itself; memo values\n"
     "move along)"},
    {"zap", "zap FILE", "remove every record (needs the table to itself)"},
    {"restructure", "restructure FILE --fields \"NAME C(20), ...\" [--level N]",
     "rebuild with another field list (as create); fields keep their values by\n"
     "name, exactly or not at all; the old table stays as FILE_1"},
    {"copy", "copy SRC DST [--level N] [--codepage N] [--filter EXPR] [--index NAME]",
     "a new table with SRC's fields and records (those where EXPR is true with\n"
     "--filter), at another level or in another code page"},
};

// Puts indent before the text and after each newline, e.g. "a\nb" with "  " gives "  a\n  b". A
// trailing newline would leave the indent dangling at the end.
std::string Indented(const char* text, const char* indent) {
  std::string out = indent;
  for (const char* p = text; *p; ++p) {
    out += *p;
    if (*p == '\n') out += indent;
  }
  return out;
}

std::string Usage() {
  // Each command follows the header with its usage lines indented by two spaces and its text by
  // six.
  std::string out = "usage: quire-dbf COMMAND ...\n       quire-dbf COMMAND --help | --help | --version\n";
  for (const CommandHelp& c : kCommands) {
    out += Indented(c.usage, "  ") + "\n";
    out += Indented(c.text, "      ") + "\n";
  }
  return out;
}

std::string CommandUsage(const CommandHelp& c) {
  // With an empty indent Indented only copies the usage, so continuation lines keep the spaces
  // written into the table.
  return std::string("usage: quire-dbf ") + Indented(c.usage, "").c_str() + "\n\n" + c.text + "\n";
}

const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The search starts at argv[2], after the command. A "--" ends it, so a later "--help" counts as
// an argument rather than a help request.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quire::tool;
  // With no arguments the usage goes to standard error with status 2, as for a usage error.
  // "--help", "-h" or "help" send it to standard output with status 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    // "help CMD" shows one command's help; an unknown CMD falls back to the full usage.
    if (argc >= 3 && std::strcmp(argv[1], "help") == 0) {
      if (const CommandHelp* c = FindCommand(argv[2])) {
        std::fputs(CommandUsage(*c).c_str(), stdout);
        return 0;
      }
    }
    std::fputs(Usage().c_str(), argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("quire-dbf (%s)\n", quire::VersionText().c_str());
    return 0;
  }
  std::string command = argv[1];
  // Only commands in kCommands get help here. An unknown command with --help reaches the dispatch
  // below and fails as unknown with status 2.
  if (const CommandHelp* c = FindCommand(command); c && AsksForHelp(argc, argv)) {
    std::fputs(CommandUsage(*c).c_str(), stdout);
    return 0;
  }
  // Args holds everything after the command name, and each Cmd function takes its own options out
  // of it.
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
    if (command == "pack") return CmdPack(args);
    if (command == "zap") return CmdZap(args);
    if (command == "restructure") return CmdRestructure(args);
    if (command == "copy") return CmdCopy(args);
    if (command == "seek") return CmdSeek(args);
    if (command == "index") return CmdIndex(args);
    if (command == "reindex") return CmdReindex(args);
    if (command == "check") return CmdCheck(args);
    throw UsageError("unknown command " + command);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quire-dbf: %s\n%s", e.what(), Usage().c_str());
    return 2;
  } catch (const quire::EAbort&) {
    // An aborted operation gets a fixed message and status 1.
    std::fprintf(stderr, "quire-dbf: operation aborted\n");
    return 1;
  } catch (const std::exception& e) {
    // Any other error prints only the exception's message, with status 1.
    std::fprintf(stderr, "quire-dbf: %s\n", e.what());
    return 1;
  }
}
