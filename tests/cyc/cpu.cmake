# CPU core: unit tests over a recording fake bus, and nestest on the fake bus
# and on the whole machine.
set(CPU_UNIT_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/cpu.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine_state.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_bus.cpp)

add_tarvoline_test(cpu_transcript_test
  SOURCES ${CPU_UNIT_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/cpu_transcript_test.cpp)
