// Remembered paths and small file utilities.
#include "launcher/core/launcher_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/launcher_model.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/platform_paths.h"

// The text goes through a "%s" format, so a '%' in src is copied as it is. Output longer than size
// - 1 bytes is cut, and the buffer still ends in a NUL.
void launcher_copy_text(char* out, size_t size, const char* src) {
    if (!out || !size) return;
    std::snprintf(out, size, "%s", src ? src : "");
}

bool launcher_file_opens(const char* path) {
    if (!path || !path[0]) return false;
    file_read_result r;
    // UINT64_MAX lifts the size cap, so a large game file still counts. The handle is closed at
    // once, so the answer can be out of date by the time a caller opens the file again.
    FILE* f = file_open_regular(path, "rb", UINT64_MAX, &r);
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool launcher_same_path(const char* a, const char* b) {
    if (!a || !b) return false;
    // Byte-identical texts match without touching the disk, even when the file does not exist.
    // Otherwise both paths must stat and share device and inode, so a relative and an absolute
    // spelling of one file also match.
    if (!std::strcmp(a, b)) return true;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int exe_dir(char* out, size_t size) {
    if (!out || !size) return 0;
    const std::string dir = platform_exe_dir();
    // Returns 1 only when the whole folder and its NUL fit. An empty folder or a buffer that is
    // too small returns 0 and leaves out unwritten.
    if (dir.empty() || dir.size() + 1 > size) return 0;
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return 1;
}

bool read_whole_file(const char* path, uint8_t** data, size_t* size) {
    if (!path || !data || !size) return false;
    file_read_result r;
    // The cap stops a huge file from being read whole. On failure the function returns before
    // *data is assigned.
    uint8_t* bytes = file_read_whole(path, LAUNCHER_READ_CAP, size, &r);
    if (!bytes) return false;
    *data = bytes;
    return true;
}

bool launcher_replace_file(const char* path, const void* bytes, size_t size) {
    if (!path || !path[0]) return false;
    // The leftover temporary of an earlier write that was killed is removed first, so the atomic
    // replace starts from a clean state.
    file_replace_sweep(path, false);
    return file_replace_atomic(path, bytes, size);
}

namespace {

// Returns a pointer into the same string, just past the last '/' or '\\'. For example "a/b\\c.nes"
// gives "c.nes", and a path ending in a separator gives "".
const char* file_part(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

bool has_folder(const char* name) {
    // A separator of either kind counts as a folder. So does a drive form such as "C:x", which
    // needs more than two characters with ':' second; "C:" alone does not count.
    return std::strchr(name, '/') || std::strchr(name, '\\') || (std::strlen(name) > 2 && name[1] == ':');
}

// The executable-folder place of a name; the name itself when it has a folder.
bool exe_place(const char* name, char* out, size_t size) {
    // snprintf returns the length it needed, so a result that was cut returns false instead of a
    // shortened path.
    if (has_folder(name)) return std::snprintf(out, size, "%s", name) < int(size);
    char dir[1024];
    if (!exe_dir(dir, sizeof dir)) return false;
    return std::snprintf(out, size, "%s/%s", dir, name) < int(size);
}

bool read_one(const char* file, char* out, size_t size) {
    // Only the first line is read, up to 1023 characters.
    file_replace_sweep(file, false);   // the temporary of a write killed mid-way
    file_read_result read;
    FILE* f = file_open_regular(file, "r", FILE_CAP_CONFIG, &read);
    if (!f) return false;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // Trailing CR and LF were trimmed, so files with either line ending read the same. An empty
    // line, or a remembered path that no longer opens, counts as nothing remembered.
    if (!n || !launcher_file_opens(line)) return false;
    launcher_copy_text(out, size, line);
    return true;
}

// This is an ASCII case-insensitive compare. The loop stops at the shorter text, so both must end
// together: "ROM.cfg" equals "rom.cfg", but "rom.cfgx" does not.
bool equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

}  // namespace

int remembered_path_read(const char* name, char* out, size_t size) {
    if (!out || !size || !name || !name[0]) return 0;
    // The name is tried first as given, relative to the working folder, then in the executable's
    // folder. For example "rom.cfg" is tried, then "<exe folder>/rom.cfg". Returns 1 with out
    // filled on the first success.
    if (read_one(name, out, size)) return 1;
    char place[1024];
    if (exe_place(name, place, sizeof place) && read_one(place, out, size)) return 1;
    return 0;
}

void remembered_path_write(const char* folder, const char* name, const char* path) {
    if (!name || !name[0]) return;
    char file[1100];
    int n;
    if (folder && folder[0]) {
        const size_t len = std::strlen(folder);
        const bool sep = folder[len - 1] == '/' || folder[len - 1] == '\\';
        // A '/' is added only when the folder lacks a trailing separator, so "cfg" and "cfg/" both
        // give "cfg/rom.cfg".
        n = std::snprintf(file, sizeof file, "%s%s%s", folder, sep ? "" : "/", name);
    } else {
        n = std::snprintf(file, sizeof file, "%s", name);
    }
    // A joined name that would not fit in 1100 bytes is dropped without writing anything.
    if (n < 0 || n >= int(sizeof file)) return;
    if (!path || !path[0]) {
        std::remove(file);
        return;
    }
    const std::string line = std::string(path) + "\n";
    launcher_replace_file(file, line.data(), line.size());   // a convenience file: failures are ignored
}

int remembered_game_lookup(const GameDescriptor* d, const char* initial_game_path, char* out, size_t size) {
    const char* name = d && d->rom_cfg_path && d->rom_cfg_path[0] ? d->rom_cfg_path : "rom.cfg";
    // A game path that already opens wins. The function returns 0 without reading any remembered
    // file, so out is left unwritten.
    if (initial_game_path && initial_game_path[0] && launcher_file_opens(initial_game_path)) return 0;
    if (remembered_path_read(name, out, size)) return 1;
    // The fallbacks rom.cfg and then disc.cfg are tried only when the descriptor's file is not
    // already that name. The check compares the last path component, ignoring case.
    if (!equal_nocase(file_part(name), "rom.cfg") && remembered_path_read("rom.cfg", out, size)) return 1;
    if (!equal_nocase(file_part(name), "disc.cfg") && remembered_path_read("disc.cfg", out, size)) return 1;
    return 0;
}

void remembered_rom_save(const LauncherModel* m) {
    if (!m || m->in_setup || m->disc_count > 1 || (m->profile && m->profile->media_kind == 1)) return;
    // Nothing that cannot start; a sound image whose disk save is refused stays the one to start.
    if (!m->game_selected || m->game_kind == GAME_KIND_REFUSED || !launcher_file_opens(m->game_path)) return;
    const GameDescriptor& d = m->desc;
    // When the descriptor gives any expected CRC or hash, only a recognized game is remembered.
    // With no expectations, any file that opens is saved.
    const bool expects = d.crc32_given || d.sha256_count > 0 || d.sha1_count > 0;
    if (expects && !launcher_game_recognized(m)) return;
    std::string full;
    // The path is stored in full so it resolves from any working folder. Paths over 1023 bytes are
    // skipped, since read_one reads lines into a 1024-byte buffer and would cut them.
    if (!platform_full_path(m->game_path, &full) || full.empty() || full.size() > 1023) return;
    const char* name = m->rom_cfg_path[0] ? m->rom_cfg_path : "rom.cfg";
    remembered_path_write(nullptr, name, full.c_str());
    char place[1100];
    // exe_place returns the name unchanged when it already has a folder. The second write happens
    // only when the executable-folder copy is a different file name.
    if (exe_place(name, place, sizeof place) && std::strcmp(place, name) != 0)
        remembered_path_write(nullptr, place, full.c_str());
}

void remembered_paths_save(const LauncherModel* m) {
    if (!m) return;
    const char* game = m->game_path;
    const char* bios = m->desc.bios_required && m->settings.bios_path[0] ? m->settings.bios_path : "";
    std::string discs;
    // At most eight disc paths are gathered. An empty entry takes the descriptor's default path
    // for that disc.
    const char* disc_paths[8] = {};
    int count = 0;
    if (m->disc_count >= 2) {
        int present = 0;
        for (int i = 0; i < m->disc_count && i < 8; ++i) {
            const char* p = m->disc_paths[i][0] ? m->disc_paths[i] : text_or_empty(m->desc.disc_set[i].default_path);
            disc_paths[count++] = p;
            if (launcher_file_opens(p)) ++present;
            if (i) discs += "\n";
            discs += p;
        }
        // The disc list falls back to the single game path when the joined text exceeds 4159 bytes
        // or when none of the listed discs opens.
        if (discs.size() > 4159 || present == 0) discs = game;
    } else {
        discs = game;
    }
    if (!m->desc.host_keeps_paths) {
        char dir[1024];
        // Slot 0 (null) writes the bare names in the working folder and is always used. Slots 1
        // and 2 are written only when the executable folder and the restart target's folder are
        // known.
        const char* folders[3] = {nullptr, exe_dir(dir, sizeof dir) ? dir : nullptr, nullptr};
        std::string restart_dir;
        if (m->restart_target[0]) {
            const char* base = file_part(m->restart_target);
            // The folder keeps its trailing separator, so "bin/run" gives "bin/" and
            // remembered_path_write adds no second one. A target with no folder gives "" and is
            // skipped.
            restart_dir.assign(m->restart_target, base - m->restart_target);
            if (!restart_dir.empty() && restart_dir.size() < 1024) folders[2] = restart_dir.c_str();
        }
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && !folders[i]) continue;
            // An empty text, such as a BIOS that is not required, deletes that file instead of
            // writing an empty line.
            remembered_path_write(folders[i], "rom.cfg", game);
            remembered_path_write(folders[i], "disc.cfg", discs.c_str());
            remembered_path_write(folders[i], "bios.cfg", bios);
        }
    }
    // Only one callback runs. For a disc set, the disc-set callback takes precedence over
    // paths_saved.
    if (m->disc_count >= 2 && m->desc.disc_set_saved) {
        m->desc.disc_set_saved(m->desc.paths_saved_user, disc_paths, count, bios);
        return;
    }
    if (m->desc.paths_saved) m->desc.paths_saved(m->desc.paths_saved_user, game, bios);
}

// The stems are the last component without its final extension, with ASCII letters lowered and cut
// to 127 bytes. For example "Games/Zelda.NES" and "zelda.fds" both give "zelda" and return 1. A
// name such as ".nes" keeps its dot, because a leading dot is not treated as an extension.
int same_file_stem(const char* a, const char* b) {
    if (!a || !b || !a[0] || !b[0]) return 0;
    if (!std::strcmp(a, b)) return 1;
    auto stem = [](const char* path) {
        std::string s = file_part(path);
        const size_t dot = s.rfind('.');
        if (dot != std::string::npos && dot != 0) s.resize(dot);
        if (s.size() > 127) s.resize(127);
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return s;
    };
    const std::string sa = stem(a), sb = stem(b);
    return !sa.empty() && !sb.empty() && sa == sb;
}

// The word is matched ignoring case, optionally followed by one space, then the exact decimal text
// of old_number not followed by another digit. Only the number is replaced, so the word keeps its
// case. For example "Game (Disk 1).fds" with "disk", space, 1 and 2 gives "Game (Disk 2).fds" and
// returns 1. "Disk 12" does not match 1.
int disc_name_substitute(const char* name, const char* word, bool space, int old_number, int new_number, char* out,
                         size_t size) {
    if (!name || !word || !out || !size) return 0;
    const std::string number = std::to_string(old_number);
    const size_t word_len = std::strlen(word);
    std::string result;
    int count = 0;
    for (size_t i = 0; name[i];) {
        bool match = word_len > 0 && std::strlen(name + i) >= word_len;
        for (size_t k = 0; match && k < word_len; ++k)
            match = std::tolower(static_cast<unsigned char>(name[i + k])) == std::tolower(static_cast<unsigned char>(word[k]));
        size_t j = i + word_len;
        if (match && space) match = name[j++] == ' ';
        if (match) match = std::strncmp(name + j, number.c_str(), number.size()) == 0;
        // The digit check stops "1" from matching the start of "12". The strncmp match guarantees
        // this index is still inside the string.
        if (match) match = !std::isdigit(static_cast<unsigned char>(name[j + number.size()]));
        if (match) {
            result.append(name + i, j - i);
            result += std::to_string(new_number);
            ++count;
            i = j + number.size();
        } else {
            result += name[i++];
        }
    }
    // A result that does not fit returns 0 and leaves out unwritten. A fitting result with no
    // matches is copied unchanged and also returns 0.
    if (result.size() + 1 > size) return 0;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return count;
}
