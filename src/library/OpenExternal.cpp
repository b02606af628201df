/*
 * One list, made on the first call, is shared by all callers.
 */
#include "library/OpenExternal.h"

namespace ExternalOpen {

QStringList& pending() {
    static QStringList requests;
    return requests;
}

}  // namespace ExternalOpen
