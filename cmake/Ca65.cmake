# 6502 test programs assembled from our own sources with ca65/ld65.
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
