// quire-dbf index list FILE [--json] [--index-file PATH]: every index of a
// table: the tags of its production index, the single-index files its
// ".inf" file lists, and an extra index file.  Per index: name, file, key
// expression, FOR expression, key type, key length, unique/distinct,
// descending and the number of keys (counted by walking the index).  An
// index file that cannot be read is listed with its error and makes the
// exit status 1.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/table/dbf_file.h"
#include "tools/quire_dbf_commands.h"
#include "tools/quire_dbf_output.h"

namespace quire::tool {

namespace {

const char* UniqueText(TIndexUniqueType Mode) {
  switch (Mode) {
    case iuUnique: return "unique";
    case iuDistinct: return "distinct";
    default: return "";
  }
}

}  // namespace

int CmdIndex(const Args& argsIn) {
  if (!argsIn.empty() && (argsIn[0] == "create" || argsIn[0] == "drop")) return CmdIndexBuild(argsIn);
  Args args = argsIn;
  const bool json = TakeFlag(args, "--json");
  std::string extra;
  const bool hasExtra = TakeOption(args, "--index-file", &extra);
  RejectUnknownOptions(args);
  if (args.empty() || args[0] != "list") throw UsageError("index needs a subcommand: list, create or drop");
  if (args.size() != 2) throw UsageError("index list needs exactly one FILE");
  auto table = OpenTableForReading(args[1]);

  std::vector<std::string> files;
  if (std::string mdx = ProductionIndexFile(*table); !mdx.empty()) files.push_back(mdx);
  for (const std::string& ndx : InfIndexFiles(args[1])) files.push_back(ndx);
  if (hasExtra) files.push_back(extra);

  int status = 0;
  std::string out = json ? "[" : "";
  bool firstJson = true;
  for (const std::string& path : files) {
    const std::string shown = std::filesystem::path(path).filename().string();
    std::unique_ptr<TIndexFile> index;
    std::string error;
    try {
      index = std::make_unique<TIndexFile>(table.get());
      index->SetFileName(path);
      index->Open();
      if (index->ForceClose()) error = "index file not opened: its language driver differs from the table's";
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!error.empty()) {
      status = 1;
      if (json) {
        out += std::string(firstJson ? "" : ",") + "\n  {\"file\":" + JsonString(shown) + ",\"error\":" + JsonString(error) + "}";
        firstJson = false;
      } else {
        out += shown + ": " + error + "\n";
      }
      continue;
    }
    for (int t = 0; t < index->IndexCount(); ++t) {
      index->SelectIndex(t);
      const TIndexTagInfo& tag = index->Tag(t);
      std::string keys;
      try {
        keys = std::to_string(index->CountKeys());
      } catch (const std::exception& e) {
        keys = std::string("error: ") + e.what();
        status = 1;
      }
      if (json) {
        out += std::string(firstJson ? "" : ",") + "\n  {\"name\":" + JsonString(tag.Name) +
               ",\"file\":" + JsonString(shown) + ",\"expression\":" + JsonString(tag.Expression) +
               ",\"for\":" + JsonString(tag.ForExpression) + ",\"key_type\":" + JsonString(std::string(1, tag.KeyType)) +
               ",\"key_length\":" + std::to_string(tag.KeyLen) + ",\"unique\":" + JsonString(UniqueText(tag.UniqueMode)) +
               ",\"descending\":" + (tag.Descending ? "true" : "false") + ",\"keys\":" +
               (keys.rfind("error", 0) == 0 ? JsonString(keys) : keys) + "}";
        firstJson = false;
      } else {
        char line[512];
        std::snprintf(line, sizeof line, "%-20s %-14s %c %3d %-8s %-4s %8s  %s%s%s\n", tag.Name.c_str(), shown.c_str(),
                      tag.KeyType, tag.KeyLen, UniqueText(tag.UniqueMode), tag.Descending ? "desc" : "",
                      keys.c_str(), tag.Expression.c_str(), tag.ForExpression.empty() ? "" : "  FOR ",
                      tag.ForExpression.c_str());
        out += line;
      }
    }
  }
  if (json) out += firstJson ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return status;
}

}  // namespace quire::tool
