# Disk System: images and side streams, the drive, its sound and the disk
# automation, driven directly on the machine's blocks.
add_tarvoline_test(fds_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fds_test_disk.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_drive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_sound_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fds_auto_test.cpp
  LIBS cyc_machine)
