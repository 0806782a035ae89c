// Atomic file replacement (Linux).
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int TEMP_TRIES = 100;  // try numbers 0..99 per process id

int sys_open_exclusive(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

int sys_fsync_folder(const char* target) {
    const std::string path(target);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc;
}

const file_replace_ops default_ops = {sys_open_exclusive, ::write, ::fsync, ::close, ::rename, sys_fsync_folder};

bool write_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = file_replace_sys.write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

}  // namespace

file_replace_ops file_replace_sys = default_ops;

const file_replace_ops& file_replace_default_ops() { return default_ops; }

bool file_replace_atomic(const char* target, const void* bytes, size_t length) {
    char temp[4096];
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_TRIES && fd < 0; ++attempt) {
        if (std::snprintf(temp, sizeof temp, "%s.tmp-%lu-%u", target, static_cast<unsigned long>(::getpid()),
                          unsigned(attempt)) >= int(sizeof temp))
            return false;
        fd = file_replace_sys.open_exclusive(temp);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = write_all(fd, static_cast<const uint8_t*>(bytes), length);
    ok = file_replace_sys.fsync(fd) == 0 && ok;
    ok = file_replace_sys.close(fd) == 0 && ok;
    ok = ok && file_replace_sys.rename(temp, target) == 0;
    if (!ok) {
        ::unlink(temp);
        return false;
    }
    // The data is in place; a failed folder sync only weakens crash safety.
    file_replace_sys.fsync_folder(target);
    return true;
}
