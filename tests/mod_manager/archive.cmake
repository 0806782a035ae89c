# The archive reader, the DEFLATE decoder and the package install: edge tables, corpora generated at
# test time from Info-ZIP zip and Python's zipfile and zlib, and a differential
# test against zlib's raw inflate. zlib is a test oracle only.
find_package(ZLIB REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ARCHIVE_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/archive_corpus)
add_custom_command(OUTPUT ${ARCHIVE_CORPUS}/stamp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_archive_corpus.py ${ARCHIVE_CORPUS}
  COMMAND ${CMAKE_COMMAND} -E touch ${ARCHIVE_CORPUS}/stamp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_archive_corpus.py
  COMMENT "Archive corpora from zip, zipfile and zlib")
add_custom_target(archive_corpus DEPENDS ${ARCHIVE_CORPUS}/stamp)

add_tarvoline_test(mod_archive_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_fixtures.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/deflate_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/zip_reader_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/package_install_test.cpp
  LIBS mod_manager ZLIB::ZLIB)
target_compile_definitions(mod_archive_test PRIVATE ARCHIVE_CORPUS="${ARCHIVE_CORPUS}")
add_dependencies(mod_archive_test archive_corpus)

# External ROMs, feature availability, HD packs and the install slot of the
# host table, on a loaded catalog.
add_tarvoline_test(mod_assets_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_fixtures.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/mod_assets_test.cpp
  LIBS mod_manager ZLIB::ZLIB)
target_compile_definitions(mod_assets_test PRIVATE ARCHIVE_CORPUS="${ARCHIVE_CORPUS}")
add_dependencies(mod_assets_test archive_corpus)

# The reader, the decoder and the IPS patcher under libFuzzer, built and run by
# tests/fuzz.
if(TARVOLINE_FUZZERS)
  foreach(target mod_zip_fuzzer mod_inflate_fuzzer mod_ips_fuzzer)
    string(REPLACE "mod_" "" source ${target})
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${source}.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/archive_fixtures.cpp)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE TARVOLINE_TEST_BIN="${CMAKE_CURRENT_BINARY_DIR}")
    target_link_libraries(${target} PRIVATE mod_manager ZLIB::ZLIB)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
