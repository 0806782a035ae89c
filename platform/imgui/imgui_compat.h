// imgui_compat.h - the one place where our ImGui code meets the library's
// version. The code is written against the 1.91 interface; Debian ships
// 1.86. Every call whose name, signature or behaviour differs between the two
// goes through a function here, so moving to a later ImGui changes this file
// alone. ImWchar stays 16-bit: the packaged library is built that way.
#pragma once

#include <imgui.h>

static_assert(sizeof(ImWchar) == 2, "the packaged ImGui is built with 16-bit ImWchar");

namespace imgui_compat {

// True when the running library is the one this header was written for.
inline bool version_matches() { return IMGUI_VERSION_NUM == 18600 && IMGUI_CHECKVERSION(); }

}  // namespace imgui_compat
