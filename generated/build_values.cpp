// The build's values. Each comes from a definition that build_values.cmake
// passes from the CMake cache; the fallbacks describe a build without a game.
#include "generated/build_values.h"

#ifndef TARVOLINE_BV_DEFAULT_IMAGE
#define TARVOLINE_BV_DEFAULT_IMAGE ""
#endif
#ifndef TARVOLINE_BV_BIOS_PATH
#define TARVOLINE_BV_BIOS_PATH ""
#endif
#ifndef TARVOLINE_BV_BIOS_CRC32
#define TARVOLINE_BV_BIOS_CRC32 0x5E607DCFu  // the standard Disk System BIOS
#endif
#ifndef TARVOLINE_BV_HLE_WORDS
#define TARVOLINE_BV_HLE_WORDS ""
#endif
#ifndef TARVOLINE_BV_OUTPUT_STAGE
#define TARVOLINE_BV_OUTPUT_STAGE 0
#endif
#ifndef TARVOLINE_BV_GAME_NAME
#define TARVOLINE_BV_GAME_NAME ""
#endif
#ifndef TARVOLINE_BV_GAME_TITLE
#define TARVOLINE_BV_GAME_TITLE ""
#endif
#ifndef TARVOLINE_BV_METADATA_DIGEST
#define TARVOLINE_BV_METADATA_DIGEST 0u
#endif
#ifndef TARVOLINE_BV_PRG_DIGEST
#define TARVOLINE_BV_PRG_DIGEST 0u
#endif
#ifndef TARVOLINE_BV_MOD_TARGET
#define TARVOLINE_BV_MOD_TARGET ""
#endif
#ifndef TARVOLINE_BV_IMAGE_SHA256
#define TARVOLINE_BV_IMAGE_SHA256 ""
#endif
#ifndef TARVOLINE_BV_DEMO_IMAGE
#define TARVOLINE_BV_DEMO_IMAGE ""
#endif
#ifndef TARVOLINE_BV_DEMO_BIOS
#define TARVOLINE_BV_DEMO_BIOS ""
#endif
#ifdef TARVOLINE_BV_DEMO_DIGEST_HEADER
#include TARVOLINE_BV_DEMO_DIGEST_HEADER   // written by the build from the assembled demo disk
#endif
#ifndef TARVOLINE_BV_DEMO_DIGESTS
#define TARVOLINE_BV_DEMO_DIGESTS ""
#endif

const build_values_record build_values = {
    TARVOLINE_BV_DEFAULT_IMAGE,
    TARVOLINE_BV_BIOS_PATH,
    TARVOLINE_BV_BIOS_CRC32,
    TARVOLINE_BV_HLE_WORDS,
    TARVOLINE_BV_OUTPUT_STAGE,
    TARVOLINE_BV_GAME_NAME,
    TARVOLINE_BV_GAME_TITLE,
    TARVOLINE_BV_METADATA_DIGEST,
    TARVOLINE_BV_PRG_DIGEST,
    TARVOLINE_BV_MOD_TARGET,
    TARVOLINE_BV_IMAGE_SHA256,
    TARVOLINE_BV_DEMO_IMAGE,
    TARVOLINE_BV_DEMO_BIOS,
    TARVOLINE_BV_DEMO_DIGESTS,
};
