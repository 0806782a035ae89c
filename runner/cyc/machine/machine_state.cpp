// The machine's global blocks (layouts in machine_state.h).
#include "runner/cyc/machine/machine_state.h"

cpu_regs cpu;
hw_state hw;
run_control run_ctl;
machine_settings machine_cfg;
region_state region;
extra_lines_state extra_lines;
zapper_state zapper;
ppu_block ppu;
apu_state apu;
cart_state cart;
