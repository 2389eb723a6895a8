#include "KxResources.h"

#include <QtGlobal>

void KxResources_Init() {
  // Each resource block of this library registers itself; naming them here keeps the linker from
  // dropping them from the static library.
}
