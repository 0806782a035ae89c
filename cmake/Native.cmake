# Native test builds: a generated set made by the translator from an image and
# seed logs, compiled with the program's entry into its own executable. The
# product links the empty set from the machine library; an executable that
# brings its own set overrides it, since the linker takes the set's symbols
# from the first definition and never pulls the library's empty_set object.
# Plugins (cmake/Plugins.cmake) are linked whole, ahead of the library.

include(${CMAKE_CURRENT_LIST_DIR}/Plugins.cmake)

# tarvoline_seed_logs(<name> EXE <target> ARGS <args...> [DEPENDS ...])
# Runs <target> headless at build time with the given arguments and
# --miss-log/--capture-log; sets <name>_MISS_LOG and <name>_CAPTURE_LOG.
function(tarvoline_seed_logs name)
  cmake_parse_arguments(S "" "EXE" "ARGS;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(miss ${dir}/miss.log)
  set(capture ${dir}/capture.log)
  # The seed run works in its own folder (a game may write saves beside it);
  # Makefile generators need it to exist before the command runs.
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${miss} ${capture}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${miss} ${capture}
    COMMAND $<TARGET_FILE:${S_EXE}> ${S_ARGS} --miss-log ${miss} --capture-log ${capture} > ${dir}/seed_run.txt
    DEPENDS ${S_EXE} ${S_DEPENDS}
    WORKING_DIRECTORY ${dir}
    COMMENT "seed logs ${name}")
  set(${name}_MISS_LOG ${miss} PARENT_SCOPE)
  set(${name}_CAPTURE_LOG ${capture} PARENT_SCOPE)
endfunction()

# tarvoline_native_build(<name> [PRG image] [MISS_LOG f] [CAPTURE_LOG f] [DISK]
#                        [HOOK_SITES list] [PARTS n] [SOURCES extra...]
#                        [PLUGINS libs...] [DEPENDS ...] [MEASURED])
# Builds tarvoline_<name> with the translated set; HOOK_SITES is the
# translator's hook-site list, PLUGINS are tarvoline_plugin_library targets.
# PARTS splits the set's routines over n files that compile side by side: a
# large set in one file is the longest single compile of the build. MEASURED:
# the benchmark runs the program too, so its set keeps the build's level.
function(tarvoline_native_build name)
  cmake_parse_arguments(N "DISK;MEASURED" "PRG;MISS_LOG;CAPTURE_LOG;HOOK_SITES;PARTS" "SOURCES;PLUGINS;DEPENDS" ${ARGN})
  set(set_cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}_set.cpp)
  set(set_files ${set_cpp})
  set(args --out ${set_cpp})
  if(N_PARTS AND N_PARTS GREATER 1)
    list(APPEND args --parts ${N_PARTS})
    foreach(part RANGE 1 ${N_PARTS})
      list(APPEND set_files ${CMAKE_CURRENT_BINARY_DIR}/${name}_set_${part}.cpp)
    endforeach()
  endif()
  set(deps tarvoline_translate ${N_DEPENDS})
  if(N_PRG)
    list(APPEND args --prg ${N_PRG})
    list(APPEND deps ${N_PRG})
  endif()
  if(N_MISS_LOG)
    list(APPEND args --miss-log ${N_MISS_LOG})
    list(APPEND deps ${N_MISS_LOG})
  endif()
  if(N_CAPTURE_LOG)
    list(APPEND args --capture-log ${N_CAPTURE_LOG})
    list(APPEND deps ${N_CAPTURE_LOG})
  endif()
  if(N_DISK)
    list(APPEND args --disk)
  endif()
  if(N_HOOK_SITES)
    list(APPEND args --hook-sites ${N_HOOK_SITES})
    list(APPEND deps ${N_HOOK_SITES})
  endif()
  add_custom_command(OUTPUT ${set_files}
    COMMAND tarvoline_translate ${args}
    DEPENDS ${deps}
    COMMENT "translate ${name}")
  if(N_MEASURED AND NOT TARVOLINE_SANITIZE)
    # The build's level where the test folder compiles at -O1 (the option
    # that comes last wins).
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    separate_arguments(level UNIX_COMMAND "${CMAKE_CXX_FLAGS_${build_type}}")
    list(FILTER level INCLUDE REGEX "^-O")
    set_source_files_properties(${set_files} PROPERTIES COMPILE_OPTIONS "${level}")
  elseif(TARVOLINE_SANITIZE)
    # The instrumented set calls the out-of-line fetch pair: inline, it takes
    # three times as long to compile. The Release build runs the inline pair,
    # and cpu_inline_test compares it with the out-of-line one in both builds.
    set_source_files_properties(${set_files} PROPERTIES COMPILE_DEFINITIONS TARVOLINE_FETCH_PAIR_OUT_OF_LINE)
  endif()
  add_executable(tarvoline_${name} ${CMAKE_SOURCE_DIR}/runner/cyc/main.cpp ${set_files} ${N_SOURCES})
  target_include_directories(tarvoline_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(tarvoline_${name} PRIVATE ${N_PLUGINS} cyc_window)
  tarvoline_ship_assets(tarvoline_${name})
endfunction()
