// libFuzzer target for the enhancement's two mod states, on the test bench:
// a blob built from the input is checked; one the check accepts is loaded and
// then used the way the frames use it (upkeep, composition, residents,
// reports). A check that lets an index past its block through is a finding
// for the sanitizers; a refused blob must leave the state untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ws_bench.h"

namespace {

struct base_states {
    std::vector<uint8_t> world, actors;
};

// A running level with a built cache and spawned residents: the blobs start from it.
const base_states& bases() {
    static base_states b = [] {
        bench_reset();
        ws_parse_option(nullptr, "--widescreen", "21:9");
        bench_game_state g;
        g.camera_x = 600;
        bench_set_game(g);
        static const uint8_t enemies[] = {0x45, 0x06, 0x8F, 0x02, 0xA7, 0x38, 0x84, 0x25, 0xFF};
        std::memcpy(&bench->prg_ram[0x7800 - 0x6000], enemies, sizeof enemies);
        bench_area area;
        area.metatile = [](int c, int r) { return uint8_t(r > 10 ? 0x41 : c % 3); };
        area.plant_column = 45;
        area.flag_column = 50;
        bench_install_decoder(area);
        for (int i = 0; i < 3; ++i) {
            ws_frame_begin(nullptr);
            ws_frame_end(nullptr);
        }
        base_states s;
        s.world.resize(sizeof(ws_world_cache_rec));
        s.actors.resize(sizeof(ws_residents_rec));
        ws_world_state_save(s.world.data(), s.world.size());
        ws_actors_state_save(s.actors.data(), s.actors.size());
        return s;
    }();
    return b;
}

void use_the_states() {
    static std::vector<uint32_t> wide(size_t(WS_WIDE_MAX) * WS_HEIGHT);
    static char text[40000];
    ws_frame_begin(nullptr);
    ws_frame_end(nullptr);
    bench->width = 560;
    ws_compose(wide.data(), 560, 240, 152, bench->native.data(), nullptr);
    ws_log_line(text, sizeof text, 1);
    bench->cpu_x = 1;
    ws_on_enemy_gfx(0xB52C);
    ws_on_enemy_cull(0xA2B4);
    ws_on_column(0x678B);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const base_states& base = bases();
    if (size < 3) return 0;
    // Byte 0 picks the state and how the input lands: over the blob at an
    // offset from bytes 1-2 (scaled to the blob), or the blob cut to its length.
    const bool world = data[0] & 1;
    std::vector<uint8_t> blob = world ? base.world : base.actors;
    const size_t at = (size_t(data[1]) << 8 | data[2]) * blob.size() / 65536;
    const size_t n = std::min(size - 3, blob.size() - at);
    std::memcpy(&blob[at], data + 3, n);
    if (data[0] & 2) blob.resize(std::min(blob.size(), size));

    bench_reset();
    ws_parse_option(nullptr, "--widescreen", "21:9");
    bench_game_state g;
    g.camera_x = 600;
    bench_set_game(g);
    ws_world_state_load(base.world.data(), base.world.size());
    ws_actors_state_load(base.actors.data(), base.actors.size());
    static ws_world_cache_rec world_before;
    static ws_residents_rec actors_before;
    world_before = ws_world_cache;
    actors_before = ws_residents;

    const bool accepted = world ? ws_world_state_check(blob.data(), blob.size())
                                : ws_actors_state_check(blob.data(), blob.size());
    const bool loaded = world ? ws_world_state_load(blob.data(), blob.size())
                              : ws_actors_state_load(blob.data(), blob.size());
    if (accepted != loaded) std::abort();
    if (!loaded && (std::memcmp(&world_before, &ws_world_cache, sizeof world_before) != 0 ||
                    std::memcmp(&actors_before, &ws_residents, sizeof actors_before) != 0))
        std::abort();
    if (loaded) use_the_states();
    return 0;
}
