// quire-dbf index create / index drop / reindex / check: building and
// checking a table's indexes.
//
//   index create FILE NAME "EXPR" [--for EXPR] [--unique | --distinct]
//                [--descending] [--file PATH.ndx]
//       a new tag NAME in the production index (created when the table has
//       none), or with --file a new single-index file, which joins the
//       table's ".inf" list ([dBase III] NDXn=...; the file is created when
//       absent)
//   index drop FILE NAME      a tag, or a single-index file of the ".inf"
//                             list (by file name, with or without extension)
//   reindex FILE [NAME]       every index of the table, or one tag or file
//   check FILE [--json] [--index-file PATH]
//       exit 0 when sound, 1 with one line per problem
//
// Building needs the table to itself ("Table is in use by another
// process" otherwise).  Progress goes to standard error when it is a
// terminal.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/index_layout.h"
#include "engine/index/inf_file.h"
#include "engine/index/table_indexes.h"
#include "engine/table/dbf_file.h"
#include "engine/table/table_swap.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_output.h"

namespace quire::tool {

namespace {

namespace fs = std::filesystem;

constexpr char kTableInUse[] = "Table is in use by another process";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void OpenExclusive(TDbaseFile& table, const std::string& path) {
  table.SetFileName(path);
  table.SetMode(pfExclusiveOpen);
  try {
    table.Open();
  } catch (const EFOpenError&) {
    throw Exception(path + ": " + kTableInUse);
  }
  if (table.ForceClose()) throw EDbaseError(STRING_INVALID_DBF_FILE);
}

void ShowProgress(TIndexBuilder& builder) {
  if (!isatty(STDERR_FILENO)) return;
  builder.SetOnProgress([](void*, int position, int max, bool&, const std::string& msg) {
    if (max > 0) std::fprintf(stderr, "\r%s: %d%%", msg.c_str(), int(int64_t(position) * 100 / max));
    else std::fprintf(stderr, "\r%s...", msg.c_str());
    if (max >= 0 && position >= max) std::fputc('\n', stderr);
  });
}

// The listed single-index file NAME stands for (file name with or without
// extension, ASCII case ignored), or "".
std::string ListedIndexFile(const std::string& table, const std::string& name) {
  for (const std::string& f : InfIndexFiles(table)) {
    const fs::path p(f);
    if (Upper(p.filename().string()) == Upper(name) || Upper(p.stem().string()) == Upper(name) ||
        Upper(f) == Upper(name))
      return f;
  }
  return {};
}

int CmdIndexCreate(Args args) {
  TIndexBuildDef def;
  std::string file;
  const bool hasFor = TakeOption(args, "--for", &def.ForExpression);
  const bool hasFile = TakeOption(args, "--file", &file);
  const bool unique = TakeFlag(args, "--unique");
  const bool distinct = TakeFlag(args, "--distinct");
  def.Descending = TakeFlag(args, "--descending");
  RejectUnknownOptions(args);
  if (unique && distinct) throw UsageError("index create takes --unique or --distinct, not both");
  if (args.size() != 4) throw UsageError("index create needs FILE NAME \"EXPR\"");
  if (hasFor && def.ForExpression.empty()) throw UsageError("--for needs an expression");
  def.UniqueMode = distinct ? iuDistinct : (unique ? iuUnique : iuNormal);
  def.TagName = args[2];
  def.Expression = args[3];
  TDbaseFile table;
  OpenExclusive(table, args[1]);
  TIndexBuilder builder(table);
  ShowProgress(builder);
  if (hasFile) {
    builder.CreateIndexFile(file, def);
    try {
      if (ListedIndexFile(args[1], fs::path(file).filename().string()).empty()) AddInfIndexFile(args[1], file);
    } catch (...) {
      std::remove(file.c_str());
      throw;
    }
    std::printf("%s: index file %s created\n", args[1].c_str(), file.c_str());
  } else {
    builder.CreateTag(def);
    std::printf("%s: tag %s created\n", args[1].c_str(), StoredTagName(def.TagName, table.DbfVersion() == xBaseVII ? xBaseVII : xBaseIV).c_str());
  }
  table.Close();
  return 0;
}

int CmdIndexDrop(Args args) {
  RejectUnknownOptions(args);
  if (args.size() != 3) throw UsageError("index drop needs FILE NAME");
  TDbaseFile table;
  OpenExclusive(table, args[1]);
  const std::string listed = ListedIndexFile(args[1], args[2]);
  if (!listed.empty()) {
    // Out of the list first: a crash between leaves an unlisted file.
    RemoveInfIndexFile(args[1], listed);
    std::remove(listed.c_str());
    SyncDirectoryOf(listed);
    std::printf("%s: index file %s dropped\n", args[1].c_str(), fs::path(listed).filename().string().c_str());
    return 0;
  }
  TIndexBuilder builder(table);
  if (!builder.DeleteTag(args[2])) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {args[2]}));
  table.Close();
  std::printf("%s: tag %s dropped\n", args[1].c_str(), Upper(args[2]).c_str());
  return 0;
}

}  // namespace

int CmdIndexBuild(const Args& args) {
  if (args[0] == "create") return CmdIndexCreate(args);
  return CmdIndexDrop(args);
}

int CmdReindex(const Args& argsIn) {
  Args args = argsIn;
  RejectUnknownOptions(args);
  if (args.empty() || args.size() > 2) throw UsageError("reindex needs FILE [NAME]");
  TDbaseFile table;
  OpenExclusive(table, args[0]);
  TIndexBuilder builder(table);
  ShowProgress(builder);
  const std::string mdx = ProductionIndexFile(table);
  int rebuilt = 0;
  if (args.size() == 2) {
    const std::string listed = ListedIndexFile(args[0], args[1]);
    if (!listed.empty()) {
      builder.RegenerateIndexes(listed);
    } else {
      if (mdx.empty()) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {args[1]}));
      builder.RegenerateIndexes(mdx, args[1]);
    }
    rebuilt = 1;
  } else {
    if (!mdx.empty()) builder.RegenerateIndexes(mdx), ++rebuilt;
    for (const std::string& f : InfIndexFiles(args[0])) {
      std::error_code ec;
      if (!fs::exists(f, ec)) continue;
      builder.RegenerateIndexes(f);
      ++rebuilt;
    }
  }
  table.Close();
  std::printf("%s: %d index file%s rebuilt\n", args[0].c_str(), rebuilt, rebuilt == 1 ? "" : "s");
  return 0;
}

int CmdCheck(const Args& argsIn) {
  Args args = argsIn;
  const bool json = TakeFlag(args, "--json");
  std::vector<std::string> extra;
  std::string one;
  while (TakeOption(args, "--index-file", &one)) extra.push_back(one);
  RejectUnknownOptions(args);
  if (args.size() != 1) throw UsageError("check needs exactly one FILE");
  RecoverTableSwap(args[0]);
  const std::vector<std::string> problems = CheckTable(args[0], extra);
  std::string out;
  if (json) {
    out = std::string("{\"sound\":") + (problems.empty() ? "true" : "false") + ",\"problems\":[";
    for (size_t i = 0; i < problems.size(); ++i) out += (i ? "," : "") + JsonString(problems[i]);
    out += "]}\n";
  } else {
    for (const std::string& p : problems) out += p + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return problems.empty() ? 0 : 1;
}

}  // namespace quire::tool
