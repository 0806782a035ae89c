// mod_state_file.h - the system calls through which state.toml is written.
// The selection is user data: it goes to state.toml.tmp, is forced to disk
// and renamed over state.toml, so a failure at any step leaves the previous
// file whole. Tests swap single entries to inject failures.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct mod_state_file_ops {
    int (*open)(const char* path);   // fd (created or truncated), or -1 with errno
    ssize_t (*write)(int fd, const void* data, size_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
extern mod_state_file_ops mod_state_file_sys;   // the calls in use
const mod_state_file_ops& mod_state_file_default_ops();
