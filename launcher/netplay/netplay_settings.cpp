// netplay_settings.cpp - the network settings file: the lobby server URL and
// the address and port a host last advertised.
#include "launcher/netplay/netplay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/file_read.h"
#include "platform/file_replace.h"

static constexpr char kSettingsFolder[] = "saves/netplay";
static constexpr char kSettingsFile[] = "network settings";
// Lines longer than this are read in pieces, each piece taken as a line.
static constexpr size_t kMaxLine = 319;

void netplay_settings_path(const char* root, char* out, size_t size) {
    const char* base = root && *root ? root : ".";
    snprintf(out, size, "%s/%s/%s", base, kSettingsFolder, kSettingsFile);
}

static void apply_setting(NetplayPageState& state, const char* line) {
    const char* equals = strchr(line, '=');
    if (!equals) return;
    std::string key(line, static_cast<size_t>(equals - line));
    const char* value = equals + 1;
    if (*value == '\0') return;
    if (key == "lobby_url") {
        netplay_copy_text(state.lobby_url_edit, sizeof state.lobby_url_edit, value);
    } else if (key == "preferred_ip") {
        netplay_copy_text(state.advertised_address, sizeof state.advertised_address, value);
        netplay_copy_text(state.preferred_address, sizeof state.preferred_address, value);
    } else if (key == "preferred_port") {
        netplay_copy_text(state.preferred_port, sizeof state.preferred_port, value);
    }
}

void netplay_settings_parse(NetplayPageState& state, const char* text, size_t length) {
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && end - pos < kMaxLine && text[end] != '\n') ++end;
        if (end < length && end - pos < kMaxLine && text[end] == '\n') ++end;  // the feed belongs to its line
        std::string line(text + pos, end - pos);
        pos = end;
        line.resize(strlen(line.c_str()));  // an embedded NUL ends the line, as in a C string
        size_t cut = line.find('\n');
        if (cut != std::string::npos) line.resize(cut);
        cut = line.find('\r');
        if (cut != std::string::npos) line.resize(cut);
        apply_setting(state, line.c_str());
    }
}

void netplay_settings_load(NetplayPageState& state, const NetplayProvider* provider, const char* root) {
    char path[1100];
    netplay_settings_path(root, path, sizeof path);
    file_replace_sweep(path, false);   // the temporary of a save killed mid-way
    // Only a regular file of bounded size: a device or FIFO there must not hang or exhaust the launcher.
    size_t size = 0;
    file_read_result read;
    if (uint8_t* bytes = file_read_whole(path, FILE_CAP_CONFIG, &size, &read)) {
        netplay_settings_parse(state, reinterpret_cast<const char*>(bytes), size);
        std::free(bytes);
    } else if (read.status != FILE_READ_MISSING) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, file_read_why(&read));
    }
    if (provider && provider->set_lobby_url && state.lobby_url_edit[0])
        provider->set_lobby_url(provider->user, state.lobby_url_edit);
}

static bool make_folder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool netplay_settings_save(const NetplayPageState& state, const char* root) {
    std::string base = root && *root ? root : ".";
    if (!make_folder(base + "/saves") || !make_folder(base + "/" + kSettingsFolder)) return false;
    const char* address = state.preferred_address[0] ? state.preferred_address : state.advertised_address;
    char text[400];
    int length = snprintf(text, sizeof text, "lobby_url=%.255s\npreferred_ip=%.63s\npreferred_port=%.15s\n",
                          state.lobby_url_edit, address, state.preferred_port);
    char path[1100];
    netplay_settings_path(root, path, sizeof path);
    return file_replace_atomic(path, text, static_cast<size_t>(length));
}
