// platform_paths.h - the executable's folder and full-path resolution.
#pragma once

#include <string>

// Folder holding the running executable, without a trailing separator; empty on failure.
std::string platform_exe_dir();

// Absolute, normalised form of path ("." and ".." folded, symlinks of existing
// parents resolved). The file itself need not exist. False on failure.
bool platform_full_path(const std::string& path, std::string* out);

// True when both paths name the same file: the same existing file (device and
// inode, so a hard link counts), or the same full path ignoring letter case;
// a path that cannot be resolved counts as the same.
bool platform_same_file(const std::string& a, const std::string& b);
