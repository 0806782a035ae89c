# cmake -DSOURCE=<build>/assets -DDEST=<program folder>/assets -P LinkAssets.cmake
# Points DEST at the one asset folder of the build tree (nothing to do when
# DEST is that folder).
if(SOURCE STREQUAL DEST OR IS_SYMLINK "${DEST}")
  return()
endif()
file(CREATE_LINK "${SOURCE}" "${DEST}" SYMBOLIC)
