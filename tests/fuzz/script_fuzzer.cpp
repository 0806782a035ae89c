// libFuzzer target for the line readers of scripts: the input is read as an
// input script (with its disk events), a Zapper script, a virtual-pad script
// and a config.ini, and parsed as the value of --fds-event.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "runner/cyc/runner/runner_scripts.h"
#include "runner/cyc/window/controllers_sdl.h"
#include "runner/cyc/window/settings_config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char input[] =
        "# frame buttons\n0 -\n10 A+B\n20 2:START\n30 DISK_EJECT\n40 DISK_INSERT 1B\n50 DISK_SELECT 2\n60 DISK_ACTION\n";
    const char zapper[] = "0 10 20 0\n5 255 239 1 # aim\n9 -1 -1 0\n";
    const char config[] = "[Display]\nWindowScale = 3\n[Audio]\nVolume = 80\n[FDS]\nAutoSwap = on\nBios = a.rom\n"
                          "[Keyboard.Player1]\nA = X\n[Zapper]\nMouse = true\n[Game]\nViewMode = 1\n";
    fuzz_seed("input", input, sizeof input - 1);
    fuzz_seed("zapper", zapper, sizeof zapper - 1);
    fuzz_seed("config", config, sizeof config - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_path(data, size);
    input_script_read(path);
    input_script_free();
    const std::string option(reinterpret_cast<const char*>(data), size);
    disk_event_parse_option(option.c_str());
    input_script_free();
    zapper_script_read(path);
    zapper_script_free();
    vpad_script_read(path);
    vpad_reset();
    static runtime_settings settings;
    settings_defaults(&settings);
    config_read(&settings, path, nullptr, nullptr);
    return 0;
}
