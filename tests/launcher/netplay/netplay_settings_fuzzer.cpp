// libFuzzer target of the network settings reader: any bytes must leave every
// field NUL-terminated within its size.
#include <cstring>
#include <cstdint>
#include <cstdlib>

#include "launcher/netplay/netplay.h"

template <size_t N> static void check_field(const char (&field)[N]) {
    if (!memchr(field, '\0', N)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NetplayPageState state;
    netplay_settings_parse(state, reinterpret_cast<const char*>(data), size);
    check_field(state.lobby_url_edit);
    check_field(state.advertised_address);
    check_field(state.preferred_address);
    check_field(state.preferred_port);
    return 0;
}
