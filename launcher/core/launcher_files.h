// launcher_files.h - remembered paths (rom.cfg, disc.cfg, bios.cfg) and the
// small file utilities of the launcher core. Paths compare exactly or by
// inode: file names on this system are case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameDescriptor;
struct LauncherModel;

// Up to this many bytes are read whole (game files, patches).
constexpr uint64_t LAUNCHER_READ_CAP = 256ull << 20;

int remembered_game_lookup(const GameDescriptor* d, const char* initial_game_path, char* out, size_t size);
void remembered_rom_save(const LauncherModel* m);
void remembered_paths_save(const LauncherModel* m);
int remembered_path_read(const char* name, char* out, size_t size);
// Writes "path\n" atomically, or deletes the file for an empty path.
void remembered_path_write(const char* folder, const char* name, const char* path);
int exe_dir(char* out, size_t size);
// Replaces a file the launcher writes atomically (the old one stays whole on
// failure), first removing the temporary a write of it killed mid-way left.
bool launcher_replace_file(const char* path, const void* bytes, size_t size);
// A new malloc'd copy of a regular file (one byte for an empty one); the caller frees it.
bool read_whole_file(const char* path, uint8_t** data, size_t* size);
int same_file_stem(const char* a, const char* b);
int disc_name_substitute(const char* name, const char* word, bool space, int old_number, int new_number, char* out,
                         size_t size);
// True when both name the same existing file (same device and inode), or are byte-identical texts.
bool launcher_same_path(const char* a, const char* b);
// True when the path names a regular file that opens for reading.
bool launcher_file_opens(const char* path);
// Copies src into a fixed buffer, cut to fit; null copies "".
void launcher_copy_text(char* out, size_t size, const char* src);
