# APU, DMA and audio output tests.

# Unit tests: the APU, DMA and output stage with a fake board and bus.
set(APU_UNIT_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/apu.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/dma.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/audio_out.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/machine_state.cpp
  apu_fakes.cpp)
add_tarvoline_test(apu_test SOURCES apu_test.cpp ${APU_UNIT_SOURCES})
add_tarvoline_test(dma_test SOURCES dma_test.cpp ${APU_UNIT_SOURCES})
add_tarvoline_test(audio_out_test SOURCES audio_out_test.cpp ${APU_UNIT_SOURCES})

# Machine tests: ca65 programs run on the whole machine.
set(APU_ASM ${CMAKE_SOURCE_DIR}/tests/asm)
set(APU_PROGRAMS apu_tone_pulse1 apu_tone_pulse2 apu_tone_triangle apu_tone_noise apu_tone_dmc)
foreach(program ${APU_PROGRAMS})
  add_6502_program(${program} CONFIG ${APU_ASM}/apu_nrom.cfg
    SOURCES ${APU_ASM}/${program}.s ${APU_ASM}/apu_header.s)
endforeach()
# The MMC5's pulse through the same checks; the program brings its own header.
add_6502_program(apu_tone_mmc5 CONFIG ${APU_ASM}/apu_nrom.cfg SOURCES ${APU_ASM}/apu_tone_mmc5.s)

add_tarvoline_test(apu_tone_test SOURCES apu_tone_test.cpp apu_harness.cpp tone_reader.cpp LIBS cyc_machine)
add_dependencies(apu_tone_test ${APU_PROGRAMS} apu_tone_mmc5 tarvoline)
target_compile_definitions(apu_tone_test PRIVATE TARVOLINE_EXE="$<TARGET_FILE:tarvoline>")

add_6502_program(apu_dma_cross CONFIG ${APU_ASM}/apu_nrom.cfg
  SOURCES ${APU_ASM}/apu_dma_cross.s ${APU_ASM}/apu_header.s)
add_tarvoline_test(dma_machine_test SOURCES dma_machine_test.cpp apu_harness.cpp LIBS cyc_machine)
add_dependencies(dma_machine_test apu_dma_cross)

# The benchmark's program (tools/bench/bench_apu.cpp loads it from this folder).
add_6502_program(apu_tone_all CONFIG ${APU_ASM}/apu_nrom.cfg
  SOURCES ${APU_ASM}/apu_tone_all.s ${APU_ASM}/apu_header.s)

# The lazy clock against the reference step, on these programs and AccuracyCoin.
add_tarvoline_test(apu_reference_test SOURCES apu_reference_test.cpp apu_harness.cpp ppu_harness.cpp fds_harness.cpp
  LIBS cyc_runner NO_WHOLE)
add_dependencies(apu_reference_test ${APU_PROGRAMS} apu_tone_all apu_dma_cross apu_tone_mmc5
  boards_tone_vrc6 boards_tone_vrc7 boards_tone_5b boards_tone_n163 fds_bios fds_tone)
