// DMA engine: sprite and sample DMA stealing CPU read cycles.
#include "runner/cyc/dma.h"

// Not yet modelled: nothing ever asks for the bus.
bool dma_wants_bus() { return false; }
void dma_run() {}
void dma_clear_implicit_abort() {}
bool dma_oam_active() { return false; }
