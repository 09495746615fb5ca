/*
 * Implements the document's loading, saving and on-demand paging of element subtrees. A load
 * resets the top element, reads the header and tree through TRptXMLReader, and with partial
 * loading keeps the source stream so LoadItem can later fetch unloaded elements at their recorded
 * offsets. UnloadItem appends a subtree to a temp file created on first use, writes it through
 * TRptXMLWriter and clears it; SaveToStream hands both side streams to the writer. DeleteTempFile
 * runs before every load and at Clear, SaveToFile and destruction, because the offsets stored in
 * elements are only valid for the streams they were taken from.
 */
#include "report/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/exceptions.h"
#include "report/xml_reader.h"
#include "report/xml_writer.h"

namespace quire {

namespace {

// A read-write stream over a descriptor the stream owns.  The temp file is
// kept open through its descriptor from its creation on, never reopened by
// name.
class TDescriptorStream : public TStream {
public:
  explicit TDescriptorStream(int Handle) : FHandle(Handle) {}
  ~TDescriptorStream() override { ::close(FHandle); }

  // Loops until Count bytes arrive or the file ends; an interrupted read is retried, a read error
  // returns -1, and end of file returns the short count, e.g. 100 asked with 40 left gives 40.
  int64_t Read(void* Buffer, int64_t Count) override {
    int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::read(FHandle, static_cast<char*>(Buffer) + done, static_cast<size_t>(Count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  // A failing or zero-byte write after some progress reports the bytes written so far; -1 comes
  // only when nothing was written.
  int64_t Write(const void* Buffer, int64_t Count) override {
    int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::write(FHandle, static_cast<const char*>(Buffer) + done, static_cast<size_t>(Count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done > 0 ? done : -1;
      done += n;
    }
    return done;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    if (r < 0) throw EStreamError("Stream seek error");
    return r;
  }
  int64_t Size() override {
    struct stat st;
    if (::fstat(FHandle, &st) != 0) throw EStreamError("Stream read error");
    return st.st_size;
  }
  void SetSize(int64_t NewSize) override {
    if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EStreamError("Stream write error");
  }

private:
  int FHandle;
};

// Falls back to "/tmp" when the standard library cannot determine the temp directory.
std::string SystemTempDir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

}  // namespace

TRptXMLDocument::TRptXMLDocument() : FRoot(std::make_unique<TRptXMLItem>()) {}

TRptXMLDocument::~TRptXMLDocument() { DeleteTempFile(); }

void TRptXMLDocument::Clear() {
  FRoot->Clear();
  DeleteTempFile();
}

// The top element's fields are reset by hand and it is marked loaded, so ReadRootItem takes the
// name and attribute text of the file's first element into it. FOldVersion is cleared first, so a
// header that fails to parse leaves it false.
void TRptXMLDocument::ReadInto(TStream& Stream, bool AllowPartialLoading) {
  TRptXMLReader reader(Stream);
  FRoot->Clear();
  FRoot->FName.clear();
  FRoot->FText.clear();
  FRoot->FValue.clear();
  FRoot->FUnloadable = false;
  FRoot->FLoaded = true;
  FRoot->FOffset = 0;
  FOldVersion = false;
  reader.ReadHeader();
  FOldVersion = reader.OldFormat();
  // Partial loading means ReadChildren is false: marked elements are parsed, emptied and left
  // unloaded.
  reader.ReadRootItem(*FRoot, !AllowPartialLoading);
}

void TRptXMLDocument::LoadFromStream(TStream& Stream) {
  // Old side streams are dropped before reading, since the offsets of any previously unloaded
  // elements refer to them.
  DeleteTempFile();
  ReadInto(Stream, false);
}

void TRptXMLDocument::LoadFromStream(std::unique_ptr<TStream> Stream, bool AllowPartialLoading) {
  if (!Stream) throw Exception("Cannot load from a nil stream");
  DeleteTempFile();
  ReadInto(*Stream, AllowPartialLoading);  // on an error the stream is freed here
  // The stream is kept only for partial loading, as the source of unloaded elements; otherwise it
  // is freed on return.
  if (AllowPartialLoading) FSourceStream = std::move(Stream);
}

void TRptXMLDocument::SaveToStream(TStream& Stream) {
  TRptXMLWriter writer(Stream);
  // The writer receives both side streams and the source's format so it can fetch the subtrees of
  // elements that are not in memory.
  writer.SetTempStream(FTempStream.get());
  writer.SetSourceStream(FSourceStream.get());
  writer.SetSourceOldFormat(FOldVersion);
  writer.SetAutoIndent(FAutoIndent);
  writer.WriteHeader();
  writer.WriteRootItem(*FRoot);
}

void TRptXMLDocument::LoadFromFile(const std::string& FileName) {
  LoadFromStream(std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite), true);
}

void TRptXMLDocument::SaveToFile(const std::string& FileName) {
  const std::string tmp = FileName + ".tmp";
  try {
    // The output stream is scoped to the try block, so the .tmp file is closed before the rename.
    TFileStream out(tmp, fmCreate);
    SaveToStream(out);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  // Every unloaded element has just been written into the new file; the old
  // side streams can go.
  DeleteTempFile();
  if (std::rename(tmp.c_str(), FileName.c_str()) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw EStreamError("Cannot create file \"" + FileName + "\". " + reason);
  }
  // Reloading replaces the dropped side streams: the new file becomes the source, and unloaded
  // elements get offsets into it.
  LoadFromFile(FileName);
}

void TRptXMLDocument::LoadItem(TRptXMLItem& Item) {
  // Nothing is done for an element that is always in memory or already loaded, or when its side
  // stream is gone.
  if (!Item.FUnloadable || Item.FLoaded) return;
  TStream* side = Item.FInTempFile ? FTempStream.get() : FSourceStream.get();
  if (side == nullptr) return;
  {
    TRptXMLReader reader(*side);
    // Only the source can be in the old format; the temp file holds what this program's writer
    // produced.
    reader.SetOldFormat(!Item.FInTempFile && FOldVersion);
    reader.SetPosition(Item.FOffset);
    // Since the item is unloaded, ReadRootItem keeps its own name and text and rereads the tag at
    // Offset only to reach the children, which are read in full.
    reader.ReadRootItem(Item, true);
  }
  // The reader is destroyed at the end of the block above, which seeks the side stream back to
  // just behind the element.
  Item.FLoaded = true;
}

void TRptXMLDocument::UnloadItem(TRptXMLItem& Item) {
  if (!Item.FLoaded || !Item.FUnloadable) return;
  CreateTempFile();
  // The subtree is appended at the temp file's current end, and that position becomes the
  // element's offset.
  int64_t end = FTempStream->Seek(0, soEnd);
  TRptXMLWriter writer(*FTempStream);
  writer.SetTempStream(FTempStream.get());
  writer.SetSourceStream(FSourceStream.get());
  writer.SetSourceOldFormat(FOldVersion);
  writer.WriteRootItem(Item);
  Item.FOffset = end;
  Item.FInTempFile = true;
  // Clear frees the children and, because the element is unloadable, marks it unloaded.
  Item.Clear();
}

void TRptXMLDocument::CreateTempFile() {
  // The temp file is created once per document and reused until DeleteTempFile.
  if (FTempFileCreated) return;
  std::string dir;
  std::error_code ec;
  if (!FTempDir.empty() && std::filesystem::is_directory(FTempDir, ec)) dir = FTempDir;
  else dir = SystemTempDir();
  if (dir.empty() || dir.back() != '/') dir += '/';
  std::string name = dir + "quire-xml-XXXXXX";
  // mkostemp creates the file exclusively with mode 0600.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFOpenError("Cannot create file \"" + name + "\". " + std::strerror(errno));
  FTempStream = std::make_unique<TDescriptorStream>(fd);
  FTempFile = name;
  FTempFileCreated = true;
}

void TRptXMLDocument::DeleteTempFile() {
  if (FTempFileCreated) {
    // The descriptor is closed before the file is unlinked.
    FTempStream.reset();
    ::unlink(FTempFile.c_str());
    FTempFile.clear();
    FTempFileCreated = false;
  }
  // The streams are reset on every call, even when no temp file exists, so the source of a partial
  // load is always released here.
  FTempStream.reset();
  FSourceStream.reset();
}

}  // namespace quire
