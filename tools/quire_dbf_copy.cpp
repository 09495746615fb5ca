// quire-dbf copy SRC DST [--level N] [--codepage N] [--filter EXPR]
// [--index NAME]: a new table DST with SRC's fields and records (deleted
// ones keep their flag), at another level or in another code page when
// asked, only the records where the dBase expression EXPR is true with
// --filter, in the order of index NAME (a tag of the production index or
// an index file; only the records the index holds) with --index.
//
// Values travel by value and text is converted between the code pages; a
// value that cannot be carried over exactly stops the copy before DST
// exists.  DST (and its memo file) must not exist.  Progress goes to
// standard error when it is a terminal.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/expr/expr_dbase_parser.h"
#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/lang/dbase_globals.h"
#include "engine/lang/language_drivers.h"
#include "engine/table/dbf_copy.h"
#include "engine/table/dbf_file.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "tools/quire_dbf_commands.h"

namespace quire::tool {

namespace {

// The index NAME names over the open table: a tag of its production index,
// or an index file (a path from the working directory when it exists there,
// else beside the table).
std::unique_ptr<TIndexFile> OpenIndexByName(TDbaseFile& Table, const std::string& Name) {
  std::string path;
  const bool isFile = std::filesystem::path(Name).has_extension();
  std::error_code ec;
  if (isFile)
    path = std::filesystem::exists(Name, ec) ? Name : IndexPathBesideTable(Table.FileName(), Name);
  else
    path = ProductionIndexFile(Table);
  if (path.empty() || !std::filesystem::exists(path, ec)) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {Name}));
  std::unique_ptr<TIndexFile> index = OpenTableIndex(Table, path);
  if (!index) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {Name}));
  if (!isFile && !index->SetIndexName(Name)) throw EDbaseError(Format(STRING_INDEX_NOT_EXIST, {Name}));
  return index;
}

}  // namespace

int CmdCopy(const Args& argsIn) {
  Args args = argsIn;
  std::string levelText, codePageText, filter;
  const bool haveLevel = TakeOption(args, "--level", &levelText);
  const bool haveCodePage = TakeOption(args, "--codepage", &codePageText);
  const bool filtered = TakeOption(args, "--filter", &filter);
  std::string indexName;
  const bool indexed = TakeOption(args, "--index", &indexName);
  RejectUnknownOptions(args);
  if (args.size() != 2) throw UsageError("copy needs SRC and DST");

  std::unique_ptr<TDbaseFile> source = OpenTableForReading(args[0]);
  source->UpdateLock();
  TTableCopyOptions options;
  const int level = haveLevel ? ParseLevelOption(levelText) : VersionToTableLevel(source->DbfVersion());
  options.Version = TableLevelToVersion(level);
  if (haveCodePage) {
    const int cp = ParseCodePageOption(codePageText);
    if (level == 3) throw UsageError("a level 3 table records no code page; leave out --codepage");
    const int langId = LanguageIdForCodePage(cp, LanguageLocale(EngineGlobals().DefaultCreateLangId()), level == 25);
    if (langId == 0 || LanguageCodePage(static_cast<uint8_t>(langId)) != cp)
      throw UsageError("no language driver for code page " + codePageText);
    options.LanguageId = langId;
  }
  std::unique_ptr<TDbaseParser> parser;
  if (filtered) {
    parser = std::make_unique<TDbaseParser>(source.get());
    parser->SetRawStringFields(false);
    parser->ParseExpression(filter);
    if (parser->ResultType() != etBoolean)
      throw EParserError(Format("Filter \"%s\" is not a logical expression.", {filter}));
    options.Accept = [&parser](const uint8_t* record, int32_t recNo) {
      return parser->ExtractFromBuffer(record, recNo)[0] != 0;
    };
  }
  std::unique_ptr<TIndexFile> index;
  if (indexed) {
    index = OpenIndexByName(*source, indexName);
    index->First();
    options.NextRecNo = [&index]() { return index->Next() ? index->PhysicalRecNo() : 0; };
  }
  if (isatty(STDERR_FILENO)) {
    options.OnProgress = [](void*, int position, int max, bool&, const std::string& msg) {
      if (max > 0) std::fprintf(stderr, "\r%s: %d%%", msg.c_str(), int(int64_t(position) * 100 / max));
      if (position >= max) std::fputc('\n', stderr);
    };
  }
  const int32_t written = CopyTable(*source, args[1], options);
  index.reset();
  source->Close();
  std::printf("%s: %d records copied to %s\n", args[0].c_str(), written, args[1].c_str());
  return 0;
}

}  // namespace quire::tool
