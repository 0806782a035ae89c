# APU, DMA and audio output tests.

# Unit tests: the APU, DMA and output stage with a fake board and bus.
set(APU_UNIT_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/apu.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/dma.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/audio_out.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine_state.cpp
  apu_fakes.cpp)
add_tarvoline_test(apu_test SOURCES apu_test.cpp ${APU_UNIT_SOURCES})
add_tarvoline_test(dma_test SOURCES dma_test.cpp ${APU_UNIT_SOURCES})
add_tarvoline_test(audio_out_test SOURCES audio_out_test.cpp ${APU_UNIT_SOURCES})
