// libFuzzer entry point: a memo file made of arbitrary bytes.
//
// The first byte chooses the kind (low two bits: dBase III, dBase IV, dBase 7
// or FoxPro) and whether a value is also written (bit 2).  The rest is the
// file, held in a memory stream.  Opening and reading must end in values no
// longer than the file or in one of the engine's exceptions, never in a
// crash, a hang or a read beyond a buffer.  Blocks read: 1, 2, the block the
// header names as next free, and blocks named by the bytes at offsets 8, 12
// and 16 of the file.  A written value must read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/memo/dbase_memo_file.h"
#include "engine/memo/foxpro_memo_file.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace quire;
  if (Size == 0) return 0;
  const uint8_t options = Data[0];
  static const TXBaseVersion kVersions[] = {xBaseIII, xBaseIV, xBaseVII, xFoxPro};
  const TXBaseVersion version = kVersions[options & 3];
  const bool write = (options & 4) != 0;

  TMemoryStream file;
  if (Size > 1) file.WriteBuffer(Data + 1, int64_t(Size - 1));
  file.SetPosition(0);

  std::unique_ptr<TMemoFile> memo;
  if (version == xFoxPro)
    memo = std::make_unique<TFoxProMemoFile>(nullptr);
  else
    memo = std::make_unique<TDbaseMemoFile>(nullptr);
  memo->SetMode(pfMemoryOpen);
  memo->SetStream(&file);
  memo->SetDbfVersion(version);

  try {
    memo->Open();
    std::vector<int32_t> blocks = {1, 2};
    const uint8_t* body = Data + 1;
    size_t bodySize = Size - 1;
    if (bodySize >= 4) {
      uint32_t next = version == xFoxPro ? LoadBE32(body) : LoadLE32(body);
      blocks.push_back(int32_t(next));
    }
    for (size_t at : {8u, 12u, 16u})
      if (bodySize >= at + 4) blocks.push_back(int32_t(LoadLE32(body + at)));

    TMemoryStream value;
    for (int32_t block : blocks) {
      memo->ReadMemo(block, value);
      if (value.Size() > file.Size()) std::abort();
    }

    if (write) {
      TMemoryStream src;
      const int64_t n = int64_t(bodySize % 1500) + 1;
      for (int64_t i = 0; i < n; ++i) {
        uint8_t b = uint8_t('A' + i % 26);
        src.WriteBuffer(&b, 1);
      }
      int32_t block = 0;
      memo->WriteMemo(block, 0, src);
      memo->ReadMemo(block, value);
      if (value.Size() != src.Size() || std::memcmp(value.Memory(), src.Memory(), size_t(n)) != 0) std::abort();
    }
  } catch (const Exception&) {
    // The engine's errors are the expected way for damaged input to end.
  }
  return 0;
}
