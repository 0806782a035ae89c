// tarvoline: program entry.
#include "runner/cyc/window/window_host.h"

int main(int argc, char** argv) { return window_main(argc, argv); }
