# Cartridge images, the ROM database and the board framework.
add_tarvoline_test(cart_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cart_harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cart_framework_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/boards_discrete_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_validate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_load_test.cpp
  LIBS cyc_machine)

# The Disk System adapter, linked by seam: the test stands in for fds.cpp.
add_tarvoline_test(cart_fds_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cart_fds_test.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/cart.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/bandai_eeprom.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/expansion_audio.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/fm_core.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/boards_discrete.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/boards_chip.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/boards_licensee.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/boards_sound.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/boards_bandai.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/boards_mmc5.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/board_irq.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/trace.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/rom_image.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/rom_database.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/machine_state.cpp
    ${CMAKE_SOURCE_DIR}/runner/cyc/machine/ram_views.cpp)

# The boards: register decode tables, IRQ counters and the supported list.
add_tarvoline_test(board_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/board_harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_chip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_licensee_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_sound_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_mmc5_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_irq_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_table_test.cpp
  LIBS cyc_machine)
target_compile_definitions(board_tests PRIVATE TARVOLINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Our bank-switching cartridges on the whole machine.
set(BOARD_ASM ${CMAKE_SOURCE_DIR}/tests/asm/boards)
foreach(program mmc3_split mmc1_banks mmc1_outer mmc5_split battery_nrom uxrom_80k)
  add_6502_program(boards_${program} CONFIG ${BOARD_ASM}/${program}.cfg SOURCES ${BOARD_ASM}/${program}.s)
endforeach()
# Timing probes that use the PPU tests' cycle-exact waits.
add_6502_program(boards_mmc3_irq_timing CONFIG ${BOARD_ASM}/mmc3_irq_timing.cfg
  SOURCES ${BOARD_ASM}/mmc3_irq_timing.s
  INCLUDES ${CMAKE_SOURCE_DIR}/tests/asm/ppu_common.inc ${CMAKE_SOURCE_DIR}/tests/asm/ppu_sync.inc)
add_tarvoline_test(board_cart_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ppu_harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/board_cart_test.cpp
  LIBS cyc_runner)

# Register exercisers of the other families, for the save-state tests.
foreach(program exercise_mmc2 exercise_namco118 exercise_rambo1 exercise_namco163
    exercise_vrc4 exercise_sunsoft3 exercise_h3001 exercise_tc0690 exercise_ss88006 exercise_vrc3)
  add_6502_program(boards_${program} CONFIG ${BOARD_ASM}/exercise.cfg SOURCES ${BOARD_ASM}/${program}.s
    INCLUDES ${BOARD_ASM}/exercise.inc)
endforeach()
add_6502_program(boards_exercise_ntdec2722 CONFIG ${BOARD_ASM}/exercise_64k.cfg
  SOURCES ${BOARD_ASM}/exercise_ntdec2722.s INCLUDES ${BOARD_ASM}/exercise.inc)
add_dependencies(board_cart_tests boards_mmc3_split boards_mmc1_banks boards_mmc1_outer boards_exercise_vrc3
  boards_exercise_ntdec2722 boards_mmc5_split boards_battery_nrom boards_uxrom_80k
  boards_mmc3_irq_timing)
# Tone cartridges, one per sound chip, with their program in the first 8 KB
# of PRG so that a translated build can run it; a Bandai cartridge that saves
# through its EEPROM and a Datach cartridge that times the barcode reader.
foreach(chip vrc6 vrc7 5b n163)
  add_6502_program(boards_tone_${chip} CONFIG ${BOARD_ASM}/tone.cfg SOURCES ${BOARD_ASM}/tone_${chip}.s
    INCLUDES ${BOARD_ASM}/tone.inc)
endforeach()
add_6502_program(boards_bandai_save CONFIG ${BOARD_ASM}/exercise.cfg SOURCES ${BOARD_ASM}/bandai_save.s)
add_6502_program(boards_datach_barcode CONFIG ${BOARD_ASM}/datach.cfg SOURCES ${BOARD_ASM}/datach_barcode.s)

# The shipped ROM database rows on stand-in images, down to the save file's size.
add_tarvoline_test(rom_database_rows_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cart_harness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_database_rows_test.cpp
  LIBS cyc_runner)

# The database generator: our fixture list, and the shipped table against the
# public list when one is at hand (skipped otherwise).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME RomDatabaseGenerator
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rom_database_gen_test.py
          ${CMAKE_CURRENT_BINARY_DIR}/rom_database_gen)
add_test(NAME RomDatabaseShippedTable
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rom_database_gen_test.py
          ${CMAKE_CURRENT_BINARY_DIR}/rom_database_gen --shipped)
set_tests_properties(RomDatabaseShippedTable PROPERTIES SKIP_RETURN_CODE 77)
