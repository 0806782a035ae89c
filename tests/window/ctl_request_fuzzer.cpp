// libFuzzer target for the control port's request handling: any byte string
// is framed into lines and dispatched to commands that read every kind of
// member and quote what they read, as the window's commands do. No client is
// connected, so replies go nowhere. A crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/cyc/window/ctl_server.h"

namespace {

void read_members(int, const char* line) {
    int number = 0;
    bool flag = false;
    char small[4], path[1024], quoted[16], wide[512];
    ctl_get_int(line, "id", &number);
    ctl_get_int(line, "addr", &number);
    ctl_get_bool(line, "open", &flag);
    ctl_get_string(line, "name", small, sizeof small);
    if (ctl_get_string(line, "path", path, sizeof path)) {
        ctl_quote(path, quoted, sizeof quoted);
        ctl_quote(path, wide, sizeof wide);
        ctl_quote(path, small, 2);
    }
    ctl_reply_ok(number, path);
    ctl_reply_error(number, line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ctl_register("r", "reads members", read_members);
    ctl_register("ping", "", read_members);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // Line by line, so a line that closes the (absent) client does not hide the rest.
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == '\n') {
            ctl_take_bytes(bytes + start, i + 1 - start);
            start = i + 1;
        }
    ctl_take_bytes(bytes + start, size - start);
    ctl_take_bytes("\n", 1);
    return 0;
}
