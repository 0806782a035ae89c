# PPU tests: unit tests over the PPU sources with faked board hooks and clock.
set(PPU_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/ppu.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/ppu_render.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/ppu_sprites.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/palette.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine_state.cpp)

add_tarvoline_test(ppu_unit_tests
  SOURCES ${PPU_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_fakes.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ppu_registers_test.cpp
  LIBS)

add_tarvoline_test(png_tests
  SOURCES ${CMAKE_SOURCE_DIR}/runner/cyc/png.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ppu_png_test.cpp
  LIBS)
