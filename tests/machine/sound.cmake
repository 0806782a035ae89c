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
