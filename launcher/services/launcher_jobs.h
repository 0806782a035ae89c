// launcher_jobs.h - the launcher's one long job at a time (prepare a disc,
// build the game, install the build tools, the two FMV rebuilds) on a worker
// thread, the prepare thread. The host supplies each job as a callback; the UI
// thread starts it, polls its progress every frame and applies its result.
//
// Threads: the prepare thread touches only the `LauncherJob` record; progress
// and completion cross under one lock, and the result fields are written
// before `done` is published. The thread is always joined: by the poll that
// consumes the result, by the next start, and by `job_shutdown`, which the
// launcher calls when it closes so that a job still running can never
// overlap a later launcher run in the same process.
#pragma once

#include <cstddef>
#include <cstdint>

enum launcher_job_kind : int32_t {
    JOB_PREPARE_DISC = 0,
    JOB_BUILD = 1,
    JOB_TOOLCHAIN = 2,
    JOB_FMV_OPTIMIZE = 3,
    JOB_FMV_TIMING = 4,
};

struct LauncherJob {
    const void* owner;  // the job host that started the job; null when the record is free
    char input_path[512];
    char output_path[512];
    char error_text[256];
    char progress_text[256];
    char toolchain_zip[512];
    float fraction;  // 0..1, -1 when no fraction is given
    int32_t kind;
    int32_t toolchain_mode;  // 0 install from toolchain_zip, 1 download, 2 download an update
    int32_t success;
    int32_t done;
    int32_t progress_updated;
};

using job_progress_fn = void (*)(LauncherJob* job, float fraction, const char* text);
using job_simple_fn = int (*)(const char* input, char* output, size_t output_size, char* error, size_t error_size);
using job_progress_form_fn = int (*)(const char* input, char* output, size_t output_size, char* error,
                                     size_t error_size, job_progress_fn progress, LauncherJob* job);
using job_toolchain_fn = int (*)(int mode, const char* zip, char* error, size_t error_size, job_progress_fn progress,
                                 LauncherJob* job);

// The job fields of the game descriptor (null texts take the defaults).
struct LauncherJobCallbacks {
    job_simple_fn prepare;
    job_progress_form_fn prepare_with_progress;
    job_progress_form_fn rebuild;
    job_progress_form_fn fmv_optimize;
    job_progress_form_fn fmv_timing;
    int (*toolchain_detect)();
    job_toolchain_fn toolchain_install;
    const char* prepare_status;
    const char* prepare_done;
    const char* build_status;
    const char* build_done;
    const char* fmv_optimize_status;
    const char* fmv_optimize_done;
    const char* fmv_timing_status;
    const char* fmv_timing_done;
    bool build_after_prepare;
    bool restart_after_build;
    bool prepare_required;
    bool build_tools_offered;
    // The setup wizard's prepare step: its title, help text and button label
    // (null: the wizard's own), and whether it prepares the selected game
    // (else the player picks the file to prepare).
    const char* prepare_title;
    const char* prepare_help;
    const char* prepare_label;
    bool prepare_uses_game;
    // The wizard closes by itself once setup can finish.
    bool auto_continue;
    // Tooltip of the "?" beside a multi-disc game's disc list.
    const char* disc_help;
};

// What the launcher model holds for jobs, and the model operations a job
// result calls (each with the host's user word; any may be null).
struct LauncherJobHost {
    LauncherJobCallbacks callbacks;
    bool first_run_setup;

    bool job_running;
    float spinner_phase;
    float shown_fraction;  // -1: indeterminate bar
    char job_title[128];
    char status_text[256];
    char error_text[256];
    char game_file[512];
    char bios_path[512];
    char restart_path[512];
    bool disc_prepared;
    int action;  // 3: restart
    bool setup_open;
    int setup_step;  // 0 build tools, 1 BIOS and disc
    bool tools_ready;
    bool tools_version_known;
    bool tools_keep_current;
    bool tools_auto_download;
    char tools_zip_path[512];
    bool bios_switch_pending;
    char previous_bios[512];
    char bios_switch_new_path[512];
    bool bios_switch_prompt, bios_rebuild_prompt;
    bool generate_from_setup;
    bool fmv_optimize_prompt, fmv_timing_prompt;
    // What the gates of "Generate & rebuild" read of the game and the BIOS.
    bool bios_used, bios_chosen;
    bool bios_not_compiled_for;  // the BIOS verdict: the program was built for another BIOS
    bool game_identified;        // false while the identification text is "--"
    int discs_in_set, discs_present;
    bool disc_based, disc_accepted;

    void* user;
    void (*set_game_file)(void* user, const char* path);
    void (*remembered_paths_save)(void* user);
    void (*verify_bios)(void* user);
};

constexpr int LAUNCHER_ACTION_RESTART = 3;

void job_start_prepare(LauncherJobHost* host, const char* disc_path);
void job_start_build(LauncherJobHost* host);
void job_start_toolchain(LauncherJobHost* host);
void job_start_fmv_optimize(LauncherJobHost* host);
void job_start_fmv_timing(LauncherJobHost* host);
// "Generate & rebuild": the build-tools gate, then a prepare of the game file.
void job_start_generate(LauncherJobHost* host);
// Runs job_start_generate when every gate of the block reason passes.
void launcher_setup_generate(LauncherJobHost* host);
// Why "Generate & rebuild" cannot run; null when it can (or is not offered).
const char* launcher_setup_generate_block_reason(const LauncherJobHost* host);
bool launcher_setup_generate_offered(const LauncherJobHost* host);
bool launcher_setup_needs_toolchain(const LauncherJobHost* host);
void launcher_setup_keep_toolchain(LauncherJobHost* host);
void launcher_restore_previous_bios(LauncherJobHost* host);

// Starts the prepare thread on the job record; false when it cannot.
bool job_thread_start(LauncherJobHost* host);
int job_thread_main(LauncherJob* job);
void job_progress(LauncherJob* job, float fraction, const char* text);
// Once per frame on the UI thread: progress, then the finished job's result.
void job_poll(LauncherJobHost* host);
// Waits for a running job to end and joins its thread (launcher close).
void job_shutdown();
// The shared record, for inspection.
const LauncherJob& job_record();
// Test seam: how the prepare thread is created (null restores std::thread).
void job_set_thread_factory(bool (*create)(void (*entry)()));
