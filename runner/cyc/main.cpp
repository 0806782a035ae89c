// tarvoline: program entry.
#include "runner/cyc/runner_startup.h"

int main(int argc, char** argv) { return runner_main(argc, argv); }
