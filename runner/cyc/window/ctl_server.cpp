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
#include <poll.h>
#include <sys/socket.h>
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

namespace {

constexpr int RECV_CHUNK = 2048;
constexpr size_t POLL_READ_LIMIT = 64 * 1024;   // per poll: a flood cannot hold the frame loop
constexpr int SEND_WAIT_MS = 2000;              // a client that reads nothing for this long is dropped
constexpr size_t QUOTE_ERROR_SIZE = 512;
constexpr size_t REPLY_SIZE = 64 * 1024;        // "help" with 64 long summaries fits

struct ctl_server_state {
    int listener = -1;
    int client = -1;
    int port = 0;
    uint64_t client_serial = 0;    // of the client being served; 0 none
    uint64_t next_serial = 1;
    uint64_t wait_deadline = 0;    // ms; 0 until a send would block in this poll
    char line[CTL_LINE_SIZE];
    size_t line_length = 0;
};
ctl_server_state server;

char reply_buffer[REPLY_SIZE];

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
    bool present = false;
    if (FILE* f = std::fopen(ini.c_str(), "r")) {
        present = true;
        std::fclose(f);
    }
    return ctl_choose_port(cli_port, std::getenv("TARVOLINE_CYC_TCP"), present);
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

// Copies a quoted value that starts at v (on its opening quote).
void copy_quoted(const char* v, char* buffer, size_t size) {
    size_t n = 0;
    for (const char* p = v + 1; *p && *p != '"'; ++p) {
        char c = *p;
        if (c == '\\' && p[1]) {
            ++p;
            c = *p == 'n' ? '\n' : *p;
        }
        if (n + 1 < size) buffer[n++] = c;
    }
    if (size) buffer[n] = 0;
}

}  // namespace

bool ctl_get_string(const char* line, const char* key, char* buffer, size_t size) {
    const char* v = ctl_find_key(line, key);
    if (!v || *v != '"') return false;
    copy_quoted(v, buffer, size);
    return true;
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
    // Request line: an upper-case method, a target, and the protocol version.
    const char* p = line;
    while (*p >= 'A' && *p <= 'Z') ++p;
    if (p == line || *p != ' ') return false;
    const char* target = ++p;
    while (*p && *p != ' ') ++p;
    if (p == target || *p != ' ') return false;
    return !std::strncmp(p + 1, "HTTP/1.", 7);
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

uint64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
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
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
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
    while (length > 0 && server.client >= 0) {
        const ssize_t sent = send(server.client, bytes, length, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            length -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // One budget per poll, progress or not: a client that reads a
            // trickle cannot hold the frame loop any longer than one that stops.
            const uint64_t now = now_ms();
            if (!server.wait_deadline) server.wait_deadline = now + SEND_WAIT_MS;
            if (now < server.wait_deadline) {
                pollfd p = {server.client, POLLOUT, 0};
                poll(&p, 1, int(server.wait_deadline - now));
                continue;
            }
            std::fprintf(stderr, "[cyc tcp] client stopped reading; closed\n");
        }
        close_client();
        return false;
    }
    return server.client >= 0;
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

// Outside a poll a deferred reply gets a wait budget of its own.
void ctl_reply_ok_to(const ctl_reply_to& to, const char* members) {
    if (!ctl_reply_target_alive(to)) return;
    server.wait_deadline = 0;
    ctl_reply_ok(to.id, members);
}

void ctl_reply_error_to(const ctl_reply_to& to, const char* text) {
    if (!ctl_reply_target_alive(to)) return;
    server.wait_deadline = 0;
    ctl_reply_error(to.id, text);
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
    char name[CTL_NAME_SIZE];
    const char* cmd = ctl_find_key(line, "cmd");
    if (cmd && *cmd == '"')
        copy_quoted(cmd, name, sizeof name);
    else
        std::snprintf(name, sizeof name, "%s", line);
    int id = 0;
    if (!ctl_get_int(line, "id", &id)) id = 0;
    const ControlCommand* command = ctl_find(name);
    if (command)
        command->handler(id, line);
    else
        ctl_reply_error(id, "unknown command (try help)");
}

namespace {

void accept_client() {
    const int fd = accept4(server.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    server.client = fd;
    server.client_serial = server.next_serial++;
    server.line_length = 0;
}

// One received line; false when the client is gone afterwards.
bool take_line() {
    server.line[server.line_length] = 0;
    server.line_length = 0;
    if (ctl_line_is_http(server.line)) {
        std::fprintf(stderr, "[cyc tcp] closed a client that sent an HTTP request\n");
        close_client();
        return false;
    }
    ctl_dispatch(server.line);
    return server.client >= 0;
}

}  // namespace

bool ctl_take_bytes(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            if (!take_line()) return false;
        } else if (server.line_length < CTL_LINE_SIZE - 1) {
            server.line[server.line_length++] = bytes[i];
        }
    }
    return true;
}

void ctl_poll() {
    if (server.listener < 0) return;
    server.wait_deadline = 0;
    if (server.client < 0) accept_client();
    if (server.client < 0) return;
    size_t taken = 0;
    char chunk[RECV_CHUNK];
    while (taken < POLL_READ_LIMIT) {
        const ssize_t got = recv(server.client, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            close_client();
            return;
        }
        taken += size_t(got);
        if (!ctl_take_bytes(chunk, size_t(got))) return;
    }
}
