# Plugins: code that reaches the program only through registrations made by
# its static initialisers (hook callbacks, mod states) and that nothing
# refers to by symbol. A plain static library would lose such objects: the
# linker takes an archive member only to resolve an undefined symbol. So a
# plugin is a static library whose every object is linked, whole-archive,
# into whatever links it.

include_guard(GLOBAL)

# tarvoline_plugin_library(<name> SOURCES ...)
# Defines <name>, to be linked like any library; its objects are all kept.
# List plugins before the component libraries on a link line: a plugin that brings its own
# game_plugin() must be seen before the library's empty one is pulled in.
function(tarvoline_plugin_library name)
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  add_library(${name}_archive STATIC ${P_SOURCES})
  target_include_directories(${name}_archive PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_archive PRIVATE cyc_runner)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>")
endfunction()
