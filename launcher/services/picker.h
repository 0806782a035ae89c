// picker.h - file and folder pickers. Every page that needs a path builds a
// `PickerRequest` and hands it to `picker_run`: the desktop's own dialog
// (zenity, else kdialog, each started with fork and execvp from an argument
// array, never through a shell) runs first; when neither can run, the request
// moves to the built-in browser that `draw_builtin_file_browser` draws with
// Dear ImGui over the following frames. The completion is called exactly once,
// with the chosen path or with null for a cancellation.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ImVec4;

enum picker_kind { PICKER_OPEN = 0, PICKER_SAVE = 1, PICKER_FOLDER = 2 };

struct PickerRequest {
    int kind = PICKER_OPEN;
    std::string title;                  // empty: the kind's default
    std::vector<std::string> patterns;  // "*.fds"; empty accepts every file
    std::string description;            // the filter's description
    std::string default_path;           // where the built-in browser starts
    bool embedded = false;              // drawn inside the setup wizard, not as a dialog
    std::function<void(const char* path)> completion;
};

// [SECTION] Desktop dialogs
// Each returns 1 with the path in out, 0 when cancelled (or, for open, when
// the chosen file does not match the patterns), -1 when no desktop dialog can
// run (or without an out buffer).
int picker_open_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                     size_t size);
int picker_save_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                     size_t size);
int picker_select_folder(const char* title, char* out, size_t size);
// What the player is told of a file whose type the picker's patterns refuse:
// in the desktop's warning box, or on the built-in browser's message line.
inline constexpr const char* PICKER_WRONG_TYPE =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";
// 1 (and path cleared) when the path's extension matches none of the patterns;
// the desktop dialog found on PATH then shows PICKER_WRONG_TYPE in a warning box.
int picker_check_filter(const char* title, const char* const* patterns, int count, char* path);
// Marked once a desktop dialog failed to run; never cleared.
bool picker_desktop_failed();
// A desktop dialog program is on PATH and none has failed to run.
bool picker_desktop_available();
// Opens a folder or a link with the desktop's handler (xdg-open, not waited
// for). Refuses an empty target or one that could be taken for an option.
bool platform_open_path(const char* path_or_url);

// The program names the dialogs are looked up by on PATH.
void picker_set_dialog_programs(const char* zenity, const char* kdialog);

// [SECTION] Requests
void picker_run(PickerRequest request, const char* game_file);
void picker_request_open(const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion, const char* game_file);
void picker_request_save(const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion, const char* game_file);
void picker_request_folder(const char* title, std::function<void(const char*)> completion, const char* game_file);

// [SECTION] Built-in browser
struct BuiltinBrowser {
    bool open = false;
    bool embedded = false;
    bool focus_file_field = false;
    int kind = PICKER_OPEN;
    char title[96] = "Select file";
    char folder[1024] = "";
    char file[1024] = "";
    char error[256] = "";
    bool overwrite_pending = false;
    std::vector<std::string> patterns;
    std::string description;
    std::function<void(const char*)> completion;
};

struct BuiltinBrowserEntry {
    std::string name;
    std::string path;
    bool folder;
};

BuiltinBrowser& builtin_browser();
void picker_begin_builtin(PickerRequest request, const char* game_file);
// Where the built-in browser opens: the request's default path, the game file's folder, the folder of the
// last path chosen, the AppImage's folder, the program's folder.
std::string builtin_browser_start_path(const char* game_file, const std::string& default_path);
void picker_remember_folder(const char* chosen, bool is_folder_path);
void picker_forget_folder();
bool builtin_browser_matches_filter(const std::string& path);
bool builtin_browser_entry_less(const BuiltinBrowserEntry& a, const BuiltinBrowserEntry& b);
std::string text_lower(const std::string& text);
// The folder's entries as the browser shows them (sorted); false (and the
// error line set when empty) when the folder cannot be listed.
bool builtin_browser_list(std::vector<BuiltinBrowserEntry>* entries);
// What the browser's controls do, so the drawing stays a thin layer.
void builtin_browser_confirm_folder();
void builtin_browser_up();
void builtin_browser_home();
void builtin_browser_pick(const BuiltinBrowserEntry& entry);
void builtin_browser_file_edited();
const char* builtin_browser_main_label();
// The main button; before_finish (optional) runs just before an accepted
// choice closes the browser.
void builtin_browser_press_main(void (*before_finish)() = nullptr);
// Closes the browser, then calls the completion with path (null: cancelled).
void builtin_browser_finish(const char* path);
// Space kept around the browser dialog in the launcher window.
inline constexpr float PICKER_DIALOG_MARGIN = 16.0f;
// Draws the browser; colors are the launcher theme's 17 colours. as_dialog:
// inside the shell's "##builtin_picker_modal" popup, which it closes on finish.
void draw_builtin_file_browser(const ImVec4* colors, bool as_dialog);
