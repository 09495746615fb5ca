#include "engine/index/collation.h"

#include "engine/index/collation_tables.h"

namespace quire {

namespace {

const TCollationTable& BinaryTable() {
  static const TCollationTable Table = [] {
    TCollationTable T{};
    for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(i);
    return T;
  }();
  return Table;
}

// The registry starts with the binary collation for every id, then the
// language drivers' collations.  Registering them here, on first use, keeps
// them from depending on static initialisation order or on the linker
// keeping an otherwise unreferenced object file.
struct TRegistry {
  std::array<PCollationTable, 256> Tables;
  std::array<std::string, 256> Names;
  TRegistry() {
    Tables.fill(&BinaryTable());
    for (const TStandardCollation& C : StandardCollations) {
      Tables[C.Id] = C.Table ? C.Table : &BinaryTable();
      Names[C.Id] = C.Name;
    }
  }
};

TRegistry& Registry() {
  static TRegistry R;
  return R;
}

}  // namespace

PCollationTable BinaryCollation() { return &BinaryTable(); }

bool AddCollation(int Id, PCollationTable Table, const std::string& Name) {
  if (Id < 0 || Id > 255 || Table == nullptr) return false;
  Registry().Tables[Id] = Table;
  Registry().Names[Id] = Name.substr(0, 8);
  return true;
}

PCollationTable CollationFor(int Id) {
  if (Id < 0 || Id > 255) return nullptr;
  return Registry().Tables[Id];
}

std::string CollationName(int Id) {
  if (Id < 0 || Id > 255) return {};
  return Registry().Names[Id];
}

int CollationIdOf(const std::string& Name) {
  if (Name.empty()) return -1;
  for (int Id = 0; Id < 256; ++Id)
    if (Registry().Names[Id] == Name) return Id;
  return -1;
}

int CollatedCompare(PCollationTable Table, const uint8_t* Key1, int Len1, int Len2,
                    const uint8_t* Key2) {
  const int N = Len1 < Len2 ? Len1 : Len2;
  const bool Binary = Table == nullptr || Table == BinaryCollation();
  for (int i = 0; i < N; ++i) {
    uint8_t A = Key1[i] == 0 ? 32 : Key1[i];
    uint8_t B = Key2[i] == 0 ? 32 : Key2[i];
    if (!Binary) {
      A = (*Table)[A];
      B = (*Table)[B];
    }
    if (A != B) return A < B ? 1 : 3;
  }
  if (Len1 == Len2) return 2;
  return Len1 < Len2 ? 1 : 3;
}

}  // namespace quire
