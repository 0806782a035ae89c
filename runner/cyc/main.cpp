// tarvoline: program entry.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarvoline IMAGE [options]\n");
        return 2;
    }
    return 0;
}
