/*
 * Holds the one installed attach implementation, null until SetTableIndexAttach stores one.
 */
#include "engine/table/table_index_attach.h"

namespace quire {

namespace {
TTableIndexAttach* g_attach = nullptr;
}

TTableIndexAttach* TableIndexAttach() { return g_attach; }
void SetTableIndexAttach(TTableIndexAttach* Value) { g_attach = Value; }

}  // namespace quire
