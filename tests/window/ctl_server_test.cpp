// The control-port server in process with a real loopback client: member
// reading and quoting, the port choice, framing (split, joined, CR LF, long
// lines), dispatch, "help", the HTTP guard, the bounds on a flooding or
// stalled client, and deferred replies that must not outlive their client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/cyc/window/ctl_server.h"

namespace {

//-----------------------------------------------------------------------------
// Members, quoting, HTTP lines and the port choice
//-----------------------------------------------------------------------------

TEST(CtlMembers, IntegersAreBaseDetectedAndMayBeQuoted) {
    // One case per row: the request line, whether ctl_get_int must report the member as present,
    // and the number it must then store; value is only compared when found is true.
    struct row {
        const char* line;
        bool found;
        int value;
    };
    // Numbers are read with their base taken from the text: 0x10 gives 16 and 010 gives 8.
    // Whitespace may sit on both sides of the colon. 99999999999 does not fit an int and comes
    // back as 2147483647. A word, a boolean, or a member whose name only starts with "id" counts
    // as absent.
    const row rows[] = {
        {R"({"id":7})", true, 7},
        {R"({"id":"7"})", true, 7},
        {R"({"id":0x10})", true, 16},
        {R"({"id":"0x10"})", true, 16},
        {R"({"id":010})", true, 8},
        {R"({"id" :	-5})", true, -5},
        {R"({"id":99999999999})", true, 2147483647},
        {R"({"id":"seven"})", false, 0},
        {R"({"id":true})", false, 0},
        {R"({"ids":3})", false, 0},
        {R"({"x":"id","id":4})", true, 4},   // "id" as a value is not followed by ':'
    };
    // value is reset to 0 for every row, so a stale number from the row before cannot make a later
    // row pass.
    for (const row& r : rows) {
        // Reset before each call so a value left by an earlier row cannot satisfy this one.
        int value = 0;
        EXPECT_EQ(ctl_get_int(r.line, "id", &value), r.found) << r.line;
        if (r.found) {
            EXPECT_EQ(value, r.value) << r.line;
        }
    }
}

// ctl_get_string decodes JSON escapes into the caller's buffer. It refuses any result that would
// not fit, that would hold a NUL, or that comes from a broken escape. It also refuses lone
// surrogates and non-string values.
TEST(CtlMembers, StringsAreDecodedAsJsonOrRefused) {
    struct row {
        const char* line;
        const char* value;   // null: refused
    };
    const row rows[] = {
        {R"({"p":"a\"b\\c"})", "a\"b\\c"},
        {R"({"p":"x\ny\tz\/"})", "x\ny\tz/"},
        {R"({"p":"\b\f\r"})", "\b\f\r"},
        {R"({"p":"conf\u0069g.ini"})", "config.ini"},
        {R"({"p":"\u00e9\u20AC"})", "\xC3\xA9\xE2\x82\xAC"},
        {R"({"p":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},   // a surrogate pair is one character
        {R"({"p":"open)", "open"},                             // to the end of the line
        {R"({"p":"0123456789abcdef"})", "0123456789abcdef"},   // exactly size - 1 bytes
        {R"({"p":"0123456789abcdefg"})", nullptr},             // a cut would name another file
        {R"({"p":"a\u0000b"})", nullptr},
        {R"({"p":"\ud83d"})", nullptr},
        {R"({"p":"\ude00x"})", nullptr},
        {R"({"p":"\u12"})", nullptr},
        {R"({"p":"\q"})", nullptr},
        {R"({"p":"\)", nullptr},
        {R"({"p":12})", nullptr},
    };
    for (const row& r : rows) {
        // 17 bytes hold 16 characters and the terminator, which is why the 16-character row passes
        // and the 17-character row is refused.
        char buffer[17];
        // The return value must match whether a value is expected; the buffer is only compared on
        // success, because a refusal promises nothing about its contents.
        EXPECT_EQ(ctl_get_string(r.line, "p", buffer, sizeof buffer), r.value != nullptr) << r.line;
        if (r.value) {
            EXPECT_STREQ(buffer, r.value) << r.line;
        }
    }
    // ctl_get_bool takes true/false and the numbers 0 and 1 style values (0 stores false), but
    // refuses a quoted word such as "yes".
    bool flag = false;
    EXPECT_TRUE(ctl_get_bool(R"({"b":true})", "b", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(ctl_get_bool(R"({"b":0})", "b", &flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(ctl_get_bool(R"({"b":"yes"})", "b", &flag));
}

TEST(CtlMembers, QuotingEscapesAndStopsBeforeTheEnd) {
    char buffer[64];
    ctl_quote("a\"b\\c\nd\te", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, R"("a\"b\\c\nd\u0009e")");
    // With 12 bytes: the opening quote and "abcd" leave 7 bytes, fewer than 8, so quoting stops
    // there and the closing quote and terminator are written.
    char small[12];
    ctl_quote("abcdefghijklmnop", small, sizeof small);
    EXPECT_STREQ(small, R"("abcd")");   // stops while fewer than 8 bytes would remain
    // tiny is filled with 'x' first, so an empty result proves ctl_quote wrote the terminator even
    // when not even the quotes fit.
    char tiny[2] = {'x', 'x'};
    ctl_quote("abc", tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
}

TEST(CtlMembers, HttpLinesAreRecognised) {
    // Recognised: request lines of a method, a path starting with '/' and an HTTP version, with or
    // without a trailing CR. Also recognised: a bare "GET /" with no version, and the header names
    // Host, Origin and User-Agent followed by a colon, matched without regard to case.
    const char* http[] = {"GET / HTTP/1.1", "POST /x?y=1 HTTP/1.0", "OPTIONS * HTTP/1.1", "Host: 127.0.0.1:4370",
                          "origin: http://example.test", "User-Agent: browser", "PRI * HTTP/2.0", "PRI * HTTP/2.0\r",
                          "POST /x HTTP/2", "GET /", "GET /index.html\r"};
    for (const char* line : http) EXPECT_TRUE(ctl_line_is_http(line)) << line;
    // Not HTTP: a lowercase request line, a header-like word without a colon, a path not starting
    // with '/', PUT with only a path, a third word that is not a version, and two spaces between
    // method and path.
    const char* tool[] = {"ping", R"({"cmd":"ping","id":1})", "GET", "get / http/1.1", "Hostname", "GET x", "PUT /",
                          "GET / extra", "GET  /"};
    for (const char* line : tool) EXPECT_FALSE(ctl_line_is_http(line)) << line;
}

TEST(CtlMembers, RequestsAreOneJsonObjectOrABareName) {
    // Accepted beyond strict JSON: a bare command name, spaces around the object, a hex, octal or
    // plus-signed number, and an empty object; nested arrays and objects are walked in full.
    const char* good[] = {"ping", "kqz_ws_state", R"({"cmd":"ping"})", R"( {"cmd":"ping","id":0x10} )",
                          R"({"cmd":"x","a":[1,-2.5e3,true,false,null,{"b":"\u00e9\n"}],"c":{}})", "{}",
                          R"({"id":"7","n":+1,"o":010})"};
    for (const char* line : good) EXPECT_EQ(ctl_request_problem(line), nullptr) << line;
    // Each refused line is paired with the exact message the server sends back in its "err"
    // member.
    struct row {
        const char* line;
        const char* problem;
    } bad[] = {
        {R"({"cmd":"ping")", "malformed request: the line ends inside the JSON object"},
        {R"({"cmd":"ping","path":"a)", "malformed request: the line ends inside the JSON object"},
        {R"([{"cmd":"ping"}])", "malformed request: not a JSON object or a command name"},
        {"ping please", "malformed request: not a JSON object or a command name"},
        {R"("ping")", "malformed request: not a JSON object or a command name"},
        {R"({"cmd":"ping"}})", "malformed request: text after the JSON object"},
        {R"({"cmd":"ping"} {"cmd":"ping"})", "malformed request: text after the JSON object"},
        {R"({"cmd":echo})", "malformed request: not valid JSON"},
        {R"({"cmd":"ping",})", "malformed request: not valid JSON"},
        {R"({"cmd" "ping"})", "malformed request: not valid JSON"},
        {R"({"cmd":"p\qing"})", "malformed request: not valid JSON"},
        {R"({"cmd":"ping","id":0x})", "malformed request: not valid JSON"},
        {"{\"cmd\":\"pi\tng\"}", "malformed request: not valid JSON"},
    };
    // ctl_request_problem returns null for a good line and a fixed message otherwise. EXPECT_STREQ
    // compares the text, not the pointer.
    for (const row& r : bad) EXPECT_STREQ(ctl_request_problem(r.line), r.problem) << r.line;
    // Nesting is bounded: no line can run the reader out of stack.
    const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    // 5000 open brackets followed by 5000 closing ones are balanced, yet still refused as not
    // valid JSON.
    EXPECT_STREQ(ctl_request_problem(deep.c_str()), "malformed request: not valid JSON");
}

TEST(CtlPort, TheOptionThenTheEnvironmentThenDebugIni) {
    // One case per row: the command-line option, the environment text (null when unset), whether
    // debug.ini is present, and the port ctl_choose_port must pick.
    struct row {
        int cli;
        const char* env;
        bool debug_ini;
        int port;
    };
    // A nonzero option wins, even -1. Otherwise an environment value that is a number wins, even
    // "-3". Otherwise debug.ini gives CTL_DEBUG_INI_PORT, and with none of these the result is 0.
    // An empty or non-numeric environment value is ignored.
    const row rows[] = {
        {5000, "6000", true, 5000}, {0, "6000", true, 6000}, {0, "", true, CTL_DEBUG_INI_PORT},
        {0, "word", true, CTL_DEBUG_INI_PORT},   // not a number: as if unset
        {0, "word", false, 0},      {0, nullptr, false, 0},  {-1, "6000", true, -1},
        {0, "-3", true, -3},        {0, nullptr, true, CTL_DEBUG_INI_PORT},
    };
    for (const row& r : rows)
        EXPECT_EQ(ctl_choose_port(r.cli, r.env, r.debug_ini), r.port) << r.cli << " " << (r.env ? r.env : "(unset)");
}

TEST(CtlPort, PortsOutsideTheRangeAreRefused) {
    // 0, negatives and anything above 65535 make ctl_open fail. ctl_port() then stays 0, and
    // ctl_close is called after each failure as well.
    for (int port : {0, -1, 65536, 70000}) {
        EXPECT_FALSE(ctl_open(port)) << port;
        EXPECT_EQ(ctl_port(), 0);
        ctl_close();
    }
}

//-----------------------------------------------------------------------------
// A loopback client against the polled server
//-----------------------------------------------------------------------------

int free_port() {
    // Binding port 0 on loopback lets the kernel choose an unused port. getsockname reads the
    // choice back, and the socket is closed so that ctl_open can bind that port itself.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// One entry per handler call: the id the server passed and the raw line it handed over.
struct seen_request {
    int id;
    std::string line;
};
// Handlers are plain function pointers, so what they see is kept in globals that SetUp clears.
std::vector<seen_request> seen;
// Set by later_handler; a zero client field means no request has been deferred yet.
ctl_reply_to deferred;

// Replies with the length of the line the server handed over, so tests can check the line without
// its newline or CR: {"cmd":"echo","id":1} is 21 bytes.
void echo_handler(int id, const char* line) {
    seen.push_back({id, line});
    char members[64];
    std::snprintf(members, sizeof members, "\"length\":%zu", std::strlen(line));
    ctl_reply_ok(id, members);
}

void big_handler(int id, const char*) {
    // One reply of about 32 KiB, so a few hundred of them are far more than a small socket receive
    // buffer can hold.
    static const std::string members = "\"pad\":\"" + std::string(32 * 1024, 'x') + "\"";
    ctl_reply_ok(id, members.c_str());
}

// Keeps the reply handle and answers nothing now, leaving the reply to be sent through
// ctl_reply_ok_to later.
void later_handler(int id, const char*) { deferred = ctl_defer_reply(id); }

struct ctl_fixture : ::testing::Test {
    int port = 0;
    // Each test registers the three commands again and opens the server on a fresh port; TearDown
    // closes it.
    void SetUp() override {
        seen.clear();
        deferred = {};
        ctl_register("echo", "repeats the line length", echo_handler);
        ctl_register("big", "", big_handler);
        ctl_register("later", "", later_handler);
        port = free_port();
        ASSERT_TRUE(ctl_open(port));
    }
    void TearDown() override { ctl_close(); }

    // A nonzero receive_buffer is set before connect, so the small window is in force from the
    // handshake on. The descriptor is returned even if connect fails; that failure is reported as
    // a non-fatal expectation.
    int connect_client(int receive_buffer = 0) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    // Connected and accepted: the server serves this client from now on.
    int served_client(int receive_buffer = 0) {
        const int fd = connect_client(receive_buffer);
        for (int i = 0; i < 1000 && !ctl_client_connected(); ++i) {
            ctl_poll();
            usleep(1000);
        }
        EXPECT_TRUE(ctl_client_connected());
        return fd;
    }
    static void send_text(int fd, const std::string& text) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in
        // the test process.
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // Polls until the client has been answered with `lines` lines (or the wait is over).
    static std::vector<std::string> replies(int fd, size_t lines, int wait_ms = 2000) {
        std::string got;
        std::vector<std::string> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (out.size() < lines && std::chrono::steady_clock::now() < until) {
            ctl_poll();
            char buffer[65536];
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 5) == 1) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                got.append(buffer, size_t(n));
            }
            // A CR before the newline would be kept in the returned line.
            for (size_t nl; (nl = got.find('\n')) != std::string::npos; got.erase(0, nl + 1))
                out.push_back(got.substr(0, nl));
        }
        return out;
    }
    // True when the server closed this client.
    static bool closed_by_server(int fd) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            ctl_poll();
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
            usleep(2000);
        }
        return false;
    }
};

TEST_F(ctl_fixture, FramingSplitJoinedCrLfAndLongLines) {
    const int fd = connect_client();
    // Half a request: the server must hold it until the rest arrives.
    send_text(fd, R"({"cmd":"echo",)");
    EXPECT_TRUE(replies(fd, 1, 100).empty());   // nothing until the line feed
    // The completed line is {"cmd":"echo","id":1}, 21 bytes. The reply puts id and ok before the
    // handler's own members.
    send_text(fd, "\"id\":1}\n");
    EXPECT_EQ(replies(fd, 1), std::vector<std::string>{R"({"id":1,"ok":true,"length":21})"});

    // Two requests in one send, the second ending in CR LF, followed by an empty line and a
    // whitespace-only line. The second reply still says 21, so the CR was removed before the
    // handler saw the line.
    send_text(fd, "{\"cmd\":\"echo\",\"id\":2}\n{\"cmd\":\"echo\",\"id\":3}\r\n\n   \r\n");
    EXPECT_EQ(replies(fd, 2), (std::vector<std::string>{R"({"id":2,"ok":true,"length":21})",
                                                         R"({"id":3,"ok":true,"length":21})"}));
    EXPECT_TRUE(replies(fd, 1, 100).empty());   // blank lines get no reply

    // The fixed text around the padding is 28 bytes: 26 before it and "} after it. So 8191 - 28
    // 'y's make a line of exactly 8191 bytes, the longest the server accepts.
    const std::string longest = "{\"cmd\":\"echo\",\"id\":4,\"x\":\"" + std::string(8191 - 28, 'y') + "\"}\n";
    send_text(fd, longest);
    EXPECT_EQ(replies(fd, 1), std::vector<std::string>{R"({"id":4,"ok":true,"length":8191})"});

    // Five lines in one send. A bare name runs with id 0. An unknown command keeps its id 5.
    // Invalid JSON answers with id 0. A line cut inside the object still had its id 6 read. An
    // array is refused.
    send_text(fd, "echo\n{\"id\":5,\"cmd\":\"nope\"}\n{\"cmd\":echo}\n{\"cmd\":\"echo\",\"id\":6\n[{\"cmd\":\"echo\"}]\n");
    EXPECT_EQ(replies(fd, 5),
              (std::vector<std::string>{R"({"id":0,"ok":true,"length":4})",
                                        R"j({"id":5,"ok":false,"err":"unknown command (try help)"})j",
                                        R"j({"id":0,"ok":false,"err":"malformed request: not valid JSON"})j",
                                        R"j({"id":6,"ok":false,"err":"malformed request: the line ends inside the JSON object"})j",
                                        R"j({"id":0,"ok":false,"err":"malformed request: not a JSON object or a command name"})j"}));
    // Ids 1 to 4 and the bare "echo" make five handler calls; the unknown and malformed lines
    // reached no handler.
    EXPECT_EQ(seen.size(), 5u);   // the malformed ones ran nothing
    close(fd);
}

// A line longer than 8191 bytes (here 10 MB) is answered with why, and the
// client is closed in order: it reads the reason and then the end of the
// stream, not a reset.
TEST_F(ctl_fixture, ALineTooLongIsSaidAndTheClientClosed) {
    // The client is accepted before the flood starts, so the server reads this client's bytes from
    // the first poll.
    const int fd = served_client();
    const std::string line = "{\"cmd\":\"echo\",\"x\":\"" + std::string(10 << 20, 'y') + "\"}\n";
    // send blocks once the socket buffers fill, so the 10 MiB write runs on its own thread while
    // this thread keeps polling the server.
    std::thread writer([&] { send(fd, line.data(), line.size(), MSG_NOSIGNAL); });
    std::string got;
    // Starts nonzero so the loop is entered; the loop ends when recv returns 0, the end of the
    // stream.
    ssize_t last = 1;
    int error = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (last != 0 && std::chrono::steady_clock::now() < until) {
        ctl_poll();
        char buffer[4096];
        last = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (last > 0) got.append(buffer, size_t(last));
        // A hard error such as a reset is kept in error for the failure message and ends the wait.
        if (last < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        usleep(1000);
    }
    // Shutting down both directions makes the writer's blocked send return, so join cannot hang.
    shutdown(fd, SHUT_RDWR);
    writer.join();
    EXPECT_EQ(got, R"j({"id":0,"ok":false,"err":"line too long: a request is at most 8191 bytes"})j"
                   "\n");
    // 0 means the stream ended in order; a reset would have left -1 with error set.
    EXPECT_EQ(last, 0) << std::strerror(error);
    EXPECT_TRUE(seen.empty());
    close(fd);
    // Polls until the server has seen the close and freed its single client slot, up to about
    // three seconds.
    for (int i = 0; i < 3000 && ctl_client_connected(); ++i) {
        ctl_poll();
        usleep(1000);
    }
    const int next = connect_client();   // the slot is free again
    send_text(next, "{\"cmd\":\"echo\",\"id\":2}\n");
    EXPECT_EQ(replies(next, 1), std::vector<std::string>{R"({"id":2,"ok":true,"length":21})"});
    close(next);
}

TEST_F(ctl_fixture, HelpListsTheTableAndASixtyFifthCommandIsIgnored) {
    // The strings are static, so the c_str() pointers handed to ctl_register stay valid for the
    // rest of the test binary.
    static std::vector<std::string> names;
    names.clear();
    // Names are made from the table's current count up to CTL_MAX_COMMANDS inclusive. That is one
    // more than the table holds, so the last name is the one that must be dropped.
    for (int i = ctl_commands.count; i < CTL_MAX_COMMANDS + 1; ++i) names.push_back("extra" + std::to_string(i));
    for (const std::string& n : names) ctl_register(n.c_str(), "", echo_handler);
    EXPECT_EQ(ctl_commands.count, CTL_MAX_COMMANDS);
    EXPECT_EQ(ctl_find(names.back().c_str()), nullptr);

    const int fd = connect_client();
    // help with id 9, then a request for the dropped name without an id.
    send_text(fd, "{\"cmd\":\"help\",\"id\":9}\n{\"cmd\":\"" + names.back() + "\"}\n");
    const std::vector<std::string> r = replies(fd, 2);
    ASSERT_EQ(r.size(), 2u);
    // rfind at position 0 is a starts-with check: the list opens with echo and its summary, after
    // the reply's id and ok.
    EXPECT_EQ(r[0].rfind(R"({"id":9,"ok":true,"commands":[{"name":"echo","summary":"repeats the line length"},)", 0), 0u);
    EXPECT_NE(r[0].find(R"({"name":"help","summary":"list the commands"})"), std::string::npos);
    // The last name that fit is listed; the dropped one is not, and asking for it gives "unknown
    // command" with id 0.
    EXPECT_NE(r[0].find("\"name\":\"" + names[names.size() - 2] + "\""), std::string::npos);
    EXPECT_EQ(r[0].find("\"name\":\"" + names.back() + "\""), std::string::npos);
    EXPECT_EQ(r[1], R"j({"id":0,"ok":false,"err":"unknown command (try help)"})j");
    close(fd);
}

TEST_F(ctl_fixture, AnHttpClientIsClosedWithoutRunningAnything) {
    // Each request carries an echo after its HTTP line. In the last one a valid echo with id 1
    // comes before the Origin header.
    const char* requests[] = {
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n{\"cmd\":\"echo\"}\n",
        "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n{\"cmd\":\"echo\"}\n",
        "GET /\r\n{\"cmd\":\"echo\"}\n",
        "Host: 127.0.0.1\r\n{\"cmd\":\"echo\"}\n",
        "{\"cmd\":\"echo\",\"id\":1}\nOrigin: http://page.test\n{\"cmd\":\"echo\",\"id\":2}\n",
    };
    // A new client per request. The server must close it, and no handler may run except the echo
    // with id 1 that preceded the Origin line.
    for (const char* request : requests) {
        seen.clear();
        const int fd = connect_client();
        send_text(fd, request);
        EXPECT_TRUE(closed_by_server(fd)) << request;
        EXPECT_TRUE(seen.empty() || (seen.size() == 1 && seen[0].id == 1)) << request;
        close(fd);
    }
    const int fd = connect_client();   // the port still serves tools
    send_text(fd, "{\"cmd\":\"echo\",\"id\":3}\n");
    EXPECT_EQ(replies(fd, 1).size(), 1u);
    close(fd);
}

TEST_F(ctl_fixture, AFloodIsReadAtMostAboutSixtyFourKilobytesAPoll) {
    const int fd = connect_client();
    // 22 bytes with the newline. 512 KiB rounds up to 23832 whole requests.
    const std::string one = "{\"cmd\":\"echo\",\"id\":1}\n";   // 22 bytes
    std::string flood;
    while (flood.size() < 512 * 1024) flood += one;
    std::thread writer([&] { send(fd, flood.data(), flood.size(), MSG_NOSIGNAL); });
    // Drain replies in the background so only the read bound limits a poll.
    std::atomic<bool> stop{false};
    // Reads and discards replies without blocking, so a full send buffer on the server side never
    // holds a poll back.
    std::thread reader([&] {
        char buffer[65536];
        while (!stop)
            if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) usleep(200);
    });
    size_t most = 0;
    // At most 2000 polls, stopping once every request has reached the handler; most records the
    // largest number of handler calls in one poll.
    for (int i = 0; i < 2000 && seen.size() < flood.size() / one.size(); ++i) {
        const size_t before = seen.size();
        ctl_poll();
        most = std::max(most, seen.size() - before);
        usleep(100);
    }
    writer.join();
    stop = true;
    reader.join();
    EXPECT_EQ(seen.size(), flood.size() / one.size());   // nothing lost
    // (65536 + 2048) / 22 + 1 = 3073: the requests that fit in about 64 KiB read in one poll, plus
    // slack for a partial line and one more.
    EXPECT_LE(most, (64 * 1024 + 2048) / one.size() + 1);
    close(fd);
}

TEST_F(ctl_fixture, AClientThatNeverReadsIsDroppedAndTheNextIsServed) {
    // A 4096-byte receive buffer fills after a few replies, so the server soon has unsent replies
    // for a client that never reads.
    const int fd = served_client(4096);
    std::string requests;
    // 400 requests for about 32 KiB each make roughly 13 MiB of replies.
    for (int i = 0; i < 400; ++i) requests += "{\"cmd\":\"big\"}\n";   // far more reply than any buffer holds
    send_text(fd, requests);
    // Polls never wait on the client; its replies pile up until it is dropped.
    double longest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls until the server drops the client or ten seconds pass, timing each poll.
    while (ctl_client_connected() && std::chrono::steady_clock::now() < until) {
        const auto start = std::chrono::steady_clock::now();
        ctl_poll();
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        usleep(1000);
    }
    EXPECT_FALSE(ctl_client_connected());
    // No single poll may take a second, so the server cannot be blocking on this client's full
    // socket.
    EXPECT_LT(longest, 1.0);
    close(fd);
    const int next = connect_client();
    send_text(next, "{\"cmd\":\"echo\",\"id\":8}\n");
    EXPECT_EQ(replies(next, 1), std::vector<std::string>{R"({"id":8,"ok":true,"length":21})"});
    close(next);
}

TEST_F(ctl_fixture, AClientClosingMidReplyDoesNotKillTheProcess) {
    // Same setup as the previous test: a small receive window and 400 large replies, so the server
    // still has replies to send when the client goes away.
    const int fd = served_client(4096);
    std::string requests;
    for (int i = 0; i < 400; ++i) requests += "{\"cmd\":\"big\"}\n";
    send_text(fd, requests);
    // The client goes away with replies unread while the server waits to send
    // more: the next send fails (reset or broken pipe) instead of raising SIGPIPE.
    std::thread closer([fd] {
        usleep(200 * 1000);
        close(fd);
    });
    // Polls until the server has dropped the client. The test passes only if the process is still
    // alive to check it.
    for (int i = 0; i < 1000 && ctl_client_connected(); ++i) {
        ctl_poll();
        usleep(1000);
    }
    closer.join();
    EXPECT_FALSE(ctl_client_connected());
}

TEST_F(ctl_fixture, EveryLineWithARequestIsAnswered) {
    const int fd = served_client();
    // The first line begins with a NUL and the second holds one inside; each gets the NUL error
    // with id 0 and runs nothing.
    send_text(fd, std::string("\0ping\n", 6) + std::string("pi\0ng\n", 6) + "{\"cmd\":\"ech\\u006f\",\"id\":3}\n");
    EXPECT_EQ(replies(fd, 3), (std::vector<std::string>{R"j({"id":0,"ok":false,"err":"a request holds a NUL byte"})j",
                                                         R"j({"id":0,"ok":false,"err":"a request holds a NUL byte"})j",
                                                         R"({"id":3,"ok":true,"length":26})"}));
    close(fd);
}

TEST_F(ctl_fixture, ASecondClientIsToldBusyAndAnIdleOneIsClosed) {
    // static so the capture-free lambda below, which converts to a plain function pointer, can
    // read and share it with the test body.
    static uint64_t clock_ms = 1000;
    ctl_clock_ms = [] { return clock_ms; };
    const int first = served_client();
    const int second = connect_client();
    // The server answers the second connection with busy and id 0, then closes it.
    EXPECT_EQ(replies(second, 1), std::vector<std::string>{R"({"id":0,"ok":false,"err":"busy: another client is connected"})"});
    EXPECT_TRUE(closed_by_server(second));
    close(second);

    send_text(first, "{\"cmd\":\"echo\",\"id\":1}\n");
    EXPECT_EQ(replies(first, 1).size(), 1u);
    // CTL_IDLE_MS - 1 after the last request the client is still kept; one more millisecond
    // reaches CTL_IDLE_MS and closed_by_server's polls see it closed.
    clock_ms += CTL_IDLE_MS - 1;   // heard from just in time
    ctl_poll();
    EXPECT_TRUE(ctl_client_connected());
    clock_ms += 1;
    EXPECT_TRUE(closed_by_server(first));
    close(first);
    // nullptr puts the server back on its own clock for the rest of the test and for later tests.
    ctl_clock_ms = nullptr;

    const int third = connect_client();   // the slot is free again
    send_text(third, "{\"cmd\":\"echo\",\"id\":4}\n");
    EXPECT_EQ(replies(third, 1), std::vector<std::string>{R"({"id":4,"ok":true,"length":21})"});
    close(third);
}

// A line trickled in slower than the idle timeout could notice still has to
// be finished in time; a client that keeps finishing lines keeps its slot.
TEST_F(ctl_fixture, AnUnfinishedLineHasADeadline) {
    static uint64_t clock_ms = 1000;
    ctl_clock_ms = [] { return clock_ms; };
    const int fd = served_client();
    const int one = 1;   // each byte goes out at once, not held back until the last is acknowledged
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Each byte moves the fake clock 1600 ms, so each 5-byte line takes 8000 ms. That is under
    // CTL_LINE_MS, and the client is heard from every 1.6 s.
    for (int i = 0; i < 4; ++i) {   // a full line every 8 s, each sent a byte at a time
        for (char c : std::string("echo\n")) {
            send_text(fd, std::string(1, c));
            usleep(2000);
            clock_ms += 1600;
            ctl_poll();
        }
    }
    EXPECT_EQ(replies(fd, 4).size(), 4u);
    EXPECT_TRUE(ctl_client_connected());
    // An opening brace starts a line that is never finished; first records the fake time of the
    // poll that received it.
    send_text(fd, "{");
    usleep(2000);
    ctl_poll();
    const uint64_t first = clock_ms;
    // A byte every 2000 ms keeps the client from going idle, for as long as the next step would
    // still fall before first + CTL_LINE_MS.
    while (clock_ms + 2000 < first + CTL_LINE_MS) {
        clock_ms += 2000;   // well inside the idle timeout each time
        send_text(fd, "\"");
        usleep(2000);
        ctl_poll();
        ASSERT_TRUE(ctl_client_connected());
    }
    // Exactly CTL_LINE_MS after the first byte, the polls inside replies must send the deadline
    // error and close the client.
    clock_ms = first + CTL_LINE_MS;
    EXPECT_EQ(replies(fd, 1), std::vector<std::string>{
                                  R"j({"id":0,"ok":false,"err":"request line not finished within 10 seconds"})j"});
    EXPECT_TRUE(closed_by_server(fd));
    close(fd);
    ctl_clock_ms = nullptr;
    // With the real clock back, waits for the server to free the slot before the next client
    // connects.
    for (int i = 0; i < 3000 && ctl_client_connected(); ++i) {
        ctl_poll();
        usleep(1000);
    }
    const int next = connect_client();
    send_text(next, "{\"cmd\":\"echo\",\"id\":3}\n");
    EXPECT_EQ(replies(next, 1), std::vector<std::string>{R"({"id":3,"ok":true,"length":21})"});
    close(next);
}

void slow_handler(int id, const char*) {
    // An empty line marks a slow call in seen, so the test can tell which poll ran it.
    seen.push_back({id, ""});
    usleep(20000);   // ten times a poll's share of command time
    ctl_reply_ok(id, nullptr);
}

TEST_F(ctl_fixture, CommandsTakeABoundedShareOfEachPoll) {
    ctl_register("slow", "", slow_handler);
    const int fd = served_client();
    std::string requests;
    // 200 quick requests and then 3 slow ones, all in one send.
    for (int i = 0; i < 200; ++i) requests += "{\"cmd\":\"echo\"}\n";
    for (int i = 0; i < 3; ++i) requests += "{\"cmd\":\"slow\"}\n";
    send_text(fd, requests);
    std::vector<size_t> per_poll, slow_polls;
    // Records how many handlers each poll ran and at which poll index each slow handler ran, for
    // up to 400 polls.
    for (int poll = 0; poll < 400 && seen.size() < 203; ++poll) {
        const size_t before = seen.size();
        ctl_poll();
        per_poll.push_back(seen.size() - before);
        for (size_t i = before; i < seen.size(); ++i)
            if (seen[i].line.empty()) slow_polls.push_back(size_t(poll));
    }
    ASSERT_EQ(seen.size(), 203u);
    // CTL_POLL_LINES bounds the requests handled in any one poll, even when many complete lines
    // are already buffered.
    EXPECT_LE(*std::max_element(per_poll.begin(), per_poll.end()), size_t(CTL_POLL_LINES));
    // A 20 ms command is paid back by the polls of the next frames: they run nothing.
    ASSERT_EQ(slow_polls.size(), 3u);
    // Slow calls must run at least five polls apart; the polls after a 20 ms call run none.
    for (size_t i = 1; i < slow_polls.size(); ++i) EXPECT_GE(slow_polls[i] - slow_polls[i - 1], 5u) << i;
    close(fd);
}

TEST_F(ctl_fixture, ADeferredReplyNeverReachesTheNextClient) {
    const int first = connect_client();
    send_text(first, "{\"cmd\":\"later\",\"id\":5}\n");
    // Polls until later_handler has stored a handle; a nonzero client field marks it as set.
    for (int i = 0; i < 200 && !deferred.client; ++i) {
        ctl_poll();
        usleep(1000);
    }
    ASSERT_NE(deferred.client, 0u);
    EXPECT_TRUE(ctl_reply_target_alive(deferred));
    close(first);
    // Waits for the server to see the first client's close and free the slot.
    for (int i = 0; i < 200 && ctl_client_connected(); ++i) {
        ctl_poll();
        usleep(1000);
    }
    ASSERT_FALSE(ctl_client_connected());
    const int second = connect_client();
    send_text(second, "{\"cmd\":\"echo\",\"id\":6}\n");
    // The second client has been served once, so the server now has a different client than the
    // one the handle names.
    ASSERT_EQ(replies(second, 1).size(), 1u);
    EXPECT_FALSE(ctl_reply_target_alive(deferred));
    // Both late replies go through the stale handle; the next line the second client reads must be
    // its own reply to id 7.
    ctl_reply_ok_to(deferred, "\"late\":true");
    ctl_reply_error_to(deferred, "late");
    send_text(second, "{\"cmd\":\"echo\",\"id\":7}\n");
    EXPECT_EQ(replies(second, 1), std::vector<std::string>{R"({"id":7,"ok":true,"length":21})"});
    close(second);
}

}  // namespace
