#pragma once
// Makes the resources of this static library available; call once before the first use.
void KxResources_Init();
