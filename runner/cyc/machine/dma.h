// dma.h - sprite and sample DMA as the bus sees it.
#pragma once

#include <cstdint>

bool dma_wants_bus();            // DMA takes the current (read) cycle
void dma_run();                  // the DMA's own access for one stolen cycle
void dma_clear_implicit_abort(); // end-of-cycle bookkeeping
bool dma_oam_active();           // an OAM DMA is in progress
bool dma_idle();                 // no DMA pending or running: no cycle can be taken until the APU or a write starts one
