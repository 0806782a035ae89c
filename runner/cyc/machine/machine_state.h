// machine_state.h - the machine's fixed global state blocks.
//
// These blocks are an ABI: save states copy them whole, generated native code
// names their fields, and dumps walk them by offset. Field order and widths
// are fixed; every block carries a static_assert on its size. No bitfields,
// no pointers except the PRG/CHR buffers of cart_state.
//
// Index
//   [SECTION] CPU side: cpu_regs, hw_state, run_control
//   [SECTION] Machine settings: machine_settings, region_state, extra_lines_state, zapper_state
//   [SECTION] PPU block: ppu_state + OAM, palette RAM, nametable RAM
//   [SECTION] APU block: apu_state
//   [SECTION] Cartridge block: rom_header_info, eeprom_24cxx, datach_reader, fds_regs, board_regs, cart_state
//   [SECTION] Global instances
#pragma once

#include <cstddef>
#include <cstdint>

//-----------------------------------------------------------------------------
// [SECTION] CPU side
//-----------------------------------------------------------------------------

// The 6502 register file. Flags are separate bytes; the packed P byte exists
// only while it is pushed, pulled or traced.
struct cpu_regs {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t c, z, i, d, v, n;
    uint8_t nmi_line;       // NMI input as last sampled (nonzero = asserted)
    uint8_t nmi_edge;       // rising edge seen, not yet serviced
    uint8_t nmi_pending;    // NMI to service at the next instruction boundary
    uint8_t irq_pending;    // IRQ to service at the next instruction boundary
    uint8_t reset_active;   // next interrupt sequence is a reset
    uint8_t jammed;         // a JAM opcode halted the CPU
    uint8_t reset_pending;  // powered on, reset sequence not yet run
};
static_assert(sizeof(cpu_regs) == 20, "cpu_regs is a save-state section");

// The CPU side of the bus.
struct hw_state {
    uint8_t tick;           // master-clock tick within the cycle (0..11 NTSC, 0..15 PAL)
    uint8_t align;          // CPU/PPU alignment 0..3
    uint64_t cycles;        // CPU cycles since power-on, DMA cycles included
    uint16_t cpu_addr;      // address of the current bus cycle
    uint8_t cpu_reading;    // current cycle is a read or opcode fetch
    uint8_t data_bus;       // external data bus: what open-bus reads return
    uint8_t internal_bus;   // CPU internal bus (differs after $4015 reads)
    uint8_t data_driven;    // a device drove the bus during the last read
    uint8_t irq_line;       // combined IRQ input
    uint8_t ram[2048];
};
static_assert(sizeof(hw_state) == 2072, "hw_state is a save-state section");
static_assert(offsetof(hw_state, ram) == 23, "hw_state layout");

// Bytes through which the machine tells native code and the frame runner to
// stop, plus the bookkeeping of isolated calls.
struct run_control {
    uint8_t native_suspended;       // dispatcher runs only the interpreter
    uint8_t frame_done;             // PPU finished the picture
    uint8_t line_callback_due;      // PPU reached the host's callback line
    uint8_t cpu_stop;               // leave native code at the next instruction boundary
    int32_t dma_stolen;             // whole cycles DMA took at the start of this cycle
    uint64_t isolated_device_writes;
    uint64_t isolated_budget;
    uint64_t isolated_cycles;
    uint8_t isolated;               // isolated mode: the master clock stands still
};

//-----------------------------------------------------------------------------
// [SECTION] Machine settings
//-----------------------------------------------------------------------------

enum : int32_t { RAM_INIT_PATTERN = 0, RAM_INIT_ZEROS = 1, RAM_INIT_ONES = 2 };
enum : int32_t { REGION_NTSC = 0, REGION_PAL = 1 };

// Survives power-on and loading.
struct machine_settings {
    int32_t ram_init;       // RAM_INIT_*
    int32_t region;         // REGION_* used at the next power-on
    uint8_t opcode_fetch;   // current cycle is an opcode fetch
    uint8_t palette_built;  // RGB palette built (once per process)
};

struct region_state {
    uint8_t pal;    // running with PAL timing
    uint8_t phase;  // PAL: position 0..4 in the 5-cycle dot pattern
};

struct extra_lines_state {
    uint16_t scanlines;  // extra lines after line 240 (0..262, mapper 4 only)
    uint16_t line;       // current extra line while they run
    uint8_t active;      // extra lines running: the APU is not stepped
};

struct zapper_state {
    uint64_t dot_counter;   // PPU dots since power-on or port choice
    uint64_t light_until;   // gun sees light while dot_counter < light_until
    int16_t aim_x;          // 0..255, or -1 off screen
    int16_t aim_y;          // 0..239, or -1 off screen
    uint8_t port;           // 0 none, 1 on $4016, 2 on $4017
    uint8_t trigger;
};

struct zapper_status {
    uint32_t port;
    int32_t x, y;
    uint8_t trigger;
    uint8_t light;
};

//-----------------------------------------------------------------------------
// [SECTION] PPU block
//-----------------------------------------------------------------------------

// 272 bytes of registers and pipeline state, followed in memory by OAM,
// palette RAM and nametable RAM: save states copy the 4656 bytes as one run.
struct ppu_state {
    uint16_t scanline, dot;
    uint8_t odd_frame, skipped_dot;
    uint8_t nmi_enable, inc32, sprite16, sprite_table, bg_table;
    uint8_t greyscale, emphasis;
    uint8_t show_bg8, show_spr8, show_bg, show_spr;
    uint8_t eval_bg, eval_spr, instant_bg, instant_spr, render_count;
    uint8_t w2001_value, w2001_delay, w2001_emph_delay, w2001_oam_delay, w2001_was_rendering;
    uint8_t w2005_value, w2005_delay, w2006_delay, copy_v;
    uint16_t w2006_value, w2006_old_v;
    uint16_t v, t;
    uint8_t fine_x, addr_latch;
    uint8_t vblank, s0hit, s0hit_late, s0hit_pending1, s0hit_pending2, can_s0hit;
    uint8_t overflow, overflow_late;
    uint8_t vset, vset_latch1, vset_latch2, vblank_pending, read2002;
    uint8_t io_bus;
    uint64_t io_decay_clock;
    uint64_t io_decay_deadline[8];
    uint64_t io_decay_next;  // smallest deadline ahead; all ones when none (not in the field table)
    uint8_t read_buffer, oam_addr;
    uint16_t vbus;
    uint8_t octal_latch, ale, rd, wr, rd_sr, wr_sr;
    uint8_t rl[5], wl[5];
    uint8_t pd_rb, rd_ale, wr_ale, db_par, tstep_latch, blnk_latch, pal_enable, write_data;
    uint16_t par_chr;
    uint8_t fetch_data, commit, lo_plane, hi_plane, attribute, attr_latch;
    uint16_t bg_lo, bg_hi, attr_lo, attr_hi;
    uint8_t oam2[32];
    uint8_t oam2_addr, oam2_full, oam2_reset;
    uint8_t eval_tick, eval_wrapped, eval_nine, eval_odd_corrupt;
    uint16_t sprite_row;
    uint8_t oam_buffer_in, oam_buffer, oam_latch;
    uint8_t spr_lo[8], spr_hi[8], spr_attr[8], spr_x[8];
    uint8_t load_tile, load_attr, next_has_s0, cur_has_s0;
    uint8_t oamc_disabled, oamc_disabled_now, oamc_pending, oamc_index, oamc_reenabled;
    uint8_t palc_disabled, palc_v_left;
    uint8_t color[4];
};
static_assert(sizeof(ppu_state) == 272, "ppu_state layout");
static_assert(offsetof(ppu_state, io_decay_next) == 128, "io_decay_next sits behind the deadlines");

struct ppu_block {
    ppu_state st;
    uint8_t oam[256];
    uint8_t palette_ram[32];
    uint8_t nametable_ram[4096];  // CIRAM in the first 2 KB; all 4 KB with four-screen boards
};
static_assert(sizeof(ppu_block) == 4656, "the PPU block is one save-state run");

//-----------------------------------------------------------------------------
// [SECTION] APU block
//-----------------------------------------------------------------------------

enum { APU_LEN_COUNTER = 0, APU_LEN_HALT = 1, APU_LEN_RELOAD_PENDING = 2, APU_LEN_RELOAD_VALUE = 3, APU_LEN_ENABLED = 4 };

struct apu_state {
    uint8_t put, five_step, irq_inhibit;
    int8_t reset_delay;
    uint16_t counter;
    uint8_t quarter, half, frame_irq, frame_irq_clear, frame_irq_out;
    uint8_t len[4][5];  // per channel (pulse 1, pulse 2, triangle, noise): APU_LEN_*
    uint8_t reg[16];    // last bytes written to $4000-$400F
    uint8_t dmc_irq_enable, dmc_loop, dmc_irq;
    uint16_t dmc_rate, dmc_timer;
    uint8_t dmc_level;
    uint16_t dmc_sample_addr, dmc_sample_len, dmc_bytes, dmc_addr;
    uint8_t dmc_buffer, dmc_bits, dmc_silent, dmc_have_buffer, dmc_shifter, dmc_out_silent;
    uint8_t dmc_playing, dmc_enable, dmc_enable_delay, dmc_start_delay, dmc_dma_cooldown;
    uint8_t implicit_abort, implicit_abort_armed, dmc_dma, dmc_dma_halt;
    uint8_t oam_dma, oam_dma_first, oam_dma_halt, oam_dma_aligned, oam_dma_page, oam_dma_index, oam_dma_value;
    uint8_t strobe, strobed;
    uint8_t shift[2], shift_delay[2], buttons[2];
    // Channel internals: saved with the block, not in the field table.
    uint16_t pulse1_period, pulse1_timer;
    uint8_t pulse1_step, pulse1_env_start, pulse1_env_div, pulse1_env_vol, pulse1_sweep_div, pulse1_sweep_reload;
    uint16_t pulse2_period, pulse2_timer;
    uint8_t pulse2_step, pulse2_env_start, pulse2_env_div, pulse2_env_vol, pulse2_sweep_div, pulse2_sweep_reload;
    uint16_t tri_period, tri_timer;
    uint8_t tri_step, tri_linear, tri_linear_reload, tri_out;
    uint16_t noise_period, noise_timer, noise_lfsr;
    uint8_t noise_env_start, noise_env_div, noise_env_vol;
};
static_assert(sizeof(apu_state) == 132, "apu_state is a save-state section");

//-----------------------------------------------------------------------------
// [SECTION] Cartridge block
//-----------------------------------------------------------------------------

// A parsed iNES / NES 2.0 header.
struct rom_header_info {
    uint32_t prg_rom_size, chr_rom_size;
    uint32_t prg_ram_size, prg_nvram_size;
    uint32_t chr_ram_size, chr_nvram_size;
    uint16_t mapper;
    uint8_t submapper, nes2, four_screen, vertical, battery, trainer, timing, console_type;
    uint64_t data_offset;  // 16, or 528 with a trainer
};
static_assert(sizeof(rom_header_info) == 48, "rom_header_info layout");

// A Bandai serial EEPROM (24C01 / 24C02).
struct eeprom_24cxx {
    uint8_t data[256];
    int16_t size;  // 256, 128, or 0 = no chip
    uint8_t scl, sda, out, state, next_state, bit_count, shift_in, address;
    uint8_t pending[4];
    uint8_t pending_mask, page_base, ack_phase;
    uint64_t commit_cycle;
};
static_assert(sizeof(eeprom_24cxx) == 288, "eeprom_24cxx layout");

struct datach_reader {
    uint8_t bits[192];  // one module each: 1 space, 0 bar
    uint32_t length;
    uint32_t module_cycles;
    uint64_t start_cycle;
};
static_assert(sizeof(datach_reader) == 208, "datach_reader layout");

// Disk System registers (bytes 0-39) and sound unit (bytes 40-219). Saved and
// hashed byte for byte, so every offset is fixed.
struct fds_regs {
    uint16_t irq_reload, irq_counter;
    uint8_t irq_enabled, irq_repeat, disk_regs, sound_regs;
    uint8_t write_data, ctrl, motor_on, transfer_reset, read_mode, crc_control, rw_start, disk_irq_enabled;
    uint8_t ext_out, timer_irq, disk_irq, transfer, read_data, bad_crc, end_of_head, gap_ended;
    uint8_t scanning, prev_crc_control, at_end, reserved27;
    uint16_t crc;
    uint8_t reserved30[2];
    uint32_t delay;
    uint32_t position;
    // sound unit
    uint8_t wave[64];
    uint8_t wave_write;
    uint8_t regs[11];
    uint8_t vol_speed, vol_gain, vol_off, vol_inc;
    uint8_t mod_speed, mod_gain, mod_off, mod_inc;
    uint16_t wave_freq, mod_freq;
    uint32_t vol_timer, mod_timer;
    uint8_t master_speed, env_disabled, halt, master_vol;
    int8_t mod_counter;
    uint8_t mod_disabled, mod_pos;
    uint8_t mod_table[64];
    uint8_t reserved207;
    uint16_t mod_acc, wave_acc;
    int32_t mod_out;
    uint8_t wave_pos, output;
    uint8_t reserved218[2];
};
static_assert(sizeof(fds_regs) == 220, "fds_regs is 220 bytes");
static_assert(offsetof(fds_regs, crc) == 28 && offsetof(fds_regs, delay) == 32 && offsetof(fds_regs, wave) == 40,
              "fds_regs disk part layout");
static_assert(offsetof(fds_regs, vol_timer) == 128 && offsetof(fds_regs, mod_table) == 143 &&
                  offsetof(fds_regs, mod_acc) == 208 && offsetof(fds_regs, mod_out) == 212 &&
                  offsetof(fds_regs, wave_pos) == 216,
              "fds_regs sound part layout");

struct mmc5_regs {
    uint8_t prg_regs[5];        // $5113-$5117
    uint16_t chr_regs[12];      // $5120-$512B as 1 KB bank numbers
    uint8_t prg_mode, chr_mode;
    uint8_t ram_protect[2];
    uint8_t exram_mode, nt_map, fill_tile, fill_attr, chr_upper, last_set_b;
    uint8_t ppuctrl, ppumask;
    uint8_t split_ctrl, split_scroll, split_bank;
    uint8_t y, split_tile, split;
    uint8_t mul[2];
    uint8_t irq_line, irq_enable, irq_pending;
    uint8_t frame, line, tracked, idle, repeats, fetch, ext_byte, bg_active;
    uint16_t last_nt, nt;
    uint8_t pin_dir, pin_data, timer_running, timer_flag;
    uint16_t timer;
    uint64_t timer_mark;
    // audio
    uint8_t pulse_regs[8];        // $5000-$5007
    uint8_t pulse_length[2], pulse_step[2], pulse_env_vol[2], pulse_env_div[2], pulse_env_start[2];
    uint16_t pulse_timer[2];
    uint16_t frame_step;
    uint8_t enables;              // $5015
    uint8_t pcm_ctrl;             // $5010
    uint8_t pcm_irq;
    uint8_t pcm_level;            // $5011
};
static_assert(sizeof(mmc5_regs) == 112, "the MMC5 block is 112 bytes");

struct vrc6_regs {
    uint8_t chan[9];       // $9000-$9002, $A000-$A002, $B000-$B002
    uint8_t control;       // $9003 & 7
    uint8_t step[3];
    uint8_t accumulator;
    uint16_t timer[3];
};

struct n163_regs {
    uint8_t regs[16];
    uint8_t ram_ctrl;
    uint8_t sound_addr;
    uint8_t auto_inc;
    uint8_t tick;
    uint8_t channel;
    uint8_t reserved;
    uint16_t irq_counter;
    int16_t output;
};

struct ss88006_regs {
    uint8_t prg[3];        // PRG registers, both nibbles
    uint8_t chr[8];        // CHR registers, both nibbles
    uint8_t ram_ctrl;
    uint8_t irq_reload[4]; // reload nibbles
    uint8_t irq_ctrl;
    uint16_t irq_counter;
};

struct rambo1_regs {
    uint8_t regs[16];
    uint8_t cycle_mode;
    uint8_t prescaler;
    uint8_t irq_delay;
    uint8_t ciram_bits[8];
};

struct fme7_regs {
    uint8_t command;
    uint8_t chr[8];
    uint8_t prg[4];
    uint8_t mirror;
    uint8_t irq_ctrl;
    uint8_t reserved;
    uint16_t counter;
};

struct sunsoft5b_regs {
    uint8_t reg[16];
    uint8_t address;
    uint8_t prescaler;          // tone prescaler, counts to 16
    uint16_t tone_counter[3];
    uint8_t tone_out[3];
    uint8_t noise_half;
    uint16_t noise_counter;
    uint16_t env_counter;
    uint8_t env;                // 0-31
    uint8_t up, hold;
    uint8_t reserved;
    uint32_t lfsr;              // 17 bits
};

struct vrc7_regs {
    uint8_t reg[64];
    uint64_t phase;
    int16_t output;
    uint8_t address;
};

// The shared per-board register file, zeroed by cart_reset. Boards keep their
// registers in fixed fields; the per-board groups sit behind the common ones.
struct board_regs {
    uint8_t shift, shift_count;
    uint8_t ctrl, chr0, chr1, prg;
    uint64_t cycle_mark;
    uint8_t bank_select;
    uint8_t reg[8];
    uint8_t mirror_reg, ram_protect;
    uint8_t irq_latch, irq_counter, irq_reload, irq_enable, irq_out;
    uint8_t a12;
    uint64_t a12_low_cycle;
    uint8_t latch;
    uint8_t ppudata_reads;
    uint8_t pattern_pending;
    uint16_t pattern_addr;
    uint16_t vrc_chr[8];
    uint16_t irq_latch16, irq_counter16;
    int16_t irq_prescaler;
    uint8_t irq_mode;
    mmc5_regs mmc5;
    fds_regs fds;
    vrc6_regs vrc6;
    n163_regs n163;
    ss88006_regs ss88006;
    rambo1_regs rambo1;
    fme7_regs fme7;
    sunsoft5b_regs s5b;
    vrc7_regs vrc7;
};
static_assert(sizeof(board_regs) == 648, "board_regs is 648 bytes");

// The cartridge block: buffers, bank tables, PRG RAM and the register file.
struct cart_state {
    uint8_t* prg;              // PRG ROM buffer (BIOS on the Disk System), power-of-two size >= 4096
    uint32_t prg_size;
    uint32_t prg_banks;        // 4 KB banks in the buffer
    uint8_t* chr;              // CHR ROM or RAM; extra CHR RAM appended behind the ROM area
    uint32_t chr_size;
    uint32_t chr_banks;        // 1 KB banks in the power-of-two area
    uint8_t chr_is_ram;
    uint32_t chr_ram_offset;
    uint32_t chr_ram_size;
    uint8_t chr_writable[8];
    uint8_t ciram_slots;       // bit n: pattern slot n maps to CIRAM
    uint32_t prg_off[8];       // PRG_OFF_* encoded 4 KB entries for $8000-$FFFF
    uint32_t chr_off[8];       // byte offsets into chr per 1 KB of PPU $0000-$1FFF
    rom_header_info header;
    eeprom_24cxx eeprom[2];
    datach_reader datach;
    uint8_t exram[1024];
    uint32_t prg_ram_size;
    uint32_t prg_ram_window;
    uint16_t mapper;           // 20 = Disk System
    uint8_t mirroring;         // MIRROR_*
    uint8_t watch_ppu_bus;
    uint8_t needs_m2;
    uint8_t is_fds;
    uint8_t prg_ram[131072];
    uint8_t prg_ram_present;
    uint8_t wram_readable;
    uint8_t wram_writable;
    uint8_t reserved[7];       // keeps the register file at the block's 133720-byte end
    board_regs regs;
};
static_assert(sizeof(cart_state) == 133720, "cart_state is a save-state section");
static_assert(offsetof(cart_state, regs) + sizeof(board_regs) == sizeof(cart_state), "board_regs ends the block");

enum : uint32_t {
    PRG_OFF_RAM = 0x80000000u,       // entry is a prg_ram offset
    PRG_OFF_OPEN_BUS = 0x40000000u,  // nothing drives the bus
};

enum : uint8_t { MIRROR_HORIZONTAL = 0, MIRROR_VERTICAL = 1, MIRROR_SINGLE_LOW = 2, MIRROR_SINGLE_HIGH = 3 };

//-----------------------------------------------------------------------------
// [SECTION] Global instances
//-----------------------------------------------------------------------------

extern cpu_regs cpu;
extern hw_state hw;
extern run_control run_ctl;
extern machine_settings machine_cfg;
extern region_state region;
extern extra_lines_state extra_lines;
extern zapper_state zapper;
extern ppu_block ppu;
extern apu_state apu;
extern cart_state cart;
