// Frame log and WAV output.
#include "runner/cyc/runner/runner_frame_log.h"

#include <cstring>

#include "runner/cyc/machine/fds.h"
#include "runner/cyc/machine/machine.h"
#include "runner/cyc/machine/ppu.h"

namespace {

// Two bytes per pixel of a 256 by 240 picture, so 122880 bytes. Each pixel is stored as a
// little-endian 16-bit value.
constexpr uint32_t PICTURE_BYTES = 256 * 240 * 2;

// State of the line hook. A null file turns the hook off. The range first..last is inclusive, and
// a negative last means no end. The frame field holds whatever frame_log_set_frame stored most
// recently.
struct line_log_rec {
    FILE* file;
    long first, last;
    long frame;
};
line_log_rec line_log;

// Always little-endian, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void put_u32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v), at[1] = uint8_t(v >> 8), at[2] = uint8_t(v >> 16), at[3] = uint8_t(v >> 24);
}
void put_u16(uint8_t* at, uint16_t v) { at[0] = uint8_t(v), at[1] = uint8_t(v >> 8); }

}  // namespace

// A 12-byte file header: the 8 magic bytes, then FRAME_LOG_VERSION as a little-endian word.
void frame_log_header(FILE* file) {
    uint8_t head[12];
    std::memcpy(head, "CYCFRAME", 8);
    put_u32(head + 8, FRAME_LOG_VERSION);
    std::fwrite(head, 1, sizeof head, file);
}

// A record starts with nine little-endian words: frame, low and high halves of the cycle count,
// CPU RAM size, nametable size, PRG RAM size, CHR RAM size, picture size and sound size. After
// them come palette (32), OAM (256), CPU RAM, nametable, PRG RAM, CHR RAM, picture and sound, in
// that order. Palette and OAM sizes are fixed and are not written.
void frame_log_write(FILE* file, uint32_t frame) {
    uint32_t nametable_size = 0, prg_ram_size = 0, chr_ram_size = 0;
    const uint8_t* nametable = machine_nametable_ram(&nametable_size);
    const uint8_t* prg_ram = machine_prg_ram(&prg_ram_size);
    const uint8_t* chr_ram = machine_chr_ram(&chr_ram_size);
    uint8_t sound[FDS_SOUND_RECORD_SIZE];
    // The sound snapshot is taken only for a Disk System machine. Otherwise its size is 0 and no
    // sound block follows the picture.
    const uint32_t sound_size = machine_is_fds() ? uint32_t(fds_sound_snapshot(sound)) : 0;
    const uint64_t cycles = machine_cycles();
    // A null PRG or CHR RAM pointer records size 0, so the header and the writes below agree even
    // when the size call reported a nonzero size.
    const uint32_t words[9] = {frame,        uint32_t(cycles), uint32_t(cycles >> 32), 2048, nametable_size,
                               prg_ram ? prg_ram_size : 0, chr_ram ? chr_ram_size : 0, PICTURE_BYTES, sound_size};
    uint8_t head[36];
    for (int i = 0; i < 9; ++i) put_u32(head + 4 * i, words[i]);
    std::fwrite(head, 1, sizeof head, file);
    std::fwrite(machine_palette_ram(), 1, 32, file);
    std::fwrite(machine_oam(), 1, 256, file);
    std::fwrite(machine_cpu_ram(), 1, 2048, file);
    std::fwrite(nametable, 1, nametable_size, file);
    if (words[5]) std::fwrite(prg_ram, 1, words[5], file);
    if (words[6]) std::fwrite(chr_ram, 1, words[6], file);
    // Static so that 120 KB is not placed on the stack. It is reused by every call.
    static uint8_t picture[PICTURE_BYTES];
    const ppu_frame* f = machine_ppu_frame();
    for (uint32_t i = 0; i < PICTURE_BYTES / 2; ++i) put_u16(picture + 2 * i, f->pixels[i]);
    std::fwrite(picture, 1, PICTURE_BYTES, file);
    if (sound_size) std::fwrite(sound, 1, sound_size, file);
}

// Clears the frame to 0. The caller sets the real frame with frame_log_set_frame before frames
// run.
void frame_log_line_setup(FILE* file, long first, long last) { line_log = {file, first, last, 0}; }
void frame_log_set_frame(long frame) { line_log.frame = frame; }

// Every call whose current frame lies in range appends one full record, so the number of records
// depends on how often the host calls this hook.
void frame_log_line_hook() {
    if (!line_log.file) return;
    if (line_log.frame >= line_log.first && (line_log.last < 0 || line_log.frame <= line_log.last))
        frame_log_write(line_log.file, uint32_t(line_log.frame));
}

// Mono 16-bit PCM. With rate 44100 and 44100 samples, the data size is 88200, the RIFF size 88236
// and the byte rate 88200.
void wav_write_header(FILE* file, uint32_t rate, uint32_t samples) {
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + 2 * samples);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // 16 is the size of the fmt chunk, 1 the PCM format and the next 1 the channel count.
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, 1);
    put_u32(h + 24, rate);
    put_u32(h + 28, 2 * rate);
    // Block align of 2 bytes, one 16-bit mono sample.
    put_u16(h + 32, 2);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, 2 * samples);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    // Returning to the end lets later samples append after the rewritten header.
    std::fseek(file, 0, SEEK_END);
}
