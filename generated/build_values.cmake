# The build values compiled into the program with the generated code. Each is
# a cache variable; the defaults describe a build without a game (no identity
# checks) that expects the standard Disk System BIOS.
set(TARVOLINE_DEFAULT_IMAGE "" CACHE STRING "Default disk or cartridge image path")
set(TARVOLINE_BIOS_PATH "" CACHE STRING "Built-in Disk System BIOS path (headless runs)")
set(TARVOLINE_BIOS_CRC32 "0x5E607DCF" CACHE STRING "Expected CRC-32 of the Disk System BIOS")
set(TARVOLINE_HLE_WORDS "" CACHE STRING "HLE word list of the generator project")
set(TARVOLINE_OUTPUT_STAGE "0" CACHE STRING "Default audio output stage: 0 default, 1 nes, 2 famicom")
set(TARVOLINE_GAME_NAME "" CACHE STRING "Compiled game's short name; empty skips the identity checks")
set(TARVOLINE_GAME_TITLE "" CACHE STRING "Game title (window title)")
set(TARVOLINE_METADATA_DIGEST "0" CACHE STRING "Expected FNV-1a 32 of the cartridge description words")
set(TARVOLINE_PRG_DIGEST "0" CACHE STRING "Expected FNV-1a 32 of the PRG ROM")
set(TARVOLINE_MOD_TARGET "" CACHE STRING "Mod catalog target identity (8 lower-case hex digits)")
set(TARVOLINE_IMAGE_SHA256 "" CACHE STRING "SHA-256 of the disk image the launcher accepts (64 hex digits); empty accepts any")

# tarvoline_build_value_definitions(<out-var> [NAME value ...])
# Compile definitions for build_values.cpp: the cache values, each of which
# an argument pair (e.g. GAME_NAME testgame) may replace.
function(tarvoline_build_value_definitions out)
  set(v_DEFAULT_IMAGE "${TARVOLINE_DEFAULT_IMAGE}")
  set(v_BIOS_PATH "${TARVOLINE_BIOS_PATH}")
  set(v_BIOS_CRC32 "${TARVOLINE_BIOS_CRC32}")
  set(v_HLE_WORDS "${TARVOLINE_HLE_WORDS}")
  set(v_OUTPUT_STAGE "${TARVOLINE_OUTPUT_STAGE}")
  set(v_GAME_NAME "${TARVOLINE_GAME_NAME}")
  set(v_GAME_TITLE "${TARVOLINE_GAME_TITLE}")
  set(v_METADATA_DIGEST "${TARVOLINE_METADATA_DIGEST}")
  set(v_PRG_DIGEST "${TARVOLINE_PRG_DIGEST}")
  set(v_MOD_TARGET "${TARVOLINE_MOD_TARGET}")
  set(v_IMAGE_SHA256 "${TARVOLINE_IMAGE_SHA256}")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args key value)
    set(v_${key} "${value}")
  endwhile()
  # A build without a game and without a default image offers the demo disk
  # and its open BIOS, which the build writes to demo/ beside the program.
  set(v_DEMO_IMAGE "")
  set(v_DEMO_BIOS "")
  set(v_DEMO_DIGESTS "")
  if(v_GAME_NAME STREQUAL "" AND v_DEFAULT_IMAGE STREQUAL "")
    set(v_DEMO_IMAGE "demo/demo.fds")
    set(v_DEMO_BIOS "demo/open_bios.rom")
    set(v_DEMO_DIGESTS "TARVOLINE_BV_DEMO_DIGEST_HEADER=\"demo_digests.h\"")
  endif()
  set(${out}
    "TARVOLINE_BV_DEFAULT_IMAGE=\"${v_DEFAULT_IMAGE}\""
    "TARVOLINE_BV_BIOS_PATH=\"${v_BIOS_PATH}\""
    "TARVOLINE_BV_BIOS_CRC32=${v_BIOS_CRC32}u"
    "TARVOLINE_BV_HLE_WORDS=\"${v_HLE_WORDS}\""
    "TARVOLINE_BV_OUTPUT_STAGE=${v_OUTPUT_STAGE}"
    "TARVOLINE_BV_GAME_NAME=\"${v_GAME_NAME}\""
    "TARVOLINE_BV_GAME_TITLE=\"${v_GAME_TITLE}\""
    "TARVOLINE_BV_METADATA_DIGEST=${v_METADATA_DIGEST}u"
    "TARVOLINE_BV_PRG_DIGEST=${v_PRG_DIGEST}u"
    "TARVOLINE_BV_MOD_TARGET=\"${v_MOD_TARGET}\""
    "TARVOLINE_BV_IMAGE_SHA256=\"${v_IMAGE_SHA256}\""
    "TARVOLINE_BV_DEMO_IMAGE=\"${v_DEMO_IMAGE}\""
    "TARVOLINE_BV_DEMO_BIOS=\"${v_DEMO_BIOS}\""
    ${v_DEMO_DIGESTS}
    PARENT_SCOPE)
endfunction()
