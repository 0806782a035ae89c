# tarvoline_ship_assets(<target>): the launcher's fonts and pictures (made once
# per build tree in <build>/assets by tools/assets) beside a program that has
# a launcher or an in-game menu, which look for them in assets/ beside the
# executable.
function(tarvoline_ship_assets target)
  add_dependencies(${target} launcher_assets)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_BINARY_DIR}/assets -DDEST=$<TARGET_FILE_DIR:${target}>/assets
            -P ${CMAKE_SOURCE_DIR}/cmake/LinkAssets.cmake
    VERBATIM)
endfunction()
