# Disk System: images and side streams, the drive, its sound and the disk
# automation, driven directly on the machine's blocks.
add_tarvoline_test(fds_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fds_test_disk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_drive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_sound_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_auto_test.cpp
  LIBS cyc_machine)

# The disk front end: BIOS selection, automation settings, the disk-action
# controller and overlay, disk saves with the Mesen IPS exchange.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_tarvoline_test(disk_frontend_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fds_test_disk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/disk_bios_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/disk_hle_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/disk_action_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/disk_save_test.cpp
  LIBS cyc_machine)
target_compile_definitions(disk_frontend_test PRIVATE
  PYTHON_EXE="${Python3_EXECUTABLE}"
  FDS_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
