// Disk System drive, registers and sound (mapper 20).
#include "runner/cyc/fds.h"

// Not yet modelled: no disk loads; the registers read as open bus.
bool fds_load_disk(const uint8_t*, size_t, const fds_load_options*) { return false; }
void fds_reset() {}
bool fds_cpu_read(uint16_t, uint8_t*) { return false; }
void fds_cpu_write(uint16_t, uint8_t) {}
void fds_disk_tick() {}
bool fds_irq_line() { return false; }
double fds_audio_sample() { return 0.0; }
void fds_auto_watch_read(uint16_t) {}
