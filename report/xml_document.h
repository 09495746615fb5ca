// A report template's XML document: one element tree and the roads that
// move it to and from streams and files.
//
// The top element (Root) is the first element of the file itself (for a
// template, the report's own element); it is created with the document and
// never replaced.
//
// Side streams.  Elements may live outside memory (see TRptXMLItem):
//   - after a partial load (LoadFromStream with AllowPartialLoading, or
//     LoadFromFile), marked elements are left unloaded and are read back on
//     demand from the source stream, which the document then owns;
//   - UnloadItem writes an element's subtree to a temp file of the document
//     and frees it from memory.
// Both may exist at once; each unloaded element remembers which one holds
// it.  The temp file is created exclusively, readable and writable by the
// owner only (mode 0600), in TempDir when that names an existing directory,
// else in the system temp directory; it is removed by Clear, by every load,
// by SaveToFile and by the destructor.
//
// Loading is not transactional: on a format error (TRptInvalidXMLException)
// the elements read so far stay in the tree; a stream handed over for
// partial loading is freed when the load raises.  Not thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/streams.h"
#include "report/xml_item.h"

namespace quire {

class TRptXMLDocument {
public:
  TRptXMLDocument();
  ~TRptXMLDocument();
  TRptXMLDocument(const TRptXMLDocument&) = delete;
  TRptXMLDocument& operator=(const TRptXMLDocument&) = delete;

  // Clears the top element and drops the side streams.
  void Clear();

  // Reads the whole document from Stream's current position.  The stream is
  // not kept.
  void LoadFromStream(TStream& Stream);
  // Reads the document from Stream, which the document takes over.  With
  // AllowPartialLoading, marked elements stay unloaded and the stream is kept
  // as their source until the next load, Clear or destruction; without it the
  // stream is freed at once.
  void LoadFromStream(std::unique_ptr<TStream> Stream, bool AllowPartialLoading);
  // Writes the header and the tree at Stream's position.
  void SaveToStream(TStream& Stream);
  // Opens FileName for reading and loads it partially; the open file is the
  // source of unloaded elements.
  void LoadFromFile(const std::string& FileName);
  // Writes the document to FileName + ".tmp", then puts that file in place
  // of FileName and loads it again (partially).  When writing or renaming
  // fails the error passes to the caller, FileName is left as it was and the
  // ".tmp" file is removed.
  void SaveToFile(const std::string& FileName);
  // Reads an unloaded element back from its side stream.
  void LoadItem(TRptXMLItem& Item);
  // Moves a loaded, unloadable element's subtree into the temp file.
  void UnloadItem(TRptXMLItem& Item);

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool Value) { FAutoIndent = Value; }
  TRptXMLItem* Root() const { return FRoot.get(); }
  const std::string& TempDir() const { return FTempDir; }
  void SetTempDir(std::string Value) { FTempDir = std::move(Value); }
  // The temp file's full name once it exists, else empty.
  const std::string& TempFile() const { return FTempFile; }
  bool OldVersion() const { return FOldVersion; }

private:
  void CreateTempFile();
  void DeleteTempFile();
  void ReadInto(TStream& Stream, bool AllowPartialLoading);

  bool FAutoIndent = false;
  std::string FTempDir;
  std::string FTempFile;
  bool FTempFileCreated = false;
  std::unique_ptr<TRptXMLItem> FRoot;
  std::unique_ptr<TStream> FTempStream;    // the temp file
  std::unique_ptr<TStream> FSourceStream;  // the source of a partial load
  bool FOldVersion = false;
};

}  // namespace quire
