// libFuzzer target: every binding-file reader, the mapping file and the
// config.ini sections (the SUPER NINTENDO one included) read the same bytes
// from one scratch file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/services/binding_files.h"
#include "launcher/services/config_bindings.h"
#include "launcher/services/ini_file.h"
#include "launcher/services/padmap.h"
#include "launcher/services/snes_config.h"
#include "platform/file_replace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "fuzz_binding_" + std::to_string(getpid()) + ".ini";
    // Durability is not under test here; syncing every write would slow the search to a crawl.
    file_replace_sys.fsync = [](int) { return 0; };
    file_replace_sys.fsync_folder = [](const char*) { return 0; };
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* p = path.c_str();
    auto reset = [&] {
        binding_files_forget();
        padmap_forget_all();
        ini_file_write_all(p, text);
    };
    reset();
    keybinds_generic_read(p);
    binds_nes_load(p);
    reset();
    genesis_input_reload(p);
    genesis_key_set(p, 1, 3, 7);
    reset();
    gb_prefs_load(p);
    gb_prefs_set(p, 2, 1, 26);
    reset();
    psx_keybinds_load(p);
    reset();
    n64_input_reload(p);
    reset();
    padmap_load(&psx_pad_spec, p);
    padmap_set_binding(&psx_pad_spec, p, "abc", 3, 2, 1, -1);
    reset();
    std::string labels[HOTKEY_COUNT];
    hotkeys_load_keymap(p, labels);
    snes_pad_tokens_read(p, 1);
    ini_set_key(p, "GamepadMap", "Controls", "A");
    SnesConfigSettings settings{};
    const SnesConfigGates all{true, true, true, true, true, true, true, true};
    snes_config_load(p, "SUPER NINTENDO", all, &settings);
    unlink(p);
    return 0;
}
