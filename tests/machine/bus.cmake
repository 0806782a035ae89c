# The bus, the master clock and the machine accessors, linked by seam with
# recording fakes of the devices around them.
set(BUS_SEAM_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/bus.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/machine_state.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/ram_views.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fake_devices.cpp)

add_tarvoline_test(bus_test
  SOURCES ${BUS_SEAM_SOURCES}
          ${CMAKE_CURRENT_SOURCE_DIR}/bus_ticks_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/bus_decode_test.cpp)

add_tarvoline_test(machine_test
  SOURCES ${BUS_SEAM_SOURCES}
          ${CMAKE_SOURCE_DIR}/runner/cyc/machine/machine.cpp
          ${CMAKE_SOURCE_DIR}/runner/cyc/machine/bandai_eeprom.cpp
          ${CMAKE_SOURCE_DIR}/runner/cyc/machine/audio_out.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/machine_test.cpp)

foreach(test bus_test machine_test)
  target_compile_definitions(${test} PRIVATE TARVOLINE_BUS_DEVICE_FAKES)
endforeach()
