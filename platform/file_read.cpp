// Bounded reading of regular files (Linux).
#include "platform/file_read.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FILE* refuse(FILE* file, file_read_result* r, file_read_status status, int error, const char* reason) {
    if (file) std::fclose(file);
    r->status = status;
    r->error = error;
    std::snprintf(r->reason, sizeof r->reason, "%s", reason);
    errno = error;
    return nullptr;
}

}  // namespace

FILE* file_open_regular(const char* path, const char* mode, uint64_t cap, file_read_result* r) {
    *r = {};
    // Without O_NONBLOCK, opening a FIFO waits for a writer (for ever); the
    // type check below refuses it before a byte is read.
    const int fd = path && *path ? ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) {
        const int error = path && *path ? errno : ENOENT;
        return refuse(nullptr, r, error == ENOENT ? FILE_READ_MISSING : FILE_READ_UNREADABLE, error, "");
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(nullptr, r, FILE_READ_UNREADABLE, error, "read error");
    }
    // A folder opens too, and a device or pipe has no end to read to.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(nullptr, r, FILE_READ_NOT_REGULAR, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file");
    }
    if (uint64_t(st.st_size) > cap) {
        ::close(fd);
        char reason[64];
        std::snprintf(reason, sizeof reason, "larger than %llu bytes", static_cast<unsigned long long>(cap));
        return refuse(nullptr, r, FILE_READ_TOO_LARGE, EFBIG, reason);
    }
    FILE* file = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? ::fdopen(fd, mode) : nullptr;
    if (!file) {
        const int error = errno;
        ::close(fd);
        return refuse(nullptr, r, FILE_READ_UNREADABLE, error, "");
    }
    return file;
}

uint8_t* file_read_whole(const char* path, uint64_t cap, size_t* size, file_read_result* r) {
    *size = 0;
    FILE* file = file_open_regular(path, "rb", cap, r);
    if (!file) return nullptr;
    struct stat st = {};
    ::fstat(fileno(file), &st);
    const size_t length = size_t(st.st_size);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!bytes) {
        refuse(file, r, FILE_READ_NO_MEMORY, ENOMEM, "out of memory");
        return nullptr;
    }
    // Reading one byte past the end also catches a file that grew meanwhile.
    const bool whole =
        (!length || std::fread(bytes, 1, length, file) == length) && std::fgetc(file) == EOF && !std::ferror(file);
    if (!whole) {
        std::free(bytes);
        refuse(file, r, FILE_READ_UNREADABLE, errno ? errno : EIO, "read error");
        return nullptr;
    }
    std::fclose(file);
    *size = length;
    return bytes;
}

const char* file_read_why(const file_read_result* r) { return r->reason[0] ? r->reason : std::strerror(r->error); }
