/*
 * Holds the installed module in one file-local pointer, never owned.
 */
#include "KxLinkBasic.h"

namespace {
IKxLinkBasic* gBasic = nullptr;
}  // namespace

IKxLinkBasic* KxLink_Basic() { return gBasic; }
void KxLink_SetBasic(IKxLinkBasic* Basic) { gBasic = Basic; }
