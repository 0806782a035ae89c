# Cartridge sound and save chips: the FM core, the expansion audio units, the
# Bandai serial EEPROMs and the Datach barcode reader.
add_tarvoline_test(eeprom_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/eeprom_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/barcode_test.cpp
  LIBS cyc_machine)
add_tarvoline_test(fm_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fm_core_test.cpp
  LIBS cyc_machine)
add_tarvoline_test(expansion_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expansion_audio_test.cpp
  LIBS cyc_machine)
# The tone cartridges through the program's WAV output.
add_tarvoline_test(expansion_tone_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/expansion_tone_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tone_reader.cpp
  LIBS cyc_machine)
add_dependencies(expansion_tone_tests tarvoline boards_tone_vrc6 boards_tone_vrc7 boards_tone_5b boards_tone_n163)
target_compile_definitions(expansion_tone_tests PRIVATE TARVOLINE_EXE="$<TARGET_FILE:tarvoline>")
