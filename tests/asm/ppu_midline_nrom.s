; The mid-line write probe on NROM, for the PPU's fast paths.
NROM = 1
.include "ppu_midline.s"
