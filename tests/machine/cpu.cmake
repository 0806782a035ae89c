# CPU core: unit tests over a recording fake bus, and nestest on the fake bus
# and on the whole machine.
set(CPU_UNIT_SOURCES
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/cpu.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/machine_state.cpp
  ${CMAKE_SOURCE_DIR}/runner/cyc/machine/hook_flags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_bus.cpp)

foreach(test cpu_transcript_test cpu_interrupt_test cpu_alu_test)
  add_tarvoline_test(${test} SOURCES ${CPU_UNIT_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp)
  target_compile_definitions(${test} PRIVATE TARVOLINE_CPU_FAKE_BUS)
endforeach()

add_tarvoline_test(nestest_fake_bus_test
  SOURCES ${CPU_UNIT_SOURCES}
          ${CMAKE_CURRENT_LIST_DIR}/nestest_log.cpp
          ${CMAKE_CURRENT_LIST_DIR}/nestest_fake_bus_test.cpp)
target_compile_definitions(nestest_fake_bus_test PRIVATE TARVOLINE_CPU_FAKE_BUS)

add_tarvoline_test(nestest_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nestest_log.cpp ${CMAKE_CURRENT_LIST_DIR}/nestest_machine_test.cpp
  LIBS cyc_machine)
