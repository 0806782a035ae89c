// libFuzzer target: the check a font file passes before ImGui's rasteriser
// gets it. It must read only inside the data, whatever the data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/services/font_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    if (!font_data_check(data, size, &why) && why.empty()) __builtin_trap();  // a refusal always says why
    return 0;
}
