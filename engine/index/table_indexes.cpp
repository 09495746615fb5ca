/*
 * Finds a table's index files and attaches them for upkeep on record writes. ProductionIndexFile
 * and InfIndexFiles name the candidates, AttachTableIndexes attaches each one through
 * AttachIndexForMaintenance, and OpenTableIndex opens one file for reading and attaches it as well
 * when the table is open for writing. A static object installs AttachTableIndexes as the table's
 * on-open hook during static initialisation. Exceptions other than EAbort while attaching become
 * NoteUnmaintainedIndex calls rather than being raised.
 */
#include "engine/index/table_indexes.h"

#include "engine/index/index_maintain.h"
#include "engine/table/table_index_attach.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace quire {

namespace {

// Leading blanks and tabs are removed; trailing CR and LF are removed too, so CRLF lines trim
// cleanly.
std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t' || S[e - 1] == '\r' || S[e - 1] == '\n')) --e;
  return S.substr(b, e - b);
}

std::string Upper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

std::string ProductionIndexFile(const TDbaseFile& Table) {
  std::error_code ec;
  // The error_code overload makes an inaccessible path return "" instead of throwing.
  if (Table.MdxFileName().empty() || !std::filesystem::is_regular_file(Table.MdxFileName(), ec)) return {};
  return Table.MdxFileName();
}

std::string IndexPathBesideTable(const std::string& TableFile, const std::string& Name) {
  std::filesystem::path p(Name);
  // A table name with no directory has an empty parent, and joining leaves Name unchanged.
  if (p.is_absolute()) return Name;
  return (std::filesystem::path(TableFile).parent_path() / p).string();
}

std::vector<std::string> InfIndexFiles(const std::string& TableFile) {
  std::ifstream in(CompanionFileName(TableFile, ".inf"));
  std::map<int, std::string> byNumber;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    // Lines starting with ';' are comments.
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      // Any header switches sections, so entries of other sections are ignored.
      inSection = Upper(line) == "[DBASE III]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    const std::string key = Upper(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    if (key.rfind("NDX", 0) != 0 || value.empty()) continue;
    // atoi of the text after "NDX"; zero or negative numbers are skipped below.
    const int n = std::atoi(key.c_str() + 3);
    // The map orders entries by number; with a repeated number, emplace keeps the first.
    if (n > 0) byNumber.emplace(n, IndexPathBesideTable(TableFile, value));
  }
  std::vector<std::string> out;
  for (auto& [n, path] : byNumber) out.push_back(path);
  return out;
}

std::unique_ptr<TIndexFile> OpenTableIndex(TDbaseFile& Table, const std::string& Path,
                                           TDbaseLocaleErrorEvent OnLocaleError) {
  auto index = std::make_unique<TIndexFile>(&Table);
  index->SetFileName(Path);
  index->SetOnLocaleError(std::move(OnLocaleError));
  index->Open();
  // An index marked for forced close after Open is not returned.
  if (index->ForceClose()) return nullptr;
  if (!Table.IndexMaintained(Path)) {
    bool attached = false;
    // Only writable modes try to attach; in other modes the file is only noted.
    if (Table.Mode() == pfReadWriteOpen || Table.Mode() == pfExclusiveOpen) {
      try {
        AttachIndexForMaintenance(Table, Path);
        attached = true;
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception&) {
      }
    }
    if (!attached) Table.NoteUnmaintainedIndex(Path);
  }
  return index;
}

void AttachIndexForMaintenance(TDbaseFile& Table, const std::string& Path) {
  if (Table.IndexMaintained(Path)) return;
  Table.AttachIndexFile(std::make_unique<TIndexMaintainer>(Table, Path, true));
}

void AttachTableIndexes(TDbaseFile& Table, const std::vector<std::string>& Extra) {
  std::vector<std::string> files;
  // Order: production index, then the .inf entries that exist as regular files, then Extra
  // unchecked; missing .inf files are skipped silently.
  if (std::string mdx = ProductionIndexFile(Table); !mdx.empty()) files.push_back(mdx);
  std::error_code ec;
  for (const std::string& ndx : InfIndexFiles(Table.FileName()))
    if (std::filesystem::is_regular_file(ndx, ec)) files.push_back(ndx);
  for (const std::string& f : Extra) files.push_back(f);
  for (const std::string& f : files) {
    try {
      AttachIndexForMaintenance(Table, f);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception&) {
      Table.NoteUnmaintainedIndex(f);
    }
  }
}

namespace {

class TAttachOnOpen : public TTableIndexAttach {
public:
  void Attach(TDbaseFile& Table) override { AttachTableIndexes(Table); }
};

TAttachOnOpen g_attachOnOpen;
// The comma expression runs SetTableIndexAttach while this unit is initialised, before main.
[[maybe_unused]] const bool g_attachInstalled = (SetTableIndexAttach(&g_attachOnOpen), true);

}  // namespace

}  // namespace quire
