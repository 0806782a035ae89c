// file_replace.h - atomic replacement of a file that holds user data: the
// bytes go to a uniquely named temporary file beside the target, are forced
// to disk, and the temporary is renamed over the target; the folder is then
// synced so the rename itself survives a crash. Any failure removes the
// temporary and leaves the previous target untouched. A replaced file keeps
// its permission bits; a new one is created 0600.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

bool file_replace_atomic(const char* target, const void* bytes, size_t length);

// Removes what a writer killed mid-save left beside target: "target.tmp-PID-N"
// (N 0..99) whose process is gone, and, with plain_tmp, "target.tmp" (the
// older save-state naming). Only regular files of exactly those names are
// touched. Returns the number removed. Called at start for each save target.
int file_replace_sweep(const char* target, bool plain_tmp);

// The system calls the replacement goes through. Tests swap single entries
// to inject failures (a short write, a full disk, a failed rename).
struct file_replace_ops {
    int (*open_exclusive)(const char* path);   // fd, or -1 with errno (EEXIST: name taken)
    ssize_t (*write)(int fd, const void* data, size_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*fsync_folder)(const char* target);   // sync the folder that holds target
};
extern file_replace_ops file_replace_sys;       // the calls in use
const file_replace_ops& file_replace_default_ops();
