# 6502 programs assembled from our own sources with ca65/ld65: the demo disk
# with its open BIOS, and the test programs.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

# add_6502_program(<name> CONFIG <ld65 cfg> SOURCES <.s files> [OUTPUT <file name>])
# Builds ${CMAKE_CURRENT_BINARY_DIR}/<OUTPUT or name.nes> and a target <name>.
function(add_6502_program name)
  cmake_parse_arguments(P "" "CONFIG;OUTPUT" "SOURCES;INCLUDES" ${ARGN})
  if(NOT P_OUTPUT)
    set(P_OUTPUT "${name}.nes")
  endif()
  set(objs)
  foreach(src ${P_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    get_filename_component(abs ${src} ABSOLUTE)
    set(obj "${CMAKE_CURRENT_BINARY_DIR}/${name}_${base}.o")
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CA65} -o ${obj} -I ${CMAKE_CURRENT_SOURCE_DIR} ${abs}
      DEPENDS ${abs} ${P_INCLUDES}
      COMMENT "ca65 ${src}")
    list(APPEND objs ${obj})
  endforeach()
  get_filename_component(cfg ${P_CONFIG} ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${P_OUTPUT}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${LD65} -o ${out} -C ${cfg} ${objs}
    DEPENDS ${objs} ${cfg}
    COMMENT "ld65 ${P_OUTPUT}")
  add_custom_target(${name} ALL DEPENDS ${out})
  set_target_properties(${name} PROPERTIES OUTPUT_FILE ${out})
endfunction()

# The open Disk System BIOS's sources; disk programs include its interface.
set(FDS_BIOS_SRC ${CMAKE_SOURCE_DIR}/demo/bios)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# fds_disk_program(<name> CONFIG <cfg> SOURCE <.s> DISK <list file> FILES <suffixes>)
# Links <name>.<suffix> files and writes <name>.fds, <name>_raw.fds, <name>.qd
# in the current binary folder with tools/fds_image.py.
function(fds_disk_program name)
  cmake_parse_arguments(P "" "CONFIG;SOURCE;DISK" "FILES" ${ARGN})
  set(bin ${CMAKE_CURRENT_BINARY_DIR})
  set(obj ${bin}/${name}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CA65} -I ${FDS_BIOS_SRC} -o ${obj} ${P_SOURCE}
    DEPENDS ${P_SOURCE} ${FDS_BIOS_SRC}/fds_bios.inc
    COMMENT "ca65 ${name}")
  set(files)
  foreach(suffix ${P_FILES})
    list(APPEND files ${bin}/${name}.${suffix})
  endforeach()
  add_custom_command(OUTPUT ${files}
    COMMAND ${LD65} -C ${P_CONFIG} -o ${bin}/${name} ${obj}
    DEPENDS ${obj} ${P_CONFIG}
    COMMENT "ld65 ${name}")
  set(images ${bin}/${name}.fds ${bin}/${name}_raw.fds ${bin}/${name}.qd)
  add_custom_command(OUTPUT ${images}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/fds_image.py ${P_DISK} --bin-dir ${bin}
            --fds ${bin}/${name}.fds --headerless ${bin}/${name}_raw.fds --qd ${bin}/${name}.qd
    DEPENDS ${files} ${P_DISK} ${CMAKE_SOURCE_DIR}/tools/fds_image.py
    COMMENT "fds_image.py ${name}")
  add_custom_target(${name} ALL DEPENDS ${images})
endfunction()
