// save_state.h - save states (cyc_state): the whole machine between two
// frames as one file of tagged sections, checked against the running program
// before anything is touched and applied in one step.
//
// File: a 32-byte header ("CYCSTATE", version, PRG hash, cartridge digest,
// layout hash, name CRC, frame), then sections {4-byte tag, u32 length, data}
// ending with "END ". Little-endian throughout.
//
// Every operation reports failure as false plus one line in the caller's
// buffer; none prints, except the one mod-state warning of a load.
#pragma once

#include <cstddef>
#include <cstdint>

struct state_header {
    char magic[8];  // "CYCSTATE"
    uint32_t version;
    uint32_t prg_hash;
    uint32_t cart_digest;
    uint32_t layout_hash;
    uint32_t name_crc;
    uint32_t frame;
};
static_assert(sizeof(state_header) == 32, "state_header is 32 bytes");

// The writer's growing buffer.
struct state_buf {
    uint8_t* data;
    size_t length;
    size_t capacity;
    bool failed;  // a reallocation failed; later appends do nothing
};

// One section of a file image being read; data points into the image.
struct state_section {
    char tag[4];
    uint32_t length;
    const uint8_t* data;
};
constexpr int STATE_MAX_SECTIONS = 256;

// The host program's section. save(null, 0) reports the length only.
struct host_section_ops {
    size_t (*save)(void* destination, size_t capacity);
    bool (*load)(const void* data, size_t length, bool apply);
};

// Builds a whole file; on success *data is the caller's to free.
bool state_serialize(uint8_t** data, size_t* length, char* error, size_t error_size);
// Replaces path atomically (file_replace_atomic); the old file survives a failure.
bool state_save_file(const char* path, char* error, size_t error_size);
// Checks a complete image and applies it only when every check passes.
bool state_apply(const uint8_t* data, size_t length, char* error, size_t error_size);
// Reads a regular file of at most FILE_CAP_STATE bytes and applies it.
bool state_load_file(const char* path, char* error, size_t error_size);
// Checks the header and fills table; the number of sections before "END ", or -1.
int state_split_sections(const uint8_t* data, size_t length, state_section* table, char* error, size_t error_size);
uint32_t state_layout_hash();
void state_buf_append(state_buf* buffer, const char tag[4], const void* data, size_t length);
void state_set_host_section(const host_section_ops* ops);  // null unregisters

// The runner's host section: disk front end and the frame to continue at.
constexpr size_t HOST_STATE_SIZE = 40;
size_t host_state_save(void* destination, size_t capacity);
bool host_state_load(const void* data, size_t length, bool apply);
extern uint32_t state_continue_frame;  // the frame a loaded state continues at
