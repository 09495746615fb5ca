/*
 * Holds the one installed rebuild implementation; TableIndexRebuild returns null until
 * SetTableIndexRebuild stores one.
 */
#include "engine/table/table_index_rebuild.h"

namespace quire {

namespace {
TTableIndexRebuild* g_rebuild = nullptr;
}

TTableIndexRebuild* TableIndexRebuild() { return g_rebuild; }
void SetTableIndexRebuild(TTableIndexRebuild* Value) { g_rebuild = Value; }

}  // namespace quire
