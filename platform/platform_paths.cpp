// Paths on Linux: the executable's folder from /proc, full paths resolved
// without requiring the file itself to exist.
#include "platform/platform_paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <vector>

namespace {

// Folds "." and ".." and repeated separators of an absolute path.
std::string normalise(const std::string& abs) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < abs.size()) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        std::string part = abs.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace

std::string platform_exe_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool platform_full_path(const std::string& path, std::string* out) {
    if (path.empty()) return false;
    std::string abs = path;
    if (abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        abs = std::string(cwd) + "/" + path;
    }
    abs = normalise(abs);
    // Resolve the longest prefix that exists, so links in the folders count;
    // the rest (a file about to be created) is kept as written.
    std::string head = abs, tail;
    while (true) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved)) {
            std::string r = resolved;
            *out = tail.empty() ? r : normalise(r + "/" + tail);
            return true;
        }
        size_t slash = head.rfind('/');
        if (slash == std::string::npos || head == "/") break;
        tail = head.substr(slash + 1) + (tail.empty() ? "" : "/" + tail);
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
    *out = abs;
    return true;
}

bool platform_same_file(const std::string& a, const std::string& b) {
    // Another name of the same file (a hard link) is the same file.
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    std::string fa, fb;
    if (!platform_full_path(a, &fa) || !platform_full_path(b, &fb)) return true;
    if (fa.size() != fb.size()) return false;
    for (size_t i = 0; i < fa.size(); i++)
        if (std::tolower(static_cast<unsigned char>(fa[i])) != std::tolower(static_cast<unsigned char>(fb[i])))
            return false;
    return true;
}
