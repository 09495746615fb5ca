// The commands of quire-dbf and what they share.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quire {
class TIndexFile;
class TDbaseFile;
class TDbaseTable;
class TField;
struct TDbaseValue;
class TDbaseFieldDef;
class TDbaseFieldDefs;
}  // namespace quire

namespace quire::tool {

// A command line the tool cannot act on; main prints the message and the
// usage and exits with status 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

int CmdInfo(const Args& args);
int CmdDump(const Args& args);
int CmdCreate(const Args& args);
int CmdAppend(const Args& args);
int CmdDelete(const Args& args);
int CmdRecall(const Args& args);
int CmdSet(const Args& args);
int CmdEval(const Args& args);
int CmdPack(const Args& args);
int CmdZap(const Args& args);
int CmdRestructure(const Args& args);
int CmdCopy(const Args& args);
int CmdSeek(const Args& args);
int CmdIndex(const Args& args);
// index create / index drop (args[0] is the subcommand), reindex, check.
int CmdIndexBuild(const Args& args);
int CmdReindex(const Args& args);
int CmdCheck(const Args& args);

// Opens a table read-only (shared: others may read and write), raising the
// engine's errors.  A table whose header has no geometry raises EAbort's
// message as "Invalid DBF file.".
std::unique_ptr<TDbaseFile> OpenTableForReading(const std::string& path);

// Opens the table at path (relative to the working directory) as a
// dataset: read-only when readOnly, shared read-write otherwise.  Raises the
// engine's errors; a table whose header has no geometry raises "Invalid DBF
// file.".  Text field objects are left untranslated (Transliterate off): the
// tool converts between the table's code page and UTF-8 itself, so no
// character is lost on the way through the system's ANSI code page.
void OpenDataset(TDbaseTable& dataset, const std::string& path, bool readOnly);
// Takes every "--index-file PATH" out of args: single-index files (or other
// index files) that writes keep current besides the production index and
// those the table's ".inf" lists.
std::vector<std::string> TakeIndexFiles(Args& args);
// Attaches each of Paths to the open table for maintenance (relative paths
// are the working directory's); raises when one cannot be kept current.
void AttachIndexFiles(TDbaseFile& table, const std::vector<std::string>& paths);

// The field object of a column (0-based descriptor index) of an open
// dataset, null when there is none.
TField* FieldOfColumn(TDbaseTable& dataset, int column);

// The code page the table's text is converted from.
int TextCodePage(const TDbaseFile& table);

// A decoded value as a JSON value: text converted from codePage to UTF-8,
// numbers as numbers, dates as "YYYY-MM-DD", date-times as
// "YYYY-MM-DDTHH:MM:SS.mmm", empty as null.  `plain` receives the CSV form
// (the same without quotes; empty for null).  Text loses its trailing
// blanks and zero bytes (the padding of character fields) unless
// `wholeText` (memo values, which are returned byte for byte).
std::string ValueToJson(const TDbaseValue& value, int codePage, std::string* plain = nullptr,
                        bool wholeText = false);

// The same rendering appended to a line, for writing many values: JSON
// values, or CSV fields (null is an empty field).  Text that is ASCII in a
// code page that keeps ASCII as it is goes out without conversion.
class TValueWriter {
public:
  explicit TValueWriter(int codePage);
  // wholeText: text values keep their trailing blanks and NULs (memo
  // values travel byte for byte); otherwise those are cut, as from a
  // character field.
  void AppendJson(std::string& out, const TDbaseValue& value, bool wholeText = false);
  void AppendCsv(std::string& out, const TDbaseValue& value, bool wholeText = false);

private:
  void Append(std::string& out, const TDbaseValue& value, bool wholeText, bool json);
  // The text in UTF-8 (trailing blanks and NULs cut unless wholeText);
  // views either the value or FText.
  std::string_view Utf8Text(std::string_view bytes, bool wholeText);

  int FCodePage;
  bool FAsciiIdentity = false;
  std::string FText;
};

// Pulls "--name value" out of args; returns false when absent.  Raises
// UsageError when the value is missing.
bool TakeOption(Args& args, const std::string& name, std::string* value);
// Pulls the flag "--name" out of args.
bool TakeFlag(Args& args, const std::string& name);
// A code page number given on the command line; raises UsageError unless it
// is one the system can convert.
int ParseCodePageOption(const std::string& text);
// A table level given on the command line (3, 4, 5, 7 or 25); raises
// UsageError otherwise.
int ParseLevelOption(const std::string& levelText);
// Defines defs from a field list in the syntax of create ("NAME C(20),
// AMOUNT N(12,2), ...") for a table of level; raises UsageError naming the
// field at fault.
void ParseFieldList(const std::string& fieldsText, int level, TDbaseFieldDefs& defs);
// A key of the selected tag from text as a user writes it (text; a number;
// a date as YYYY-MM-DD) into Key (KeyLen bytes).  Returns the number of
// text bytes given (a text key's prefix length), 0 for other keys.  Raises
// UsageError for a number or date that does not parse.
int KeyFromUserText(TIndexFile& Index, const std::string& Text, uint8_t* Key);
// Raises UsageError for any argument left that starts with "--".
void RejectUnknownOptions(const Args& args);

}  // namespace quire::tool
