// Atomic file replacement (Linux).
#include "platform/file_replace.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

// The process id of "PID-N" with N in 0..99, or 0 when the text is not that.
long temp_writer(const char* text) {
    char* end = nullptr;
    if (*text < '1' || *text > '9') return 0;
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    if (errno || pid <= 0 || *end != '-') return 0;
    const char* n = end + 1;
    const size_t digits = std::strspn(n, "0123456789");
    if (digits == 0 || digits > 2 || n[digits] != 0 || (digits == 2 && n[0] == '0')) return 0;
    return pid;
}

bool writer_gone(long pid) {
    // Our own id on a file at start means an earlier process had it; a
    // process we may not signal is alive and keeps its file.
    return pid == long(::getpid()) || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

}  // namespace

file_replace_ops file_replace_sys = default_ops;

int file_replace_sweep(const char* target, bool plain_tmp) {
    const std::string path(target);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const std::string prefix = base + ".tmp";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* rest = name + prefix.size();
        const bool ours = (plain_tmp && *rest == 0) || (*rest == '-' && temp_writer(rest + 1) != 0);
        if (!ours || (*rest == '-' && !writer_gone(temp_writer(rest + 1)))) continue;
        const std::string full = folder + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) == 0) removed += 1;
    }
    ::closedir(dir);
    return removed;
}

const file_replace_ops& file_replace_default_ops() { return default_ops; }

bool file_replace_atomic(const char* target, const void* bytes, size_t length) {
    char temp[4096];
    struct stat old;
    const bool replacing = ::stat(target, &old) == 0 && S_ISREG(old.st_mode);
    int fd = -1;
    for (int attempt = 0; attempt < TEMP_TRIES && fd < 0; ++attempt) {
        if (std::snprintf(temp, sizeof temp, "%s.tmp-%lu-%u", target, static_cast<unsigned long>(::getpid()),
                          unsigned(attempt)) >= int(sizeof temp))
            return false;
        fd = file_replace_sys.open_exclusive(temp);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // A new file stays private; a replaced one keeps its permissions (a 0644 file stays readable to others).
    if (replacing) ::fchmod(fd, old.st_mode & 07777);
    bool ok = write_all(fd, static_cast<const uint8_t*>(bytes), length);
    ok = file_replace_sys.fsync(fd) == 0 && ok;
    ok = file_replace_sys.close(fd) == 0 && ok;
    ok = ok && file_replace_sys.rename(temp, target) == 0;
    if (!ok) {
        const int error = errno;   // the caller's reason, not the clean-up's
        ::unlink(temp);
        errno = error;
        return false;
    }
    // The data is in place; a failed folder sync only weakens crash safety.
    file_replace_sys.fsync_folder(target);
    return true;
}
