#include "engine/memo/memo_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "engine/memo/dbase_memo_file.h"
#include "engine/memo/foxpro_memo_file.h"
#include "platform/format.h"

namespace quire {

namespace fs = std::filesystem;

namespace {

// The header area every memo file reserves, and the block size used when
// none is given or the header holds 0.
constexpr int kHeaderArea = 512;
constexpr uint32_t kDefaultBlockSize = 512;
// The header block is never smaller than the fields this engine reads and
// writes (the dBase block size ends at byte 22).
constexpr int kMinHeaderBytes = 24;
constexpr uint32_t kMaxBlockSize = 65535;
// Bytes moved per read or write after a value's first block.
constexpr int64_t kChunkBytes = 65536;
// The largest stretch between the end of a memo file and its header's
// next-free block that is taken for a lost tail rather than damage.
constexpr int64_t kMaxTrustedGap = int64_t(1) << 30;
constexpr int kBlockHeaderBytes = 8;
constexpr int kDbase3Terminator = 2;
constexpr uint8_t kEndOfText = 0x1A;
constexpr uint8_t kBlank = 0x20;
constexpr int kVersionByteOffset = 16;
constexpr uint8_t kDbase3VersionByte = 3;

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool IsWritableMode(TPagedFileMode Mode) { return Mode != pfReadOnly && Mode != pfNone; }

// Holds the lock on the header page while a value is appended.
class THeaderPageLock {
public:
  explicit THeaderPageLock(TPagedFile& File) : FFile(File) {
    if (!FFile.LockPage(0, true)) throw EDbaseError(Format(STRING_MEMO_LOCK_FAILED, {FFile.FileName()}));
  }
  ~THeaderPageLock() { FFile.UnlockPage(0); }
  THeaderPageLock(const THeaderPageLock&) = delete;
  THeaderPageLock& operator=(const THeaderPageLock&) = delete;

private:
  TPagedFile& FFile;
};

}  // namespace

// ----------------------------------------------------------------- TMemoFile

TMemoFile::TMemoFile(TPagedFile* ADbfFile) : FDbfFile(ADbfFile) {
  // Block n lies at n * block size, and the header page is locked for real.
  SetPageOffsetByHeader(false);
  SetVirtualLocks(false);
}

TMemoFile::~TMemoFile() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the file is closed regardless.
  }
}

void TMemoFile::Open() {
  if (FOpened) return;
  if (FMemoRecordSize < 0 || FMemoRecordSize > int32_t(kMaxBlockSize))
    throw EDbaseError(Format(STRING_MEMO_INVALID_BLOCK_SIZE, {FMemoRecordSize}));
  SetPageOffsetByHeader(false);
  SetVirtualLocks(false);
  OpenFile();
  try {
    SetHeaderSize(kHeaderArea);
    ReadHeader();
    // A new file, or an empty one we may write, gets a fresh header; an empty
    // file opened read-only reads as a file without values.
    if (FileCreated() || (IsWritableMode(Mode()) && Stream()->Size() == 0)) InitHeader();
    uint32_t blockSize = GetBlockSize();
    if (blockSize == 0) blockSize = kDefaultBlockSize;
    FBlockSize = blockSize;
    PrepareHeader();
    SetRecordSize(int(blockSize));
    // Changing the header size writes back a pending header and reads it
    // again, so what PrepareHeader keeps is restored afterwards.
    SetHeaderSize(std::max(int(blockSize), kMinHeaderBytes));
    PrepareHeader();
    FFirstRead = int64_t(blockSize) * CeilDiv(kBlockHeaderBytes, blockSize);
    FChunkSize = std::max(FFirstRead, (kChunkBytes / blockSize) * int64_t(blockSize));
    FBuffer.assign(size_t(FChunkSize) + 2, 0);
    FKnownSize = 0;
    FOpened = true;
  } catch (...) {
    FBlockSize = 0;
    FBuffer.clear();
    try {
      CloseFile();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void TMemoFile::Close() {
  if (!FOpened) return;
  FOpened = false;
  FBlockSize = 0;
  FFirstRead = 0;
  FChunkSize = 0;
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  CloseFile();
}

void TMemoFile::InitHeader() {
  uint32_t blockSize = FDbfVersion == xBaseIII || FMemoRecordSize == 0 ? kDefaultBlockSize : uint32_t(FMemoRecordSize);
  std::fill(Header(), Header() + HeaderSize(), 0);
  SetFreeBlock(uint32_t(std::max<int64_t>(1, CeilDiv(kHeaderArea, blockSize))));
  SetBlockSize(blockSize);
  FBlockSize = blockSize;
  PrepareHeader();
  WriteHeader();
  FlushHeader();
}

void TMemoFile::PrepareHeader() {
  if (!Header()) return;
  if (FDbfVersion == xBaseIII) {
    if (HeaderSize() > kVersionByteOffset) Header()[kVersionByteOffset] = kDbase3VersionByte;
  } else if (GetBlockSize() == 0 && FBlockSize != 0) {
    SetBlockSize(FBlockSize);
  }
}

int TMemoFile::ValueHeaderBytes() const { return FDbfVersion >= xBaseIV ? kBlockHeaderBytes : 0; }

int TMemoFile::TerminatorBytes() const { return FDbfVersion >= xBaseIV ? 0 : kDbase3Terminator; }

int64_t TMemoFile::FirstDataBlock() const {
  if (FBlockSize == 0) return 1;
  return std::max<int64_t>(1, CeilDiv(HeaderAreaBytes(), FBlockSize));
}

int64_t TMemoFile::AppendBlock() {
  // The end of the file, rounded up to a whole block, is where the next
  // value goes.  The header's next-free block normally says the same; when
  // it does not, the header is damaged or stale, and trusting it would
  // overwrite values (pointing into the file) or leave a hole of up to
  // terabytes (pointing far past its end).
  int64_t endBlock = CeilDiv(Stream()->Size(), FBlockSize);
  // A next-free block past the end of the file: the file lost its tail
  // (cut by a full disk, a copy, a crash), and records may still point
  // into the lost blocks.  Handing those out again would give another
  // record's value to this one, so the value goes after them.  Only a
  // plausible gap is trusted: beyond it the header itself is damaged.
  const int64_t nextFree = GetFreeBlock();
  if (nextFree > endBlock && (nextFree - endBlock) * int64_t(FBlockSize) <= kMaxTrustedGap) endBlock = nextFree;
  return std::max(endBlock, FirstDataBlock());
}

// ---- reading

void TMemoFile::ReadMemo(int32_t BlockNo, TStream& DestStream) {
  DestStream.SetPosition(0);
  DestStream.SetSize(0);
  if (!FOpened || BlockNo <= 0 || FBlockSize == 0 || !Stream()) return;
  int64_t offset = int64_t(BlockNo) * FBlockSize;
  int64_t got = ReadBlockAt(offset, FBuffer.data(), FFirstRead);
  if (got <= 0) return;
  // After a short read, the block header and the terminator check look at
  // no more than the bytes up to 10 past what was read: those are cleared,
  // not the whole buffer.
  const int64_t clear = std::min<int64_t>(kBlockHeaderBytes + kDbase3Terminator, int64_t(FBuffer.size()) - got);
  std::fill_n(FBuffer.begin() + got, clear, 0);
  int64_t length = GetMemoLength();
  if (length != -1)
    ReadCounted(offset, got, length, DestStream);
  else
    ReadTerminated(offset, got, DestStream);
}

int64_t TMemoFile::KnownFileSize(int64_t End) {
  // Memo files only grow, so a size seen once stays a lower bound; it is
  // asked for again only when a value seems to run past it.
  if (End > FKnownSize) FKnownSize = Stream()->Size();
  return FKnownSize;
}

void TMemoFile::ReadCounted(int64_t Offset, int64_t Got, int64_t Length, TStream& Dest) {
  // A length that is negative or runs past the end of the file is damage:
  // the value is what the file holds.
  int64_t available = std::max<int64_t>(0, KnownFileSize(Offset + kBlockHeaderBytes + Length) - Offset - kBlockHeaderBytes);
  Length = std::clamp<int64_t>(Length, 0, available);
  if (Length == 0) return;
  int64_t copied = std::min(Length, std::max<int64_t>(0, Got - kBlockHeaderBytes));
  int64_t position = Offset + FFirstRead;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Dest)) {
    // The rest of the value goes straight into the stream's memory in one
    // read.
    memory->SetSize(Length);
    std::memcpy(memory->Memory(), FBuffer.data() + kBlockHeaderBytes, size_t(copied));
    if (copied < Length && Got == FFirstRead) {
      int64_t n = ReadBlockAt(position, memory->Memory() + copied, Length - copied);
      if (n > 0) copied += n;
    }
    if (copied < Length) memory->SetSize(copied);
    memory->SetPosition(copied);
    return;
  }
  Dest.SetSize(Length);
  Dest.SetPosition(0);
  Dest.WriteBuffer(FBuffer.data() + kBlockHeaderBytes, copied);
  while (copied < Length && Got == FFirstRead) {
    int64_t wanted = std::min(Length - copied, FChunkSize);
    int64_t n = ReadBlockAt(position, FBuffer.data(), wanted);
    if (n <= 0) break;
    Dest.WriteBuffer(FBuffer.data(), n);
    copied += n;
    position += n;
    if (n < wanted) break;  // the file ended early: stop on the short read
  }
  if (copied < Length) Dest.SetSize(copied);
}

void TMemoFile::ReadTerminated(int64_t Offset, int64_t Got, TStream& Dest) {
  // The value ends at the first 1A followed by 1A or 0, wherever it lies in
  // a block or across a block boundary, or at the end of the file.  A lone
  // 1A is part of the value: ending there would run the next rewrite of the
  // value over the values that follow it.
  int64_t position = Offset;
  int64_t wanted = FFirstRead;
  int64_t n = Got;
  bool lastWasEnd = false;  // the previous chunk ended with a copied 1A
  for (;;) {
    const uint8_t* b = FBuffer.data();
    if (lastWasEnd && (n <= 0 || b[0] == kEndOfText || b[0] == 0)) {
      Dest.SetSize(Dest.Size() - 1);
      return;
    }
    if (n <= 0) return;
    const uint8_t* p = b;
    const uint8_t* last = b + n - 1;
    while ((p = static_cast<const uint8_t*>(std::memchr(p, kEndOfText, size_t(last - p)))) != nullptr) {
      if (p[1] == kEndOfText || p[1] == 0) {
        Dest.WriteBuffer(b, p - b);
        return;
      }
      ++p;
    }
    Dest.WriteBuffer(b, n);
    if (n < wanted) {
      // The end of the file: a 1A there is a cut-off terminator.
      if (b[n - 1] == kEndOfText) Dest.SetSize(Dest.Size() - 1);
      return;
    }
    lastWasEnd = b[n - 1] == kEndOfText;
    position += n;
    // Most values end within a few blocks: the reads grow four times at a
    // step up to the chunk size, so a short value is not followed by a
    // whole chunk of the values after it.
    wanted = std::min(FChunkSize, wanted * 4);
    n = ReadBlockAt(position, FBuffer.data(), wanted);
  }
}

// ---- writing

void TMemoFile::WriteMemo(int32_t& BlockNo, int64_t ReadSize, TStream& Src) {
  int64_t size = Src.Size();
  if (size <= 0) {
    BlockNo = 0;
    return;
  }
  if (!FOpened || FBlockSize == 0 || !Stream()) throw EDbaseError(Format(STRING_MEMO_FILE_MISSING, {FileName()}));
  // A terminated value that holds its own end mark would read back cut short.
  if (TerminatorBytes() > 0 && HoldsEndMark(Src, size)) throw EDbaseError(STRING_MEMO_HOLDS_END_MARK);
  int64_t headerBytes = ValueHeaderBytes();
  if (headerBytes > 0 && size > int64_t(std::numeric_limits<uint32_t>::max()) - headerBytes)
    throw EDbaseError(Format(STRING_MEMO_TOO_LARGE, {static_cast<long long>(size)}));
  int64_t needed = CeilDiv(size + headerBytes + TerminatorBytes(), FBlockSize);
  int64_t had = ReadSize > 0 ? CeilDiv(ReadSize, FBlockSize) : 0;

  if (had >= needed && BlockNo >= FirstDataBlock()) {
    // Fits where the old value was; the table's record lock covers it.
    WriteValue(BlockNo, needed, Src, size);
    return;
  }

  int64_t first;
  {
    THeaderPageLock lock(*this);
    if (NeedLocks()) {
      // Others may have appended since this object last looked.
      ReadHeader();
      PrepareHeader();
    }
    first = AppendBlock();
    if (first + needed > std::numeric_limits<int32_t>::max())
      throw EDbaseError(Format(STRING_MEMO_TOO_LARGE, {static_cast<long long>(size)}));
    WriteValue(first, needed, Src, size);
    SetFreeBlock(uint32_t(first + needed));
    WriteHeader();
  }
  BlockNo = int32_t(first);
}

bool TMemoFile::HoldsEndMark(TStream& Src, int64_t Size) {
  // Reading stops at a 1A followed by 1A or 00; a 1A last would join the
  // terminator.
  uint8_t chunk[4096];
  uint8_t previous = 0;
  Src.SetPosition(0);
  for (int64_t at = 0; at < Size;) {
    const int64_t n = std::min<int64_t>(sizeof chunk, Size - at);
    Src.ReadBuffer(chunk, n);
    for (int64_t i = 0; i < n; ++i) {
      if (previous == kEndOfText && (chunk[i] == kEndOfText || chunk[i] == 0)) return true;
      previous = chunk[i];
    }
    at += n;
  }
  Src.SetPosition(0);
  return previous == kEndOfText;
}

void TMemoFile::WriteValue(int64_t FirstBlock, int64_t Blocks, TStream& Src, int64_t Size) {
  int64_t total = Blocks * FBlockSize;
  int64_t position = FirstBlock * FBlockSize;
  int64_t sourceLeft = Size;
  int terminatorLeft = TerminatorBytes();
  bool first = true;
  Src.SetPosition(0);
  for (int64_t written = 0; written < total;) {
    int64_t chunk = std::min(FChunkSize, total - written);
    uint8_t* b = FBuffer.data();
    std::memset(b, kBlank, size_t(chunk));
    int64_t used = 0;
    if (first && ValueHeaderBytes() > 0) {
      MakeBlockHeader(b, uint32_t(Size));
      used = kBlockHeaderBytes;
    }
    int64_t take = std::min(chunk - used, sourceLeft);
    Src.ReadBuffer(b + used, take);
    used += take;
    sourceLeft -= take;
    while (used < chunk && terminatorLeft > 0) {
      b[used++] = kEndOfText;
      --terminatorLeft;
    }
    WriteBlockAt(position, b, chunk);
    position += chunk;
    written += chunk;
    first = false;
  }
}

// ------------------------------------------------------------- TNullMemoFile

TNullMemoFile::TNullMemoFile(TPagedFile* ADbfFile) : TMemoFile(ADbfFile) {}

TNullMemoFile::~TNullMemoFile() { Close(); }

void TNullMemoFile::Open() { SetOpened(true); }

void TNullMemoFile::Close() { SetOpened(false); }

// ------------------------------------------------------------------- opening

std::string MemoFileNameFor(const std::string& TableFileName, TXBaseVersion Version) {
  size_t nameStart = TableFileName.find_last_of("/\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = TableFileName.rfind('.');
  std::string base = dot != std::string::npos && dot >= nameStart ? TableFileName.substr(0, dot) : TableFileName;
  return base + (Version == xFoxPro ? ".fpt" : ".dbt");
}

std::string FindMemoFile(const std::string& TableFileName, TXBaseVersion Version) {
  std::string wanted = MemoFileNameFor(TableFileName, Version);
  std::error_code ec;
  if (fs::exists(fs::path(wanted), ec)) return wanted;
  fs::path wantedPath(wanted);
  fs::path dir = wantedPath.has_parent_path() ? wantedPath.parent_path() : fs::path(".");
  std::string name = wantedPath.filename().string();
  auto sameIgnoringCase = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
             return std::tolower(x) == std::tolower(y);
           });
  };
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (sameIgnoringCase(candidate, name) && it->is_regular_file(ec)) {
      return wantedPath.has_parent_path() ? (dir / candidate).string() : candidate;
    }
  }
  return wanted;
}

namespace {

std::unique_ptr<TMemoFile> MakeMemoFile(TPagedFile* ADbfFile, TXBaseVersion Version) {
  if (Version == xFoxPro) return std::make_unique<TFoxProMemoFile>(ADbfFile);
  return std::make_unique<TDbaseMemoFile>(ADbfFile);
}

// An existing memo file must never be emptied because the table was opened
// in a create mode.
TPagedFileMode OpenModeOf(TPagedFileMode Mode) {
  switch (Mode) {
    case pfExclusiveCreate: return pfExclusiveOpen;
    case pfReadWriteCreate: return pfReadWriteOpen;
    case pfMemoryCreate: return pfMemoryOpen;
    default: return Mode;
  }
}

}  // namespace

std::unique_ptr<TMemoFile> OpenMemoFile(TPagedFile* ADbfFile, const std::string& MemoFileName, TPagedFileMode Mode,
                                        TXBaseVersion Version) {
  TFileSystem& files = ADbfFile ? ADbfFile->FileSystem() : RealFileSystem();
  std::unique_ptr<TMemoFile> memo;
  if (files.Exists(MemoFileName))
    memo = MakeMemoFile(ADbfFile, Version);
  else
    memo = std::make_unique<TNullMemoFile>(ADbfFile);
  memo->SetFileSystem(files);
  memo->SetFileName(MemoFileName);
  memo->SetMode(OpenModeOf(Mode));
  memo->SetAutoCreate(false);
  memo->SetMemoRecordSize(0);
  memo->SetDbfVersion(Version);
  memo->Open();
  return memo;
}

std::unique_ptr<TMemoFile> CreateMemoFile(TPagedFile* ADbfFile, const std::string& MemoFileName, TPagedFileMode Mode,
                                          TXBaseVersion Version, int32_t BlockSize) {
  std::unique_ptr<TMemoFile> memo = MakeMemoFile(ADbfFile, Version);
  if (ADbfFile) memo->SetFileSystem(ADbfFile->FileSystem());
  memo->SetFileName(MemoFileName);
  memo->SetMode(Mode);
  memo->SetAutoCreate(true);
  memo->SetMemoRecordSize(BlockSize);
  memo->SetDbfVersion(Version);
  memo->Open();
  return memo;
}

}  // namespace quire
