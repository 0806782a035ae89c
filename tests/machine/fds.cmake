# Disk System: images and side streams, the drive, its sound and the disk
# automation, driven directly on the machine's blocks.
add_tarvoline_test(fds_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fds_test_disk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_drive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_sound_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_auto_test.cpp
  LIBS cyc_machine)

# Fixtures on the whole machine: the open BIOS (demo/bios), the test game and
# a tone program, each disk built in the three layouts by tools/fds_image.py.
set(FDS_ASM ${CMAKE_SOURCE_DIR}/tests/asm)
add_6502_program(fds_bios CONFIG ${FDS_BIOS_SRC}/fds_bios.cfg
  SOURCES ${FDS_BIOS_SRC}/fds_bios.s
  INCLUDES ${FDS_BIOS_SRC}/fds_bios.inc
  OUTPUT fds_bios.bin)

fds_disk_program(fds_game CONFIG ${FDS_ASM}/fds_game/fds_game.cfg SOURCE ${FDS_ASM}/fds_game/fds_game.s
  DISK ${FDS_ASM}/fds_game/fds_game.disk FILES main save sideb vec chr)
fds_disk_program(fds_reset CONFIG ${FDS_ASM}/fds_reset/fds_reset.cfg SOURCE ${FDS_ASM}/fds_reset/fds_reset.s
  DISK ${FDS_ASM}/fds_reset/fds_reset.disk FILES main vec)
fds_disk_program(fds_tone CONFIG ${FDS_ASM}/fds_tone/fds_tone.cfg SOURCE ${FDS_ASM}/fds_tone/fds_tone.s
  DISK ${FDS_ASM}/fds_tone/fds_tone.disk FILES main vec)

add_tarvoline_test(fds_game_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fds_harness.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_test_disk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_game_test.cpp
  LIBS cyc_runner NO_WHOLE)
add_dependencies(fds_game_test fds_bios fds_game fds_tone fds_reset)

# The program itself, built to expect the stand-in BIOS (and to find it as its
# built-in BIOS in headless runs), driven end to end from the command line.
get_target_property(FDS_BIOS_BIN fds_bios OUTPUT_FILE)
set(fds_values ${CMAKE_CURRENT_BINARY_DIR}/fds_build_values.cpp)
add_custom_command(OUTPUT ${fds_values}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/fixtures/fds_build_values.py ${FDS_BIOS_BIN} ${fds_values}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/fds_build_values.py fds_bios ${FDS_BIOS_BIN}
  COMMENT "build values of the disk game build")
add_executable(tarvoline_fds ${CMAKE_SOURCE_DIR}/runner/cyc/main.cpp ${fds_values})
target_link_libraries(tarvoline_fds PRIVATE cyc_window)
tarvoline_ship_assets(tarvoline_fds)

# The lazy clock against the reference step, on the test programs and scrambled states.
add_tarvoline_test(fds_reference_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fds_reference_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_harness.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ppu_harness.cpp
  LIBS cyc_runner NO_WHOLE)
add_dependencies(fds_reference_test fds_bios fds_game fds_tone fds_reset)

# The CPU's inline accesses against the bus's decode on the Disk System machine.
add_tarvoline_test(bus_cycle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bus_cycle_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_harness.cpp
  LIBS cyc_runner)
add_dependencies(bus_cycle_test fds_bios fds_game)

# The cycle primitives' inline forms for generated code against the
# out-of-line ones, on the Disk System machine inside and outside quiet runs.
add_tarvoline_test(cpu_inline_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cpu_inline_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_harness.cpp
  LIBS cyc_runner)
add_dependencies(cpu_inline_test fds_bios fds_game)
