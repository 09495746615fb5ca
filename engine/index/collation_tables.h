// The language drivers' collations registered at start-up (the tables are
// generated; see collation_tables.cpp).
#pragma once

#include "engine/index/collation.h"

namespace quire {

struct TStandardCollation {
  int Id;
  const char* Name;
  PCollationTable Table;  // nullptr: the binary collation
};

constexpr int STANDARD_COLLATION_COUNT = 48;
extern const TStandardCollation StandardCollations[STANDARD_COLLATION_COUNT];

}  // namespace quire
