// Port helpers over POSIX UDP sockets, and the moderation list.
#include "launcher/core/launcher_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_read.h"
#include "platform/file_replace.h"

// Takes the text after the last ':' so "host:9000" and "[::1]:9000" both give 9000; null text, no
// colon, an empty tail or a port outside 1..65535 such as "host:0" or "host:70000" give 7777.
int port_from_address(const char* text) {
    if (!text) return 7777;
    const char* colon = std::strrchr(text, ':');
    if (!colon || !colon[1]) return 7777;
    // Digits only: "9000x", " 9000" and "+9000" are not ports.
    const char* digits = colon + 1;
    // Capping the run at five digits before strtol turns "0000009000" away and keeps strtol from
    // ever meeting a number beyond long.
    if (std::strspn(digits, "0123456789") != std::strlen(digits) || std::strlen(digits) > 5) return 7777;
    const long port = std::strtol(digits, nullptr, 10);
    return port >= 1 && port <= 65535 ? int(port) : 7777;
}

int address_with_port(char* text, size_t size, int port) {
    if (!text || size <= 3 || port < 1 || port > 65535) return -1;
    std::string host = text;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) host.resize(colon);
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    const std::string out = host + ":" + std::to_string(port);
    // The result plus its NUL must fit in size; this is checked before any byte of text is
    // overwritten, so on -1 text is unchanged.
    if (out.size() + 1 > size) return -1;
    std::memcpy(text, out.c_str(), out.size() + 1);
    return 0;
}

// Probes by binding a UDP socket on every interface and closing it at once, so the answer holds
// only at the moment of the check; a port out of range or a socket that cannot be created counts
// as busy.
int udp_port_free(int port) {
    if (port < 1 || port > 65535) return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok ? 1 : 0;
}

// Probes start, start+1 and so on for tries ports, never past 65535: start 65530 with 32 tries
// checks only six ports. A bad start falls back to 7777 and a non-positive count to 32.
int udp_find_free_port(int start, int tries) {
    if (start < 1 || start > 65535) start = 7777;
    if (tries <= 0) tries = 32;
    for (int port = start; port < start + tries && port <= 65535; ++port)
        if (udp_port_free(port)) return port;
    return -1;
}

int udp_local_bind_address(char* out, size_t size) {
    if (!out || size <= 15) return -1;
    const int port = udp_find_free_port(7778, 32);
    if (port < 0) return -1;
    const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
    return n > 0 && size_t(n) < size ? 0 : -1;
}

namespace {

// Caps both loading and moderation_set; entries beyond it are dropped without notice.
constexpr int MODERATION_MAX = 512;

// The one process-wide list; as a namespace-scope object it starts zeroed, so loaded is false and
// moderation_save refuses until moderation_load has set path.
struct moderation_list {
    ModerationEntry entries[MODERATION_MAX];
    int count;
    bool loaded;
    char path[1024];
} moderation;

// Works in place: leading spaces and tabs are skipped, trailing spaces, tabs, CR and LF are
// overwritten with NULs, and the returned pointer lies inside s.
char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = std::strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
    return s;
}

// Linear exact-case match on account_id; null or empty ids are never found, and with duplicate ids
// the first entry wins.
ModerationEntry* find(const char* id) {
    if (!id || !id[0]) return nullptr;
    for (int i = 0; i < moderation.count; ++i)
        if (!std::strcmp(moderation.entries[i].account_id, id)) return &moderation.entries[i];
    return nullptr;
}

// Written at the top of every save; each of its lines starts with '#', which moderation_load
// skips, so it survives a load and save without becoming entries.
const char MODERATION_HEADER[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n# The key on the left is an opaque account id "
    "from the lobby server.\n# The name on the right is only a LABEL, so this file is readable --\n# it is never "
    "matched on, and it is whatever the player was last\n# called. Renaming does not escape this list, and nobody "
    "inherits an\n# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n#   [blocked]  hidden "
    "everywhere, and the matchmaker is asked not to\n#              pair you\n#\n# Written by the launcher; safe to "
    "edit by hand while it is closed.\n";

}  // namespace

// loaded is set before the file is opened, so a missing file still leaves an empty list that a
// later save creates; only failures other than a missing file are reported on stderr.
void moderation_load(const char* folder) {
    moderation.loaded = true;
    moderation.count = 0;
    std::snprintf(moderation.path, sizeof moderation.path, "%s/moderation.ini", folder && folder[0] ? folder : ".");
    file_replace_sweep(moderation.path, false);   // the temporary of a save killed mid-way
    file_read_result read;
    FILE* f = file_open_regular(moderation.path, "r", FILE_CAP_CONFIG, &read);
    if (!f) {
        if (read.status != FILE_READ_MISSING)
            std::fprintf(stderr, "cannot read %s: %s\n", moderation.path, file_read_why(&read));
        return;
    }
    char line[512];
    // Section state: 0 before any header or under an unknown one, whose lines are skipped; 1 under
    // [ignored], 2 under [blocked].
    int kind = 0;
    while (std::fgets(line, sizeof line, f)) {
        char* s = trim(line);
        if (!s[0] || s[0] == '#' || s[0] == ';') continue;
        if (s[0] == '[') {
            kind = !std::strcmp(s, "[ignored]") ? 1 : !std::strcmp(s, "[blocked]") ? 2 : 0;
            continue;
        }
        if (!kind) continue;
        if (moderation.count >= MODERATION_MAX) break;
        // "abc123 = Some Name" gives id "abc123" and label "Some Name"; a line without '=' is an
        // id with an empty label.
        char* eq = std::strchr(s, '=');
        const char* label = "";
        if (eq) {
            *eq = 0;
            label = trim(eq + 1);
        }
        const char* id = trim(s);
        // Ids over 39 characters would not fit account_id[40] with its NUL, so they are skipped
        // rather than cut; duplicate ids are not merged.
        if (!id[0] || std::strlen(id) > 39) continue;
        ModerationEntry& e = moderation.entries[moderation.count++];
        std::snprintf(e.account_id, sizeof e.account_id, "%s", id);
        std::snprintf(e.label, sizeof e.label, "%s", label);
        e.kind = kind;
    }
    std::fclose(f);
}

// Sections are written ignored first, then blocked, each left out when empty and listing its
// entries in array order; only kinds 1 and 2 are written.
int moderation_save() {
    if (!moderation.loaded) return -1;
    std::string text = MODERATION_HEADER;
    for (int kind = 1; kind <= 2; ++kind) {
        bool any = false;
        for (int i = 0; i < moderation.count; ++i) any |= moderation.entries[i].kind == kind;
        if (!any) continue;
        text += kind == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
        for (int i = 0; i < moderation.count; ++i) {
            const ModerationEntry& e = moderation.entries[i];
            if (e.kind == kind) text += std::string(e.account_id) + " = " + e.label + "\n";
        }
    }
    return file_replace_atomic(moderation.path, text.data(), text.size()) ? 0 : -1;
}

// A nonzero kind adds or updates, keeping the old label when the new one is null or empty; kind 0
// removes by moving the last entry into the freed slot, so indices used with moderation_get shift.
// Each change is saved at once and the save result is not passed back.
void moderation_set(const char* id, const char* label, int kind) {
    if (!id || !id[0]) return;
    ModerationEntry* e = find(id);
    if (kind != 0) {
        if (!e) {
            if (moderation.count >= MODERATION_MAX) return;
            e = &moderation.entries[moderation.count++];
            // A fresh entry is zeroed so its label stays empty when none is given.
            std::memset(e, 0, sizeof *e);
            std::snprintf(e->account_id, sizeof e->account_id, "%s", id);
        }
        if (label && label[0]) std::snprintf(e->label, sizeof e->label, "%s", label);
        e->kind = kind;
    } else {
        if (!e) return;
        *e = moderation.entries[--moderation.count];
    }
    moderation_save();
}

int moderation_count() { return moderation.count; }

// Returns 1 and copies out, truncating to the given sizes, only for 0 <= index < count; null or
// zero-size outputs are skipped.
int moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* kind) {
    if (index < 0 || index >= moderation.count) return 0;
    const ModerationEntry& e = moderation.entries[index];
    if (id && id_size) std::snprintf(id, id_size, "%s", e.account_id);
    if (label && label_size) std::snprintf(label, label_size, "%s", e.label);
    if (kind) *kind = e.kind;
    return 1;
}

const ModerationEntry* moderation_find(const char* id) { return find(id); }
int moderation_kind(const char* id) { const ModerationEntry* e = find(id); return e ? e->kind : 0; }
int moderation_is_listed(const char* id) { return moderation_kind(id) != 0; }
int moderation_is_blocked(const char* id) { return moderation_kind(id) == 2; }

// Joins blocked ids with ';' and returns the full length without NUL, even when out is null: "a1"
// and "b22" need 6, so size 7 gets "a1;b22" while size 5 gets "a1" and 6 is still returned.
int moderation_blocked_list(char* out, size_t size) {
    if (out && size) out[0] = 0;
    size_t used = 0, needed = 0;
    bool full = false, first = true;
    for (int i = 0; i < moderation.count; ++i) {
        const ModerationEntry& e = moderation.entries[i];
        if (e.kind != 2) continue;
        const size_t len = std::strlen(e.account_id) + (first ? 0 : 1);
        needed += len;
        if (!full && out && used + len + 1 <= size) {
            if (!first) out[used++] = ';';
            std::memcpy(out + used, e.account_id, len - (first ? 0 : 1));
            used += len - (first ? 0 : 1);
            out[used] = 0;
        } else {
            // Once one id does not fit, every later one is skipped too, so out always holds a
            // prefix of the full list.
            full = true;
        }
        first = false;
    }
    return int(needed);
}
