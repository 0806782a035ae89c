// ctl_server.h - the control port: a loopback TCP listener that lets a local
// tool drive the running game window. One client at a time sends
// newline-framed requests in a small JSON-like syntax and gets one reply line
// per request. The window polls it once per loop iteration from its own
// thread; nothing here blocks for long.
//
// Requests: {"cmd":"name","id":N, ...members}. Members are found by a plain
// text search for "key": (no JSON parser), integers are read with base
// detection (0x hexadecimal, leading 0 octal) and may be quoted, strings are
// decoded as JSON strings. A line that is not one JSON object must be a bare
// command name, so "ping" works; anything else is refused as malformed. Every
// line that is not blank is answered: {"id":N,"ok":true,...members} or
// {"id":N,"ok":false,"err":"..."}.
//
// The port is for local tools only. Anything local can connect, and a web
// page can make a browser send a request to it, so a client whose lines look
// like HTTP is closed without running anything. Nothing a client does can
// stall the frame loop or keep the port: replies wait in a bounded buffer (a
// client that lets it fill is closed), commands take a bounded share of each
// frame, an idle client is closed, so is one whose line is too long or takes
// too long to finish (after an error line saying why), and a second client is
// told "busy" and closed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CTL_MAX_COMMANDS = 64;
constexpr int CTL_LINE_SIZE = 8192;       // a line of more than 8191 bytes closes the client
constexpr int CTL_NAME_SIZE = 64;         // command names: at most 63 characters
constexpr int CTL_DEBUG_INI_PORT = 4370;
constexpr int CTL_POLL_LINES = 256;           // requests run in one poll at most
constexpr uint64_t CTL_POLL_WORK_US = 2000;   // command time per poll (an eighth of a frame), on average
constexpr uint64_t CTL_IDLE_MS = 30000;       // a client that sends nothing for this long is closed
constexpr uint64_t CTL_LINE_MS = 10000;       // a line still unfinished this long after it began closes the client

using ctl_handler_fn = void (*)(int id, const char* line);

struct ControlCommand {
    const char* name;      // compared exactly
    const char* summary;   // "" when none was given
    ctl_handler_fn handler;
};

struct ctl_command_table {
    ControlCommand entries[CTL_MAX_COMMANDS];   // registration order
    int count;
};
extern ctl_command_table ctl_commands;

// Where a deferred reply goes: the client that sent the request. A reply to a
// client that has since gone is dropped, never sent to the next one.
struct ctl_reply_to {
    uint64_t client;   // 0: nobody
    int id;
};

// Port choice: the --tcp value unless 0, else TARVOLINE_CYC_TCP when set and
// not empty (a word that is not a number reads as 0), else 4370 when debug.ini
// lies beside the program, else 0 (no port). Negative means "open nothing".
int ctl_choose_port(int cli_port, const char* env_value, bool debug_ini_present);
int ctl_port_from_environment(int cli_port);   // the same with the real environment and folder

// Appends a command; the 65th and later are ignored. Names and summaries must outlive the port.
void ctl_register(const char* name, const char* summary, ctl_handler_fn handler);
const ControlCommand* ctl_find(const char* name);

// Listens on 127.0.0.1:port (ports outside 1..65535 refused); then registers
// "help" unless a command of that name exists. False leaves no socket open.
bool ctl_open(int port);
// Closes the client and the listener and empties the command table.
void ctl_close();
int ctl_port();                   // 0 when closed
bool ctl_client_connected();

// Sends waiting replies, closes an idle client or one whose line is not
// finished in time, accepts a client when none is
// served (answering others "busy"), reads what it sent (at most 16 KiB
// waiting) and dispatches complete lines within the poll's work budget.
void ctl_poll();
// Frames received bytes into lines and dispatches each, with no budget; false
// once the client is gone or being closed (an HTTP line, a line longer than
// 8191 bytes, a failed reply). A line holding a NUL byte is refused.
bool ctl_take_bytes(const char* bytes, size_t length);
void ctl_dispatch(const char* line);   // one request line, already framed
// Work done for the port outside a poll (a "ui" screenshot), paid from the
// budget of the polls that follow.
void ctl_charge_work(uint64_t microseconds);
// The clock of the idle and line timeouts; null: the monotonic clock. Tests set it.
extern uint64_t (*ctl_clock_ms)();
// Asked before each request is dispatched; false keeps the rest waiting for a
// later poll (the window's commands: while a file is being written). Null: always.
extern bool (*ctl_dispatch_gate)();

// Replies to the client being served.
void ctl_reply_ok(int id, const char* members);   // members: name-value pairs without braces, or null
void ctl_reply_error(int id, const char* text);
// A reply that follows later (the window's "ui" screenshot).
ctl_reply_to ctl_defer_reply(int id);
bool ctl_reply_target_alive(const ctl_reply_to& to);
void ctl_reply_ok_to(const ctl_reply_to& to, const char* members);
void ctl_reply_error_to(const ctl_reply_to& to, const char* text);

// Sends what the socket takes now and keeps the rest for later polls; a
// client whose waiting replies would pass 256 KiB is closed. Never blocks and
// never raises SIGPIPE.
bool ctl_send_all(const char* bytes, size_t length);
bool ctl_send_line(const char* text);   // text and "\n"

// Request members.
const char* ctl_find_key(const char* line, const char* key);   // the value's first character, or null
bool ctl_get_int(const char* line, const char* key, int* value);
// A JSON string member, decoded; false when absent, not a string, badly
// escaped, holding "\u0000" or longer than size - 1 bytes.
bool ctl_get_string(const char* line, const char* key, char* buffer, size_t size);
bool ctl_get_bool(const char* line, const char* key, bool* value);
// JSON string in double quotes; stops when fewer than 8 bytes would remain;
// empty for a buffer of 2 bytes or less.
void ctl_quote(const char* text, char* buffer, size_t size);

// A line a browser or another HTTP client would send: "METHOD /path HTTP/x"
// (the HTTP/2 preface "PRI * HTTP/2.0" too), an HTTP/0.9 "GET /path", or a
// Host:, Origin: or User-Agent: header.
bool ctl_line_is_http(const char* line);
// Why a request line (trailing blanks stripped) cannot run, or null: a request
// is one JSON object (integers may also be written +1, 010 or 0x10) or a bare
// command name (letters, digits, '_', '-', '.').
const char* ctl_request_problem(const char* line);
