#include "platform/exceptions.h"

namespace quire {

void Abort() { throw EAbort(); }

}  // namespace quire
