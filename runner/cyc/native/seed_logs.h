// seed_logs.h - the seed logs that tell the code generator what still ran on
// the interpreter: the miss log (PRG ROM instruction starts), the capture log
// (RAM code that no view covered, with snapshots of the RAM around it and
// bytes that changed under compiled views) and the RAM-view list. The miss
// and capture logs merge with the file's previous contents when written, so
// runs accumulate.
#pragma once

#include <cstdint>
#include <cstdio>

struct capture_variant {
    uint8_t length;    // 1..3
    uint8_t bytes[3];  // opcode and operands, zero beyond length
    uint32_t count;
};

struct capture_snapshot {
    uint8_t data[1026];    // the chunk's 1024 bytes and the two after it
    uint8_t pc_bits[128];  // bit k: an instruction at base + k was recorded against it
    uint8_t pad[2];
    uint32_t count;
};
static_assert(sizeof(capture_snapshot) == 1160, "capture_snapshot");

constexpr uint32_t CAPTURE_SNAPSHOT_BYTES = 1026;
constexpr uint32_t CAPTURE_MAX_VARIANTS = 32768;
constexpr uint32_t CAPTURE_MAX_SNAPSHOTS = 256;

extern uint8_t capture_on;          // set by capture_log_init
extern uint32_t captures_dropped;   // records that found no room
extern const uint8_t insn_length[256];  // 6502 instruction lengths (BRK counts 2)

void capture_log_init();  // allocate the tables and turn the capture on (once)
void capture_record_insn(uint16_t pc);  // an interpreted RAM instruction, read from memory
void ramview_capture_insn(uint32_t slot, const uint8_t* bytes, uint32_t length, uint32_t count);
void ramview_capture_chunk(uint32_t chunk, uint16_t pc, const uint8_t* source, const uint8_t* bytes, uint32_t length,
                           uint32_t count);
void ramview_capture_volatile(uint16_t address, uint8_t value, uint32_t image_id, uint32_t count);
// Merges the old log and replaces it atomically: the insn lines written; -1 when
// the capture is off or the file cannot be written; -2 when the old file is
// not a regular file or is too large (reported, left as it is).
int32_t capture_log_write(const char* path, const char* program_name);
// Folds an existing log into the tables; a missing file is nothing; false
// (reported) for a file that is not a regular one or is too large.
bool capture_log_merge(const char* path);
char* capture_log_read_line(FILE* file);   // malloc'd line without its end, null at the end of the file
void capture_log_discard();                // free the tables and turn the capture off (tests)

// Merges, replaces the file atomically and prints the summary line: 0 when
// written, -1 when it cannot be written, -2 when the old file was refused (reported).
int miss_log_write(const char* path, const char* program_name);
// Folds an existing miss log into the ROM start counters; a missing file is
// nothing; false (reported) for a file that is not a regular one or is too large.
bool miss_log_merge(const char* path);
void ramview_list_write(FILE* file);

const char* seed_log_program_name();  // the build's short program name, "cyc_interp" without one
