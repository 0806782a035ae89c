# PPU tests: unit tests over the PPU sources with faked board hooks and clock.
set(PPU_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/ppu.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/ppu_render.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/ppu_sprites.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/palette.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/state_field.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/machine_state.cpp)

add_tarvoline_test(ppu_unit_tests
  SOURCES ${PPU_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_fakes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_registers_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_render_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_palette_test.cpp
  LIBS)

add_tarvoline_test(png_tests
  SOURCES ${CMAKE_SOURCE_DIR}/runner/cyc/runner/png.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ppu_png_test.cpp
  LIBS)

# Test cartridges of our own, run on the whole machine.
set(PPU_ASM ${CMAKE_SOURCE_DIR}/tests/asm)
set(PPU_PROGRAMS ppu_timing ppu_split ppu_sprites ppu_mask ppu_bench_off ppu_odd_skip ppu_odd_skip_off ppu_overflow_toggle
                 ppu_bench_raster ppu_bench_mask ppu_bench_data ppu_bench_poll
                 ppu_bench_lines ppu_bench_lines_ram ppu_bench_polls ppu_bench_polls_ram
                 ppu_mirror_switch ppu_oam_midframe ppu_nmi_idle)
foreach(program ${PPU_PROGRAMS})
  add_6502_program(${program} CONFIG ${PPU_ASM}/ppu_nrom.cfg
    SOURCES ${PPU_ASM}/${program}.s ${PPU_ASM}/ppu_chr.s
    INCLUDES ${PPU_ASM}/ppu_common.inc ${PPU_ASM}/ppu_scene.inc ${PPU_ASM}/ppu_sync.inc ${PPU_ASM}/ppu_bench.inc
      ${PPU_ASM}/ppu_bench_lines.inc ${PPU_ASM}/ppu_bench_polls.inc)
endforeach()
# Mid-line writes, on an MMC1 cartridge so that a CHR bank switch is among them,
# and on NROM.
foreach(program ppu_midline ppu_midline_nrom)
  add_6502_program(${program} CONFIG ${PPU_ASM}/ppu_midline.cfg SOURCES ${PPU_ASM}/${program}.s
    INCLUDES ${PPU_ASM}/ppu_common.inc ${PPU_ASM}/ppu_sync.inc ${PPU_ASM}/ppu_midline.s)
endforeach()

add_tarvoline_test(ppu_machine_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_harness.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_machine_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_reference_test.cpp
  LIBS cyc_runner NO_WHOLE)
add_dependencies(ppu_machine_tests ${PPU_PROGRAMS} ppu_midline ppu_midline_nrom boards_exercise_namco163 boards_exercise_namco118
  boards_exercise_vrc4 boards_exercise_ss88006 boards_exercise_sunsoft3 boards_exercise_h3001 boards_exercise_vrc3
  boards_exercise_mmc2 boards_exercise_rambo1 boards_mmc5_split boards_mmc1_banks)
