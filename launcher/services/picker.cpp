// Desktop dialogs, picker requests and the built-in browser's behaviour.
#include "launcher/services/picker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform_paths.h"

namespace fs = std::filesystem;

// [SECTION] Child processes

namespace {

// Names looked up by find_tool; picker_set_dialog_programs replaces them, and an empty name makes
// find_program return "" so that tool is skipped.
std::string zenity_program = "zenity";
std::string kdialog_program = "kdialog";
// Set by run_dialog when no tool is found or one exits with a status other than 0 or 1, and by
// picker_run; nothing here clears it, and picker_desktop_available reports false once it is set.
bool desktop_failed;

// The program's path on PATH ("" when absent); a name with a "/" is taken as is.
std::string find_program(const std::string& name) {
    if (name.empty()) return {};
    // A name containing a slash is not searched on PATH; it only needs execute permission, without
    // the regular-file check the PATH search makes.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    // Without PATH the search falls back to /usr/bin, then /bin.
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty PATH element, as in "a::b" or a leading or trailing colon, stands for the
        // current directory, as in the shell.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // Both a regular file and execute permission are required, so a directory named like the
        // program is passed over and the search goes on.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // The last element has no colon after it, so nothing found ends here with "". Example:
        // PATH "/a:/b" checks /a/name, then /b/name.
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// The pointers point into the strings of args, so args must outlive argv and stay unchanged in
// between; the trailing null ends the list as execv needs.
std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// In the child: stdin from /dev/null, then the program; 127 when it cannot
// start. Only async-signal-safe calls here: the launcher may run a job thread,
// so everything is allocated before the fork.
[[noreturn]] void exec_child(const char* program, char* const* argv) {
    // O_CLOEXEC keeps the extra descriptor from reaching the program, while the dup2 copy on stdin
    // has no such flag; if /dev/null cannot be opened, stdin stays as inherited.
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // execv does not search PATH, so program must already be a path, as find_program returns.
    execv(program, argv);
    _exit(127);
}

// Runs program with args, collecting its standard output. Returns the exit
// status, or -1 when it could not run or did not exit normally.
int run_capture(const std::string& program, std::vector<std::string> args, std::string* output) {
    // argv is built before fork so the child allocates nothing; it points into args, which this
    // function owns by value and keeps alive.
    std::vector<char*> argv = argv_of(args);
    int fds[2];
    // Both ends are close-on-exec, so other children never inherit the pipe; the program gets the
    // write end only through the dup2 onto stdout, which drops the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        exec_child(program.c_str(), argv.data());
    }
    // The parent closes its write end so that read sees end-of-file once the child closes its own;
    // with it open the loop below would never end.
    close(fds[1]);
    char buffer[1024];
    output->clear();
    while (true) {
        // Reads until end-of-file; EINTR retries, any other error stops with what was read so far.
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    // waitpid is retried on EINTR; any other failure returns -1 even though output was collected.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A program killed by a signal gives -1, like one that could not be forked; one that could not
    // exec comes back as 127 from exec_child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum dialog_tool { TOOL_NONE, TOOL_ZENITY, TOOL_KDIALOG };

// zenity is tried first; program is left holding the found path, or "" when neither is found.
dialog_tool find_tool(std::string* program) {
    if (!(*program = find_program(zenity_program)).empty()) return TOOL_ZENITY;
    if (!(*program = find_program(kdialog_program)).empty()) return TOOL_KDIALOG;
    return TOOL_NONE;
}

// Skips null and empty patterns and joins the rest with single spaces: {"*.cue", "", "*.bin"}
// gives "*.cue *.bin".
std::string join_patterns(const char* const* patterns, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (!patterns[i] || !*patterns[i]) continue;
        if (!out.empty()) out += ' ';
        out += patterns[i];
    }
    return out;
}

// Runs one dialog: 1 chosen (path in out), 0 cancelled, -1 could not run.
int run_dialog(int kind, const char* title, const char* const* patterns, int count, const char* description, char* out,
               size_t size) {
    if (!out || size == 0) return -1;
    // Cleared before anything can fail, so a cancellation or failure leaves out as an empty
    // string.
    out[0] = '\0';
    std::string program;
    const dialog_tool tool = find_tool(&program);
    if (tool == TOOL_NONE) {
        desktop_failed = true;
        return -1;
    }
    const std::string filter = count > 0 ? join_patterns(patterns, count) : std::string();
    const std::string desc = description ? description : "";
    std::vector<std::string> args{program};
    if (tool == TOOL_ZENITY) {
        args.emplace_back("--file-selection");
        args.push_back(std::string("--title=") + title);
        // --confirm-overwrite has zenity ask before returning an existing file, so a save needs no
        // second check here.
        if (kind == PICKER_SAVE) args.insert(args.end(), {"--save", "--confirm-overwrite"});
        if (kind == PICKER_FOLDER) args.push_back("--directory");
        if (kind != PICKER_FOLDER && !filter.empty())
            args.push_back("--file-filter=" + (desc.empty() ? filter : desc + " | " + filter));
    } else {
        args.insert(args.end(), {"--title", title});
        args.emplace_back(kind == PICKER_OPEN ? "--getopenfilename" : kind == PICKER_SAVE ? "--getsavefilename"
                                                                                        : "--getexistingdirectory");
        // kdialog wants a start location before the filter; "." opens in the launcher's working
        // directory.
        args.push_back(".");
        // kdialog puts the patterns first and the description after "|", the reverse of zenity's
        // order.
        if (kind != PICKER_FOLDER && !filter.empty()) args.push_back(desc.empty() ? filter : filter + "|" + desc);
    }
    std::string output;
    const int status = run_capture(program, args, &output);
    if (status == 1) return 0;  // both tools: the user closed or cancelled the dialog
    // Any other status, including 127 when the program could not start and -1 from run_capture,
    // marks the desktop as failed; picker_run then moves the request to the built-in browser.
    if (status != 0) {
        desktop_failed = true;
        return -1;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return 0;
    // size counts the terminator: with size 512 a path of up to 511 characters fits.
    if (output.size() >= size) return 0;  // a cut path would name another file
    std::memcpy(out, output.c_str(), output.size() + 1);
    return 1;
}

}  // namespace

// [SECTION] Desktop dialogs

int picker_check_filter(const char* title, const char* const* patterns, int count, char* path) {
    // Returns 0 (accepted) with no patterns or no path, so an unfiltered picker never refuses.
    if (!patterns || count <= 0 || !path || !*path) return 0;
    const std::string_view p(path);
    const size_t slash = p.find_last_of("/\\");
    // Only the text after the last dot of the final component counts: "/x/a.tar.GZ" gives "gz",
    // "/x.d/readme" gives "".
    const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string_view::npos ? std::string() : text_lower(std::string(name.substr(dot + 1)));
    for (int i = 0; i < count; ++i) {
        const std::string pattern = patterns[i] ? patterns[i] : "";
        // A catch-all pattern accepts any file as soon as it is reached.
        if (pattern == "*" || pattern == "*.*") return 0;
        // Only "*.ext" patterns are compared, case-insensitively, so "*.CUE" takes "disc.cue"; a
        // file without an extension never matches one, and other pattern shapes never match.
        if (pattern.size() > 2 && pattern.starts_with("*.") && !ext.empty() && text_lower(pattern.substr(2)) == ext)
            return 0;
    }
    // The warning box of whichever desktop dialog chose the file.
    std::string program, ignored;
    const std::string shown_title = title && *title ? title : "Select file";
    // The warning is best effort: its exit status is ignored, and with no tool found the path is
    // still refused, silently.
    switch (find_tool(&program)) {
    case TOOL_ZENITY:
        run_capture(program, {program, "--warning", "--title=" + shown_title, std::string("--text=") + PICKER_WRONG_TYPE},
                    &ignored);
        break;
    case TOOL_KDIALOG: run_capture(program, {program, "--title", shown_title, "--sorry", PICKER_WRONG_TYPE}, &ignored); break;
    case TOOL_NONE: break;
    }
    // Clearing path means a caller that ignores the return value still sees no chosen file.
    path[0] = '\0';
    return 1;
}

int picker_open_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                     size_t size) {
    // The same default title serves the dialog and its warning box.
    const char* t = title && *title ? title : "Select file";
    const int result = run_dialog(PICKER_OPEN, t, patterns, count, description, out, size);
    if (result != 1) return result;
    // A refused file becomes 0, like a cancellation, so picker_run calls the completion with null
    // instead of opening the built-in browser.
    return picker_check_filter(t, patterns, count, out) ? 0 : 1;
}

int picker_save_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                     size_t size) {
    // Saved paths are not checked against the patterns.
    return run_dialog(PICKER_SAVE, title && *title ? title : "Save file", patterns, count, description, out, size);
}

int picker_select_folder(const char* title, char* out, size_t size) {
    return run_dialog(PICKER_FOLDER, title && *title ? title : "Select folder", nullptr, 0, nullptr, out, size);
}

bool picker_desktop_failed() { return desktop_failed; }

bool picker_desktop_available() {
    std::string program;
    // A recorded failure wins over finding the tool again, so a program on PATH that once failed
    // still reports unavailable.
    return !desktop_failed && find_tool(&program) != TOOL_NONE;
}

void picker_set_dialog_programs(const char* zenity, const char* kdialog) {
    // Null gives an empty name, which find_program rejects, so passing null for both makes
    // run_dialog return -1.
    zenity_program = zenity ? zenity : "";
    kdialog_program = kdialog ? kdialog : "";
}

bool platform_open_path(const char* path_or_url) {
    if (!path_or_url || !*path_or_url || path_or_url[0] == '-') return false;
    const std::string program = find_program("xdg-open");
    if (program.empty()) return false;
    std::vector<std::string> args{program, path_or_url};
    // Built before fork so neither child allocates.
    std::vector<char*> argv = argv_of(args);
    // Double fork: the handler outlives us without leaving a zombie behind.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // setsid detaches the grandchild from the launcher's session; the middle child exits at
        // once, so the waitpid below returns quickly and the orphaned grandchild is reaped by
        // init.
        setsid();
        if (fork() != 0) _exit(0);
        exec_child(program.c_str(), argv.data());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    // This is the middle child's status, which is 0 unless it was killed; how the handler itself
    // ends is not seen here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// [SECTION] Requests

void picker_run(PickerRequest request, const char* game_file) {
    // Pointers into request.patterns, used only before the request is moved to the built-in
    // browser.
    std::vector<const char*> patterns;
    for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
    const char* const* list = patterns.empty() ? nullptr : patterns.data();
    const int count = int(patterns.size());
    const char* description = request.description.empty() ? nullptr : request.description.c_str();
    // A dialog path longer than 511 characters comes back from run_dialog as a cancellation.
    char result[512] = "";
    int status;
    switch (request.kind) {
    case PICKER_SAVE: status = picker_save_file(request.title.c_str(), list, count, description, result, sizeof result); break;
    case PICKER_FOLDER: status = picker_select_folder(request.title.c_str(), result, sizeof result); break;
    // Any kind other than save or folder runs as open.
    default: status = picker_open_file(request.title.c_str(), list, count, description, result, sizeof result); break;
    }
    if (status == 1 || status == 0) {
        // Only a choice updates the folder the built-in browser starts in next; a cancel passes
        // null to the completion.
        if (status == 1) picker_remember_folder(result, request.kind == PICKER_FOLDER);
        if (request.completion) request.completion(status == 1 ? result : nullptr);
        return;
    }
    // Only -1 reaches here; the browser takes over the request with its completion, which it calls
    // once the player finishes or cancels.
    desktop_failed = true;
    picker_begin_builtin(std::move(request), game_file);
}

namespace {

// Null title and description become empty, meaning the kind's default title and no description;
// default_path and embedded keep their defaults.
void request(int kind, const char* title, std::vector<std::string> patterns, const char* description,
             std::function<void(const char*)> completion, const char* game_file) {
    PickerRequest r;
    r.kind = kind;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.description = description ? description : "";
    r.completion = std::move(completion);
    picker_run(std::move(r), game_file);
}

}  // namespace

void picker_request_open(const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion, const char* game_file) {
    request(PICKER_OPEN, title, std::move(patterns), description, std::move(completion), game_file);
}

void picker_request_save(const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion, const char* game_file) {
    request(PICKER_SAVE, title, std::move(patterns), description, std::move(completion), game_file);
}

void picker_request_folder(const char* title, std::function<void(const char*)> completion, const char* game_file) {
    request(PICKER_FOLDER, title, {}, nullptr, std::move(completion), game_file);
}

// [SECTION] Built-in browser

namespace {

// The one browser state the draw code reaches through builtin_browser(); each new built-in request
// resets it whole.
BuiltinBrowser browser;

template <size_t N>
void set_text(char (&field)[N], std::string_view text) {
    // Truncates to N-1 bytes and always terminates: 2000 characters into folder[1024] keep the
    // first 1023.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    // The error_code overloads make an unreadable path count as absent instead of throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string current_folder() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    // Falls back to "." when the working directory cannot be read.
    return ec ? std::string(".") : cwd.string();
}

// Entering another folder clears the file field and the message, so nothing chosen in the old
// folder carries over.
void leave_folder_for(const std::string& folder) {
    set_text(browser.folder, folder);
    browser.file[0] = '\0';
    browser.error[0] = '\0';
}

}  // namespace

BuiltinBrowser& builtin_browser() { return browser; }

std::string text_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {
std::string last_folder;   // where the last chosen path was, for the next built-in browser
}

void picker_remember_folder(const char* chosen, bool is_folder_path) {
    if (!chosen || !*chosen) return;
    // For a file its parent folder is kept; a bare file name gives an empty parent, which
    // builtin_browser_start_path then skips.
    last_folder = is_folder_path ? std::string(chosen) : fs::path(chosen).parent_path().string();
}

void picker_forget_folder() { last_folder.clear(); }

std::string builtin_browser_start_path(const char* game_file, const std::string& default_path) {
    // Each candidate must exist at call time; an empty default path is skipped because is_file and
    // is_folder reject "".
    if (is_file(default_path) || is_folder(default_path)) return default_path;
    if (game_file && is_file(game_file)) return fs::path(game_file).parent_path().string();
    if (is_folder(last_folder)) return last_folder;
    // The folder of the file named by VORMEL_APPIMAGE_PATH, when that variable is set and the
    // folder exists.
    if (const char* image = std::getenv("VORMEL_APPIMAGE_PATH"); image && *image) {
        const std::string parent = fs::path(image).parent_path().string();
        if (is_folder(parent)) return parent;
    }
    const std::string program = platform_exe_dir();
    // The working directory is the last fallback.
    return is_folder(program) ? program : current_folder();
}

void picker_begin_builtin(PickerRequest request, const char* game_file) {
    // Reset first so no field of an earlier picker survives.
    browser = BuiltinBrowser{};
    browser.open = true;
    browser.kind = request.kind;
    browser.embedded = request.embedded;
    browser.patterns = std::move(request.patterns);
    browser.description = std::move(request.description);
    browser.completion = std::move(request.completion);
    const char* fallback = request.kind == PICKER_FOLDER ? "Select folder"
                           : request.kind == PICKER_SAVE ? "Save file"
                                                         : "Select file";
    set_text(browser.title, request.title.empty() ? fallback : request.title);
    std::string start = builtin_browser_start_path(game_file, request.default_path);
    // Only the request's own file fills the File field; nothing of an earlier picker does.
    if (request.kind != PICKER_FOLDER && is_file(start) && start == request.default_path) {
        // The file is shown as an absolute path and the browser opens in its folder; when absolute
        // fails the path is used as given.
        std::error_code ec;
        const fs::path full = fs::absolute(start, ec);
        set_text(browser.file, ec ? start : full.string());
        start = (ec ? fs::path(start) : full).parent_path().string();
    }
    // A start folder that no longer exists, or an empty parent of a relative name, falls back to
    // the working directory.
    if (!is_folder(start)) start = current_folder();
    set_text(browser.folder, start);
    browser.focus_file_field = true;
}

bool builtin_browser_matches_filter(const std::string& path) {
    // Case-insensitive on the file name only: "*.cue" matches "DISC.CUE", a pattern without a
    // leading '*' must equal the whole name, and an empty pattern accepts everything.
    if (browser.patterns.empty()) return true;
    const std::string name = text_lower(fs::path(path).filename().string());
    for (const std::string& raw : browser.patterns) {
        const std::string pattern = text_lower(raw);
        if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
        if (pattern.front() == '*' && name.ends_with(pattern.substr(1))) return true;
        if (name == pattern) return true;
    }
    return false;
}

bool builtin_browser_entry_less(const BuiltinBrowserEntry& a, const BuiltinBrowserEntry& b) {
    // Folders sort before files.
    if (a.folder != b.folder) return a.folder;
    const bool a_hidden = a.name.starts_with('.'), b_hidden = b.name.starts_with('.');
    if (a_hidden != b_hidden) return b_hidden;   // dot-entries after the others of their group
    // Then case-insensitively by name, so "b" comes before "C".
    return text_lower(a.name) < text_lower(b.name);
}

bool builtin_browser_list(std::vector<BuiltinBrowserEntry>* entries) {
    entries->clear();
    std::error_code ec;
    // skip_permission_denied makes a folder that cannot be read list as empty rather than fail.
    fs::directory_iterator it(browser.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // A message already shown, such as the one from builtin_browser_confirm_folder, is kept.
        if (!browser.error[0]) set_text(browser.error, "Unable to open this folder.");
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error while advancing stops with the entries read so far, and the listing still
        // returns true.
        if (ec) break;
        std::error_code type_ec;
        // Symlinks are followed, so a link to a folder lists as a folder; an entry whose type
        // cannot be read is left out.
        const bool folder = it->is_directory(type_ec);
        const bool file = !folder && it->is_regular_file(type_ec);
        const std::string path = it->path().string();
        // Folders are always listed; a folder picker shows no files, other kinds only the files
        // that pass the filter.
        if (folder || (file && browser.kind != PICKER_FOLDER && builtin_browser_matches_filter(path)))
            entries->push_back({it->path().filename().string(), path, folder});
    }
    std::sort(entries->begin(), entries->end(), builtin_browser_entry_less);
    return true;
}

void builtin_browser_confirm_folder() {
    if (is_folder(browser.folder))
        browser.error[0] = '\0';
    else
        set_text(browser.error, "That folder does not exist or cannot be opened.");
}

void builtin_browser_up() {
    std::string folder = browser.folder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const fs::path parent = fs::path(folder).parent_path();
    // At the root, or for a name without a parent, the folder stays, though the file field and
    // message are still cleared.
    const bool has_parent = !parent.empty() && parent.string() != folder;
    leave_folder_for(has_parent ? parent.string() : std::string(browser.folder));
}

void builtin_browser_home() {
    // Without HOME nothing changes.
    if (const char* home = std::getenv("HOME")) leave_folder_for(home);
}

void builtin_browser_pick(const BuiltinBrowserEntry& entry) {
    if (entry.folder) {
        leave_folder_for(entry.path);
        return;
    }
    // Picking a file only fills the field; the main button confirms it. Any armed overwrite
    // confirmation is dropped.
    set_text(browser.file, entry.path);
    browser.error[0] = '\0';
    browser.overwrite_pending = false;
}

// After any edit of the name, Overwrite must be pressed again.
void builtin_browser_file_edited() { browser.overwrite_pending = false; }

const char* builtin_browser_main_label() {
    switch (browser.kind) {
    case PICKER_FOLDER: return "Use this folder";
    case PICKER_SAVE: return browser.overwrite_pending ? "Overwrite" : "Save here";
    default: return "Use selected file";
    }
}

void builtin_browser_press_main(void (*before_finish)()) {
    auto finish = [before_finish](const std::string& path) {
        if (before_finish) before_finish();
        builtin_browser_finish(path.c_str());
    };
    if (browser.kind == PICKER_FOLDER) {
        if (is_folder(browser.folder))
            finish(browser.folder);
        else
            set_text(browser.error, "Open an existing folder first.");
        return;
    }
    if (browser.kind == PICKER_SAVE) {
        fs::path target(browser.file);
        // An empty field or a name ending in a slash has no file name.
        if (target.filename().empty()) {
            set_text(browser.error, "Type a file name to save as.");
            return;
        }
        // A relative name is taken in the shown folder; an absolute one stands alone.
        if (target.is_relative()) target = fs::path(browser.folder) / target;
        const std::string parent = target.has_parent_path() ? target.parent_path().string() : std::string(browser.folder);
        if (!is_folder(parent)) {
            set_text(browser.error, "That folder does not exist.");
            return;
        }
        std::error_code ec;
        // The first press on an existing file only arms the confirmation; the second, labelled
        // "Overwrite", finishes. An exists() error counts as absent.
        if (!fs::exists(target, ec) || browser.overwrite_pending) {
            finish(target.string());
            return;
        }
        browser.overwrite_pending = true;
        set_text(browser.error, "That file already exists. Press Overwrite to replace it.");
        return;
    }
    // A typed name is taken in the folder shown, as for a save.
    fs::path typed(browser.file);
    // An empty field stays empty and fails is_file below.
    if (!typed.empty() && typed.is_relative()) typed = fs::path(browser.folder) / typed;
    const std::string file = typed.string();
    if (is_file(file) && builtin_browser_matches_filter(file)) {
        finish(file);
        return;
    }
    // A file that exists but fails the filter gets the wrong-type message; otherwise the player is
    // asked for an existing file.
    if (is_file(file))
        set_text(browser.error, PICKER_WRONG_TYPE);
    else if (browser.description.empty())
        set_text(browser.error, "Select an existing file of the right type.");
    else
        set_text(browser.error, "Select an existing file matching: " + browser.description);
}

void builtin_browser_finish(const char* path) {
    // Moved out before the reset below, which would destroy it.
    std::function<void(const char*)> completion = std::move(browser.completion);
    // Copied first, since path may point into browser.file or browser.folder, which the reset
    // clears.
    const std::string chosen = path ? path : "";
    if (path) picker_remember_folder(path, browser.kind == PICKER_FOLDER);
    browser = BuiltinBrowser{};
    // The state is closed before the call, so the completion may open a new picker.
    if (completion) completion(path ? chosen.c_str() : nullptr);
}
