// The control-port server: listener, client, framing, dispatch and replies.
//
// Index
//   [SECTION] Port choice and the command table
//   [SECTION] Request members and quoting
//   [SECTION] Sockets: open, close, send
//   [SECTION] Replies
//   [SECTION] Dispatch and polling
#include "runner/cyc/window/ctl_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_paths.h"

ctl_command_table ctl_commands;
uint64_t (*ctl_clock_ms)() = nullptr;
bool (*ctl_dispatch_gate)() = nullptr;

namespace {

constexpr size_t POLL_READ_LIMIT = 64 * 1024;   // per poll: a flood cannot hold the frame loop
constexpr size_t INPUT_SIZE = 16 * 1024;        // received, not yet framed; a full buffer stops reading
constexpr size_t OUTPUT_SIZE = 256 * 1024;      // replies the client has not taken yet
constexpr int POLL_ACCEPTS = 4;                 // connections taken (served or told "busy") per poll
constexpr uint64_t WORK_DEBT_MAX_US = 250000;   // a long command delays later ones by at most this
constexpr size_t QUOTE_ERROR_SIZE = 512;
constexpr size_t REPLY_SIZE = 64 * 1024;        // "help" with 64 long summaries fits
constexpr uint64_t CLOSING_MS = 2000;           // a client told why it is closed may take that long to go
constexpr size_t CLOSING_READ_LIMIT = 1 << 20;  // discarded per poll while it goes

struct ctl_server_state {
    int listener = -1;
    int client = -1;
    int port = 0;
    uint64_t client_serial = 0;    // of the client being served; 0 none
    uint64_t next_serial = 1;
    uint64_t last_heard_ms = 0;    // when the client last sent a byte (or connected)
    bool partial = false;          // the bytes received end inside a line ...
    uint64_t partial_since_ms = 0; // ... which began arriving then
    bool closing = false;          // told why it is closed: its reply goes out, what it sends is discarded
    bool write_shut = false;
    uint64_t closing_until_ms = 0;
    uint64_t work_debt_us = 0;     // command time beyond the allowance of earlier polls
    char line[CTL_LINE_SIZE];
    size_t line_length = 0;
    bool line_has_nul = false;
    char input[INPUT_SIZE];
    size_t input_length = 0;
    char output[OUTPUT_SIZE];
    size_t output_start = 0, output_length = 0;
};
ctl_server_state server;

char reply_buffer[REPLY_SIZE];

uint64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}
uint64_t monotonic_ms() { return monotonic_us() / 1000; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Port choice and the command table
//-----------------------------------------------------------------------------

int ctl_choose_port(int cli_port, const char* env_value, bool debug_ini_present) {
    int port = cli_port;
    if (port == 0 && env_value && env_value[0]) port = std::atoi(env_value);
    if (port == 0 && debug_ini_present) port = CTL_DEBUG_INI_PORT;
    return port;
}

int ctl_port_from_environment(int cli_port) {
    const std::string dir = platform_exe_dir();
    const std::string ini = (dir.empty() ? std::string(".") : dir) + "/debug.ini";
    struct stat st;   // only whether it is there: opening a FIFO would wait
    return ctl_choose_port(cli_port, std::getenv("TARVOLINE_CYC_TCP"), ::stat(ini.c_str(), &st) == 0);
}

void ctl_register(const char* name, const char* summary, ctl_handler_fn handler) {
    ctl_command_table& t = ctl_commands;
    if (t.count >= CTL_MAX_COMMANDS || !name || !handler) return;
    t.entries[t.count++] = {name, summary ? summary : "", handler};
}

const ControlCommand* ctl_find(const char* name) {
    for (int i = 0; i < ctl_commands.count; ++i)
        if (!std::strcmp(ctl_commands.entries[i].name, name)) return &ctl_commands.entries[i];
    return nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Request members and quoting
//-----------------------------------------------------------------------------

const char* ctl_find_key(const char* line, const char* key) {
    const size_t key_length = std::strlen(key);
    for (const char* p = std::strchr(line, '"'); p; p = std::strchr(p + 1, '"')) {
        if (std::strncmp(p + 1, key, key_length) != 0 || p[1 + key_length] != '"') continue;
        const char* v = p + key_length + 2;
        while (*v == ' ' || *v == '\t') ++v;
        if (*v != ':') continue;
        ++v;
        while (*v == ' ' || *v == '\t') ++v;
        return v;
    }
    return nullptr;
}

bool ctl_get_int(const char* line, const char* key, int* value) {
    const char* v = ctl_find_key(line, key);
    if (!v) return false;
    if (*v == '"') ++v;
    if (!(std::isdigit(static_cast<unsigned char>(*v)) || ((*v == '-' || *v == '+') && std::isdigit(static_cast<unsigned char>(v[1])))))
        return false;
    const long n = std::strtol(v, nullptr, 0);
    *value = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
    return true;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at p (on the 'u'), or -1.
long hex4(const char* p) {
    long unit = 0;
    for (int i = 1; i <= 4; ++i) {
        const int d = hex_digit(p[i]);
        if (d < 0) return -1;
        unit = unit << 4 | d;
    }
    return unit;
}

size_t put_utf8(char* out, long cp) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6);
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12);
        out[1] = char(0x80 | (cp >> 6 & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | (cp >> 12 & 0x3F));
    out[2] = char(0x80 | (cp >> 6 & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes the JSON string that starts at v (on its opening quote), up to the
// closing quote or the end of the line. False for a value that cannot be
// used as it was meant: a bad escape, an unpaired surrogate, "\u0000" (a C
// string would end there) or more than size - 1 bytes, which a cut would turn
// into another name.
bool copy_quoted(const char* v, char* buffer, size_t size) {
    size_t n = 0;
    bool ok = size > 0;
    for (const char* p = v + 1; ok && *p && *p != '"'; ++p) {
        char bytes[4] = {*p};
        size_t count = 1;
        if (*p == '\\') {
            static const char from[] = "\"\\/bfnrt", to[] = "\"\\/\b\f\n\r\t";
            const char* simple = p[1] ? std::strchr(from, p[1]) : nullptr;
            if (simple) {
                bytes[0] = to[simple - from];
                ++p;
            } else if (p[1] == 'u') {
                long cp = hex4(p + 1);
                p += 5;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    const long low = p[1] == '\\' && p[2] == 'u' ? hex4(p + 2) : -1;
                    cp = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00) : -1;
                    p += 6;
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    cp = -1;
                }
                if (cp <= 0) {
                    ok = false;
                    break;
                }
                count = put_utf8(bytes, cp);
            } else {
                ok = false;
                break;
            }
        }
        if (n + count >= size) ok = false;
        for (size_t i = 0; ok && i < count; ++i) buffer[n++] = bytes[i];
    }
    if (size) buffer[ok ? n : 0] = 0;
    return ok;
}

}  // namespace

bool ctl_get_string(const char* line, const char* key, char* buffer, size_t size) {
    const char* v = ctl_find_key(line, key);
    return v && *v == '"' && copy_quoted(v, buffer, size);
}

bool ctl_get_bool(const char* line, const char* key, bool* value) {
    const char* v = ctl_find_key(line, key);
    if (!v) return false;
    if (!std::strncmp(v, "true", 4) || *v == '1') {
        *value = true;
        return true;
    }
    if (!std::strncmp(v, "false", 5) || *v == '0') {
        *value = false;
        return true;
    }
    return false;
}

void ctl_quote(const char* text, char* buffer, size_t size) {
    if (size <= 2) {
        if (size) buffer[0] = 0;
        return;
    }
    size_t n = 0;
    buffer[n++] = '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (n + 8 > size) break;   // room for the longest escape, the quote and the NUL
        if (*p == '"' || *p == '\\') {
            buffer[n++] = '\\';
            buffer[n++] = char(*p);
        } else if (*p == '\n') {
            buffer[n++] = '\\';
            buffer[n++] = 'n';
        } else if (*p < 0x20) {
            n += size_t(std::snprintf(buffer + n, size - n, "\\u%04x", *p));
        } else {
            buffer[n++] = char(*p);
        }
    }
    buffer[n++] = '"';
    buffer[n] = 0;
}

bool ctl_line_is_http(const char* line) {
    static const char* const headers[] = {"host:", "origin:", "user-agent:"};
    for (const char* h : headers)
        if (!strncasecmp(line, h, std::strlen(h))) return true;
    // Request line: an upper-case method, a target, and the protocol version
    // (any: "PRI * HTTP/2.0" opens the HTTP/2 preface). Without a version it
    // is an HTTP/0.9 request, "GET /path".
    const char* p = line;
    while (*p >= 'A' && *p <= 'Z') ++p;
    if (p == line || *p != ' ') return false;
    const size_t method = size_t(p - line);
    const char* target = ++p;
    while (*p && *p != ' ' && *p != '\r') ++p;
    if (p == target) return false;
    if (*p == ' ' && !std::strncmp(p + 1, "HTTP/", 5)) return true;
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return !*p && method == 3 && !std::strncmp(line, "GET", 3) && *target == '/';
}

namespace {

// A strict reader of one JSON value that only checks its form. Integers may
// also be written as the port reads them: a leading '+', leading zeros, "0x"
// hexadecimal.
struct json_form {
    const char* p;
    int depth = 0;

    void blanks() {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (std::strncmp(p, w, n) != 0) return false;
        p += n;
        return true;
    }
    bool digits() {
        const char* start = p;
        while (*p >= '0' && *p <= '9') ++p;
        return p != start;
    }
    bool number() {
        if (*p == '-' || *p == '+') ++p;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            const char* start = p;
            while (hex_digit(*p) >= 0) ++p;
            return p != start;
        }
        if (!digits()) return false;
        if (*p == '.') {
            ++p;
            if (!digits()) return false;
        }
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '-' || *p == '+') ++p;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (*p != '"') return false;
        for (++p; *p != '"'; ++p) {
            if (static_cast<unsigned char>(*p) < 0x20) return false;   // the line's end too
            if (*p != '\\') continue;
            ++p;
            if (*p == 'u') {
                if (hex4(p) < 0) return false;
                p += 4;
            } else if (!*p || !std::strchr("\"\\/bfnrt", *p)) {
                return false;
            }
        }
        ++p;
        return true;
    }
    // An object or an array: members or elements between the brackets.
    bool compound(char close, bool members) {
        if (++depth > 32) return false;
        ++p;
        blanks();
        if (*p == close) {
            ++p;
            --depth;
            return true;
        }
        for (;;) {
            if (members) {
                if (!string()) return false;
                blanks();
                if (*p != ':') return false;
                ++p;
                blanks();
            }
            if (!value()) return false;
            blanks();
            if (*p == close) break;
            if (*p != ',') return false;
            ++p;
            blanks();
        }
        ++p;
        --depth;
        return true;
    }
    bool value() {
        switch (*p) {
        case '{': return compound('}', true);
        case '[': return compound(']', false);
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }
};

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

}  // namespace

const char* ctl_request_problem(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    if (*line != '{') {
        for (const char* p = line; *p; ++p)
            if (!is_name_char(*p)) return "malformed request: not a JSON object or a command name";
        return nullptr;
    }
    json_form form{line};
    if (!form.compound('}', true))
        return *form.p ? "malformed request: not valid JSON" : "malformed request: the line ends inside the JSON object";
    form.blanks();
    return *form.p ? "malformed request: text after the JSON object" : nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Sockets: open, close, send
//-----------------------------------------------------------------------------

namespace {

void close_client() {
    if (server.client >= 0) close(server.client);
    server.client = -1;
    server.client_serial = 0;
    server.line_length = 0;
    server.line_has_nul = false;
    server.input_length = 0;
    server.output_start = server.output_length = 0;
    server.partial = server.closing = server.write_shut = false;
}

uint64_t now_ms() { return ctl_clock_ms ? ctl_clock_ms() : monotonic_ms(); }

// Sends what the output buffer holds until the socket would block; false
// (client closed) when the socket failed.
bool flush_output() {
    while (server.output_length > 0 && server.client >= 0) {
        const ssize_t sent =
            send(server.client, server.output + server.output_start, server.output_length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (sent <= 0) {
            close_client();
            return false;
        }
        server.output_start += size_t(sent);
        server.output_length -= size_t(sent);
    }
    server.output_start = 0;
    return server.client >= 0;
}

void help_handler(int id, const char*) {
    // The table holds at most 64 entries of bounded size, so the reply buffer
    // always has room; entries are cut at the buffer's end all the same.
    static char members[REPLY_SIZE - 64];
    size_t n = size_t(std::snprintf(members, sizeof members, "\"commands\":["));
    for (int i = 0; i < ctl_commands.count && n < sizeof members; ++i) {
        char summary[QUOTE_ERROR_SIZE];
        ctl_quote(ctl_commands.entries[i].summary, summary, sizeof summary);
        n += size_t(std::snprintf(members + n, sizeof members - n, "%s{\"name\":\"%s\",\"summary\":%s}", i ? "," : "",
                                  ctl_commands.entries[i].name, summary));
    }
    if (n < sizeof members) std::snprintf(members + n, sizeof members - n, "]");
    ctl_reply_ok(id, members);
}

}  // namespace

bool ctl_open(int port) {
    if (server.listener >= 0) return false;
    if (port < 1 || port > 65535) return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int yes = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    server.listener = fd;
    server.port = port;
    if (!ctl_find("help")) ctl_register("help", "list the commands", help_handler);
    return true;
}

void ctl_close() {
    close_client();
    if (server.listener >= 0) close(server.listener);
    server.listener = -1;
    server.port = 0;
    ctl_commands.count = 0;
}

int ctl_port() { return server.port; }
bool ctl_client_connected() { return server.client >= 0; }

bool ctl_send_all(const char* bytes, size_t length) {
    if (server.client < 0 || !flush_output()) return false;
    if (server.output_length == 0) {
        // Straight to the socket while it takes bytes; the rest waits.
        while (length > 0) {
            const ssize_t sent = send(server.client, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (sent <= 0) {
                close_client();
                return false;
            }
            bytes += sent;
            length -= size_t(sent);
        }
    }
    if (length > OUTPUT_SIZE - server.output_start - server.output_length) {
        std::memmove(server.output, server.output + server.output_start, server.output_length);
        server.output_start = 0;
    }
    if (length > OUTPUT_SIZE - server.output_length) {
        // Dropping only this reply would leave the client waiting for it.
        std::fprintf(stderr, "[cyc tcp] client stopped reading; closed\n");
        close_client();
        return false;
    }
    std::memcpy(server.output + server.output_start + server.output_length, bytes, length);
    server.output_length += length;
    return true;
}

bool ctl_send_line(const char* text) {
    if (!ctl_send_all(text, std::strlen(text))) return false;
    return ctl_send_all("\n", 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Replies
//-----------------------------------------------------------------------------

void ctl_reply_ok(int id, const char* members) {
    const bool any = members && members[0];
    std::snprintf(reply_buffer, sizeof reply_buffer, "{\"id\":%d,\"ok\":true%s%s}\n", id, any ? "," : "",
                  any ? members : "");
    ctl_send_all(reply_buffer, std::strlen(reply_buffer));
}

void ctl_reply_error(int id, const char* text) {
    char quoted[QUOTE_ERROR_SIZE];
    ctl_quote(text, quoted, sizeof quoted);
    std::snprintf(reply_buffer, sizeof reply_buffer, "{\"id\":%d,\"ok\":false,\"err\":%s}\n", id, quoted);
    ctl_send_all(reply_buffer, std::strlen(reply_buffer));
}

ctl_reply_to ctl_defer_reply(int id) { return {server.client_serial, id}; }

bool ctl_reply_target_alive(const ctl_reply_to& to) {
    return to.client != 0 && server.client >= 0 && to.client == server.client_serial;
}

void ctl_reply_ok_to(const ctl_reply_to& to, const char* members) {
    if (ctl_reply_target_alive(to)) ctl_reply_ok(to.id, members);
}

void ctl_reply_error_to(const ctl_reply_to& to, const char* text) {
    if (ctl_reply_target_alive(to)) ctl_reply_error(to.id, text);
}

//-----------------------------------------------------------------------------
// [SECTION] Dispatch and polling
//-----------------------------------------------------------------------------

void ctl_dispatch(const char* raw) {
    static char line[CTL_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", raw);
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ' || line[length - 1] == '\t'))
        line[--length] = 0;
    if (!length) return;
    int id = 0;
    if (!ctl_get_int(line, "id", &id)) id = 0;
    if (const char* problem = ctl_request_problem(line)) {
        ctl_reply_error(id, problem);
        return;
    }
    char name[CTL_NAME_SIZE];
    const char* cmd = ctl_find_key(line, "cmd");
    if (cmd && *cmd == '"') {
        if (!copy_quoted(cmd, name, sizeof name)) name[0] = 0;
    } else {
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof name - 1), line);
    }
    const ControlCommand* command = ctl_find(name);
    if (command)
        command->handler(id, line);
    else
        ctl_reply_error(id, "unknown command (try help)");
}

void ctl_charge_work(uint64_t microseconds) {
    server.work_debt_us += microseconds;
    if (server.work_debt_us > WORK_DEBT_MAX_US) server.work_debt_us = WORK_DEBT_MAX_US;
}

namespace {

// A connection while another client is served is told so and closed.
void refuse_busy(int fd) {
    static const char busy[] = "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected\"}\n";
    send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

void accept_clients() {
    for (int i = 0; i < POLL_ACCEPTS; ++i) {
        const int fd = accept4(server.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (server.client >= 0) {
            refuse_busy(fd);
            continue;
        }
        server.client = fd;
        server.client_serial = server.next_serial++;
        server.line_length = 0;
        server.line_has_nul = false;
        server.partial = false;
        server.last_heard_ms = now_ms();
    }
}

// Tells the client why and closes it once the reply is out: its end of the
// connection is shut for writing, and what it still sends is read and
// dropped, so closing does not reset the connection before it has read the
// reason. A client that neither reads nor closes goes after CLOSING_MS.
void begin_closing(const char* reason) {
    if (server.client < 0 || server.closing) return;
    std::fprintf(stderr, "[cyc tcp] client closed: %s\n", reason);
    ctl_reply_error(0, reason);
    if (server.client < 0) return;
    server.closing = true;
    server.closing_until_ms = now_ms() + CLOSING_MS;
    server.input_length = server.line_length = 0;
    server.partial = false;
}

void poll_closing() {
    if (!flush_output()) return;
    if (server.output_length == 0 && !server.write_shut) {
        shutdown(server.client, SHUT_WR);
        server.write_shut = true;
    }
    static char discard[64 * 1024];
    for (size_t taken = 0; taken < CLOSING_READ_LIMIT;) {
        const ssize_t got = recv(server.client, discard, sizeof discard, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            close_client();
            return;
        }
        taken += size_t(got);
    }
    if (now_ms() >= server.closing_until_ms) close_client();
}

// One received line; false when the client is gone afterwards.
bool take_line() {
    server.line[server.line_length] = 0;
    const bool has_nul = server.line_has_nul;
    server.line_length = 0;
    server.line_has_nul = false;
    if (ctl_line_is_http(server.line)) {
        std::fprintf(stderr, "[cyc tcp] closed a client that sent an HTTP request\n");
        close_client();
        return false;
    }
    if (has_nul)
        ctl_reply_error(0, "a request holds a NUL byte");
    else
        ctl_dispatch(server.line);
    return server.client >= 0;
}

// Frames bytes into lines and dispatches them, stopping after a line once
// more_lines says no. Returns the bytes consumed, or SIZE_MAX when the client
// is gone.
template <typename Budget>
size_t frame_bytes(const char* bytes, size_t length, Budget more_lines) {
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            if (!take_line()) return SIZE_MAX;
            if (!more_lines()) return i + 1;
        } else if (server.line_length < CTL_LINE_SIZE - 1) {
            if (!bytes[i]) server.line_has_nul = true;
            server.line[server.line_length++] = bytes[i];
        } else {
            begin_closing("line too long: a request is at most 8191 bytes");
            server.line_length = 0;
            return SIZE_MAX;
        }
    }
    return length;
}

}  // namespace

bool ctl_take_bytes(const char* bytes, size_t length) {
    return frame_bytes(bytes, length, [] { return true; }) != SIZE_MAX;
}

void ctl_poll() {
    if (server.listener < 0) return;
    // Asked every poll, so work the gate waits on is answered even when nothing new came.
    const bool gate_open = !ctl_dispatch_gate || ctl_dispatch_gate();
    if (server.client >= 0 && server.closing) poll_closing();
    if (server.client >= 0) flush_output();
    if (server.client >= 0 && !server.closing && now_ms() - server.last_heard_ms >= CTL_IDLE_MS) {
        std::fprintf(stderr, "[cyc tcp] idle client closed\n");
        close_client();
    }
    // A line trickled in a byte at a time must not hold the only slot for ever.
    if (server.client >= 0 && server.partial && now_ms() - server.partial_since_ms >= CTL_LINE_MS) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "request line not finished within %llu seconds",
                      static_cast<unsigned long long>(CTL_LINE_MS / 1000));
        begin_closing(reason);
    }
    accept_clients();
    if (server.client < 0 || server.closing) return;

    // Read while the input buffer has room; a full one leaves the rest in the socket.
    size_t taken = 0;
    while (taken < POLL_READ_LIMIT && server.input_length < INPUT_SIZE) {
        const ssize_t got = recv(server.client, server.input + server.input_length, INPUT_SIZE - server.input_length, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got <= 0) {
            close_client();
            return;
        }
        // Where the unfinished line at the end of the bytes began arriving.
        const char* chunk = server.input + server.input_length;
        const void* last_feed = memrchr(chunk, '\n', size_t(got));
        if (!last_feed && !server.partial) {
            server.partial = true;
            server.partial_since_ms = now_ms();
        } else if (last_feed) {
            server.partial = static_cast<const char*>(last_feed) != chunk + got - 1;
            server.partial_since_ms = now_ms();
        }
        taken += size_t(got);
        server.input_length += size_t(got);
        server.last_heard_ms = now_ms();
    }

    // Commands take at most CTL_POLL_WORK_US of each frame, on average: a
    // command that takes longer is paid back by the polls after it, and at
    // most CTL_POLL_LINES lines run in one poll.
    const uint64_t start = monotonic_us();
    const uint64_t debt = server.work_debt_us;
    server.work_debt_us = debt > CTL_POLL_WORK_US ? debt - CTL_POLL_WORK_US : 0;
    if (debt >= CTL_POLL_WORK_US || server.input_length == 0 || !gate_open) return;
    const uint64_t allowance = CTL_POLL_WORK_US - debt;
    int lines = 0;
    const size_t used = frame_bytes(server.input, server.input_length, [&] {
        return ++lines < CTL_POLL_LINES && monotonic_us() - start < allowance &&
               (!ctl_dispatch_gate || ctl_dispatch_gate());
    });
    const uint64_t spent = monotonic_us() - start;
    if (spent > allowance) ctl_charge_work(spent - allowance);
    if (used == SIZE_MAX) return;
    server.input_length -= used;
    std::memmove(server.input, server.input + used, server.input_length);
}
