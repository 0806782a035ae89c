// tarvoline: program entry.
#include <csignal>

#include "runner/cyc/window/window_host.h"

int main(int argc, char** argv) {
    // A reader that closes a pipe or socket must never end the game: writes
    // report EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    return window_main(argc, argv);
}
