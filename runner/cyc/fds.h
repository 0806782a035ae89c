// fds.h - the Disk System drive and registers as the board framework reaches
// them (mapper 20).
#pragma once

#include <cstddef>
#include <cstdint>

struct fds_load_options;

bool fds_load_disk(const uint8_t* image, size_t size, const fds_load_options* options);
void fds_reset();                                   // power-on reset of fds_regs and the drive
bool fds_cpu_read(uint16_t address, uint8_t* value);  // registers $4020-$40FF; true when handled
void fds_cpu_write(uint16_t address, uint8_t value);  // registers $4020-$40FF
void fds_disk_tick();                               // once per CPU cycle
bool fds_irq_line();
double fds_audio_sample();
void fds_auto_watch_read(uint16_t address);         // disk-automation anchor watch
