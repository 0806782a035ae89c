// Launcher jobs and the prepare thread.
//
// Index
//   [SECTION] The one job record and its helpers
//   [SECTION] The prepare thread
//   [SECTION] Starting jobs and the setup's gates
//   [SECTION] Polling and shutdown
#include "launcher/services/launcher_jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

//-----------------------------------------------------------------------------
// [SECTION] The one job record and its helpers
//-----------------------------------------------------------------------------

namespace {

// The single job record, shared by the UI thread (start, job_poll, job_shutdown) and the prepare
// thread. The fields both sides touch (progress, done, success, owner) are accessed under
// job_lock. The thread writes output_path and error_text without the lock, but before it publishes
// done. Only one job exists at a time.
LauncherJob job;
LauncherJobCallbacks job_callbacks;  // copied at start: the thread never reads the host
std::mutex job_lock;

// A job still running when the process ends is waited for rather than left
// joinable, which would abort the program.
struct joined_thread {
    std::thread thread;
    // Runs at static destruction, so the process waits until the prepare callback returns.
    ~joined_thread() {
        if (thread.joinable()) thread.join();
    }
};
joined_thread job_worker;
std::thread& job_thread = job_worker.thread;
// When set, job_thread_start gives thread_entry to this factory instead of creating job_thread.
// job_thread then stays unjoinable, so join_thread waits for nothing and the factory's thread is
// never joined here.
bool (*thread_factory)(void (*entry)());

template <size_t N>
void set_text(char (&field)[N], const char* text) {
    // The text is truncated to N - 1 bytes and always terminated. Null becomes "".
    std::snprintf(field, N, "%s", text ? text : "");
}

const char* or_default(const char* text, const char* fallback) { return text ? text : fallback; }

void save_paths(LauncherJobHost* h) {
    if (h->remembered_paths_save) h->remembered_paths_save(h->user);
}

// The host's setter is used when present. Otherwise the path is copied into game_file and
// truncated to fit.
void set_game(LauncherJobHost* h, const char* path) {
    if (h->set_game_file)
        h->set_game_file(h->user, path);
    else
        set_text(h->game_file, path);
}

// Joins a finished (or, at shutdown, a still running) prepare thread.
void join_thread() {
    if (job_thread.joinable()) job_thread.join();
}

void thread_entry() { job_thread_main(&job); }

void start(LauncherJobHost* h, int kind, const char* input, const char* running_status, int toolchain_mode = 0,
           const char* toolchain_zip = nullptr) {
    // The previous thread is joined before the record is reset, because it may still be writing
    // into job. The record and the copied callbacks are complete under the lock before the thread
    // starts, so it never sees a half-filled job. A fraction of -1 means no known progress.
    join_thread();
    {
        std::lock_guard<std::mutex> lock(job_lock);
        job = LauncherJob{};
        job.owner = h;
        job.kind = kind;
        job.fraction = -1;
        job.toolchain_mode = toolchain_mode;
        set_text(job.input_path, input);
        set_text(job.toolchain_zip, toolchain_zip);
        job_callbacks = h->callbacks;
    }
    h->error_text[0] = '\0';
    h->job_running = true;
    h->spinner_phase = 0;
    h->shown_fraction = -1;
    set_text(h->status_text, running_status);
    // On failure the owner is cleared, so job_poll never takes this record as a finished job.
    if (!job_thread_start(h)) {
        h->job_running = false;
        set_text(h->error_text, "Failed to start prepare thread.");
        h->status_text[0] = '\0';
        std::lock_guard<std::mutex> lock(job_lock);
        job.owner = nullptr;
    }
}

void make_bios_switch_final(LauncherJobHost* h) {
    // Runs after a successful job. Clearing previous_bios makes the switch permanent:
    // launcher_restore_previous_bios returns early once the pending flag is off.
    if (!h->bios_switch_pending) return;
    h->bios_switch_pending = false;
    h->previous_bios[0] = '\0';
    h->bios_switch_new_path[0] = '\0';
    save_paths(h);
}

void reopen_setup_after_failure(LauncherJobHost* h) {
    // The setup reopens at step 1 only if the job came from the setup or a prepare is required.
    // Otherwise the error shows without it.
    if (h->generate_from_setup || h->callbacks.prepare_required) {
        h->setup_open = true;
        h->setup_step = 1;
    }
    h->generate_from_setup = false;
}

const char* kind_done_text(const LauncherJobCallbacks& c, int kind) {
    switch (kind) {
    case JOB_BUILD: return or_default(c.build_done, "Build complete.");
    case JOB_FMV_OPTIMIZE: return or_default(c.fmv_optimize_done, "FMV optimize complete.");
    default: return or_default(c.fmv_timing_done, "FMV timing applied.");
    }
}

const char* kind_restart_text(int kind) {
    switch (kind) {
    case JOB_BUILD: return "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6";
    case JOB_FMV_OPTIMIZE: return "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6";
    default: return "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6";
    }
}

const char* kind_failure_text(int kind) {
    switch (kind) {
    case JOB_BUILD: return "Rebuild failed.";
    case JOB_FMV_OPTIMIZE: return "FMV optimize failed.";
    default: return "FMV timing apply failed.";
    }
}

void start_fmv(LauncherJobHost* h, int kind) {
    if (!h) return;
    const LauncherJobCallbacks& c = h->callbacks;
    const bool optimize = kind == JOB_FMV_OPTIMIZE;
    // Nothing happens while a job runs or when the kind's callback is absent. The prompt is closed
    // before the disc check, so the "select a disc image" error also dismisses it.
    if (h->job_running || !(optimize ? c.fmv_optimize : c.fmv_timing)) return;
    (optimize ? h->fmv_optimize_prompt : h->fmv_timing_prompt) = false;
    if (!h->game_file[0]) {
        set_text(h->error_text, optimize ? "Select a disc image before optimizing FMV."
                                         : "Select a disc image before applying FMV timing.");
        return;
    }
    set_text(h->job_title, optimize ? "Optimize FMV Playback" : "Apply FMV Timing Opt");
    start(h, kind, h->game_file,
          optimize ? or_default(c.fmv_optimize_status, "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6")
                   : or_default(c.fmv_timing_status, "Regenerating sources and rebuilding\xE2\x80\xA6"));
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The prepare thread
//-----------------------------------------------------------------------------

const LauncherJob& job_record() { return job; }

void job_set_thread_factory(bool (*create)(void (*entry)())) { thread_factory = create; }

bool job_thread_start(LauncherJobHost*) {
    // std::thread's constructor reports a failed thread creation as std::system_error. That
    // becomes false, and start turns it into an error message.
    if (thread_factory) return thread_factory(thread_entry);
    try {
        job_thread = std::thread(thread_entry);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

int job_thread_main(LauncherJob* j) {
    // The callbacks are copied once under the lock, so the thread never reads the host's copy
    // while the UI thread might change it.
    const LauncherJobCallbacks c = [] {
        std::lock_guard<std::mutex> lock(job_lock);
        return job_callbacks;
    }();
    // Both buffers are cleared, so a callback that writes nothing leaves empty text. A kind with
    // no case finishes with success false and no message.
    j->output_path[0] = '\0';
    j->error_text[0] = '\0';
    int ok = 0;
    const char* missing = nullptr;
    switch (j->kind) {
    case JOB_PREPARE_DISC:
        if (c.prepare_with_progress)
            ok = c.prepare_with_progress(j->input_path, j->output_path, sizeof j->output_path, j->error_text,
                                         sizeof j->error_text, job_progress, j);
        else if (c.prepare)
            ok = c.prepare(j->input_path, j->output_path, sizeof j->output_path, j->error_text, sizeof j->error_text);
        else
            missing = "No prepare callback.";
        break;
    case JOB_BUILD:
    case JOB_FMV_OPTIMIZE:
    case JOB_FMV_TIMING: {
        // Build and both FMV kinds share one callback form and differ only in which callback they
        // pick.
        const job_progress_form_fn fn = j->kind == JOB_BUILD ? c.rebuild : j->kind == JOB_FMV_OPTIMIZE ? c.fmv_optimize
                                                                                                       : c.fmv_timing;
        if (fn)
            ok = fn(j->input_path, j->output_path, sizeof j->output_path, j->error_text, sizeof j->error_text,
                    job_progress, j);
        else
            missing = j->kind == JOB_BUILD          ? "No rebuild callback."
                      : j->kind == JOB_FMV_OPTIMIZE ? "No PGO optimize callback."
                                                    : "No FMV timing optimize callback.";
        break;
    }
    case JOB_TOOLCHAIN:
        if (c.toolchain_install) {
            // An empty zip path is passed as null.
            ok = c.toolchain_install(j->toolchain_mode, j->toolchain_zip[0] ? j->toolchain_zip : nullptr, j->error_text,
                                     sizeof j->error_text, job_progress, j);
            // The install produces no path, so "ok" fills output_path on success.
            if (ok) set_text(j->output_path, "ok");
        } else {
            missing = "No toolchain ensure callback.";
        }
        break;
    default: break;
    }
    if (missing) set_text(j->error_text, missing);
    // The result is complete before done is published under the lock.
    std::lock_guard<std::mutex> lock(job_lock);
    // The lock taken above is held until the return. The thread touches the record only under it
    // from here on, and job_poll reads done under the same lock.
    j->success = ok != 0;
    j->done = 1;
    return 0;
}

void job_progress(LauncherJob* j, float fraction, const char* text) {
    // A negative fraction leaves the shown bar unchanged, because job_poll copies only fractions
    // of 0 or more. A null or empty text keeps the last message.
    if (!j) return;
    std::lock_guard<std::mutex> lock(job_lock);
    j->fraction = fraction;
    if (text && *text) set_text(j->progress_text, text);
    j->progress_updated = 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Starting jobs and the setup's gates
//-----------------------------------------------------------------------------

void job_start_prepare(LauncherJobHost* h, const char* disc_path) {
    const LauncherJobCallbacks& c = h->callbacks;
    // Nothing starts while a job runs, without a prepare callback, or with an empty path.
    if (h->job_running || (!c.prepare && !c.prepare_with_progress) || !disc_path || !*disc_path) return;
    const std::string path = disc_path;  // the host's setter may rewrite the buffer it came from
    // The copy matters because disc_path may be h->game_file itself, which job_start_generate
    // passes.
    if (path != h->game_file) set_game(h, path.c_str());
    save_paths(h);
    h->job_title[0] = '\0';
    start(h, JOB_PREPARE_DISC, path.c_str(), or_default(c.prepare_status, "Preparing disc image\xE2\x80\xA6"));
}

void job_start_build(LauncherJobHost* h) {
    // The game file is the input. Unlike the other starters, no job_running check is made here.
    start(h, JOB_BUILD, h->game_file, or_default(h->callbacks.build_status, "Building game\xE2\x80\xA6"));
}

void job_start_fmv_optimize(LauncherJobHost* h) { start_fmv(h, JOB_FMV_OPTIMIZE); }
void job_start_fmv_timing(LauncherJobHost* h) { start_fmv(h, JOB_FMV_TIMING); }

void job_start_toolchain(LauncherJobHost* h) {
    const LauncherJobCallbacks& c = h->callbacks;
    if (h->job_running) return;
    if (!c.build_tools_offered) {
        h->tools_ready = true;
        h->setup_step = 1;
        return;
    }
    // An update counts as pending when a tools version is known and the user has not chosen to
    // keep the current one.
    const bool update_pending = h->tools_version_known && !h->tools_keep_current;
    // Existing tools are used when they are marked ready or detected now, unless an update is
    // pending.
    if ((h->tools_ready || (c.toolchain_detect && c.toolchain_detect())) && !update_pending) {
        h->tools_ready = true;
        h->setup_step = 1;
        h->error_text[0] = '\0';
        set_text(h->status_text, "Using existing portable toolchain.");
        return;
    }
    if (!c.toolchain_install) {
        set_text(h->error_text, "Toolchain install is not available in this build.");
        return;
    }
    // Installing needs either automatic download or a chosen zip.
    if ((!h->tools_ready || update_pending) && !h->tools_auto_download && !h->tools_zip_path[0]) {
        set_text(h->error_text, "Select a pellarkit toolchain zip, or enable automatic download.");
        return;
    }
    int mode;
    const char* status;
    // Example: auto download with an update pending gives mode 2, auto download alone gives mode
    // 1, and a zip gives mode 0. Only mode 0 passes tools_zip_path.
    if (h->tools_auto_download && update_pending) {
        mode = 2;
        status = "Downloading toolchain update\xE2\x80\xA6";
    } else if (h->tools_auto_download) {
        mode = 1;
        status = "Downloading portable build tools\xE2\x80\xA6";
    } else {
        mode = 0;
        status = "Installing toolchain from zip\xE2\x80\xA6";
    }
    set_text(h->job_title, update_pending ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6");
    start(h, JOB_TOOLCHAIN, "", status, mode, mode == 0 ? h->tools_zip_path : nullptr);
}

void launcher_restore_previous_bios(LauncherJobHost* h) {
    // This does nothing unless a switch is pending. It puts the earlier BIOS path back,
    // re-verifies it and saves the paths.
    if (!h->bios_switch_pending) return;
    set_text(h->bios_path, h->previous_bios);
    h->bios_switch_pending = false;
    h->previous_bios[0] = '\0';
    h->bios_switch_new_path[0] = '\0';
    if (h->verify_bios) h->verify_bios(h->user);
    save_paths(h);
}

bool launcher_setup_generate_offered(const LauncherJobHost* h) {
    return h->first_run_setup && h->bios_used && h->bios_chosen && h->bios_not_compiled_for;
}

bool launcher_setup_needs_toolchain(const LauncherJobHost* h) {
    const LauncherJobCallbacks& c = h->callbacks;
    return h->first_run_setup && !c.prepare_required && (c.prepare || c.prepare_with_progress);
}

// Null means either that generate is not offered or that nothing blocks it, which is why
// launcher_setup_generate also checks the offer. Example: with discs_in_set 3 and discs_present 2,
// the set is incomplete.
const char* launcher_setup_generate_block_reason(const LauncherJobHost* h) {
    const LauncherJobCallbacks& c = h->callbacks;
    if (!launcher_setup_generate_offered(h)) return nullptr;
    if (h->job_running) return "Wait for the current job to finish";
    if (!c.prepare && !c.prepare_with_progress) return "Generate is unavailable (project/SDK not found)";
    if (!h->game_file[0] || !h->game_identified) return "Select a disc image first";
    if (h->discs_in_set > 1 && h->discs_present < h->discs_in_set) return "Locate every disc of the set first";
    if (h->disc_based && !h->disc_accepted) return "Disc image not accepted";
    return nullptr;
}

void launcher_setup_generate(LauncherJobHost* h) {
    if (!launcher_setup_generate_offered(h) || launcher_setup_generate_block_reason(h)) return;
    // The flag records that the request came from the open setup, so a failure reopens it.
    if (h->setup_open) h->generate_from_setup = true;
    job_start_generate(h);
}

void launcher_setup_keep_toolchain(LauncherJobHost* h) {
    // Applies only when an update is on offer. Setting tools_keep_current makes update_pending
    // false in job_start_toolchain.
    if (!h->callbacks.build_tools_offered || !h->tools_ready || !h->tools_version_known) return;
    h->tools_keep_current = true;
    h->setup_step = 1;
    h->error_text[0] = '\0';
    set_text(h->status_text, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

void job_start_generate(LauncherJobHost* h) {
    const LauncherJobCallbacks& c = h->callbacks;
    if (h->job_running) return;
    // Outside first-run setup nothing is generated, and any pending BIOS switch is rolled back.
    if (!h->first_run_setup) {
        launcher_restore_previous_bios(h);
        h->generate_from_setup = false;
        return;
    }
    h->setup_open = false;
    h->bios_switch_prompt = false;
    h->bios_rebuild_prompt = false;
    if (c.build_tools_offered) {
        if (!h->tools_ready && c.toolchain_detect && c.toolchain_detect()) h->tools_ready = true;
        if (!h->tools_ready) {
            // When no tools are ready even after detection, the setup reopens at step 0, the tools
            // step, if the request came from it or a prepare is required. Otherwise the pending
            // BIOS switch is undone.
            if (h->generate_from_setup || c.prepare_required) {
                h->setup_open = true;
                h->setup_step = 0;
            }
            h->generate_from_setup = false;
            if (!h->setup_open) launcher_restore_previous_bios(h);
            return;
        }
    }
    if (h->game_file[0] && (c.prepare || c.prepare_with_progress)) {
        save_paths(h);
        job_start_prepare(h, h->game_file);
        return;
    }
    // With no game or no prepare callback, the switch is rolled back and the setup opens at step
    // 1.
    launcher_restore_previous_bios(h);
    h->setup_open = true;
    h->setup_step = 1;
    h->generate_from_setup = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Polling and shutdown
//-----------------------------------------------------------------------------

void job_poll(LauncherJobHost* h) {
    if (!h->job_running) return;
    // The spinner phase advances 0.02 per call and wraps to 0 after passing 1.
    h->spinner_phase += 0.02f;
    if (h->spinner_phase > 1) h->spinner_phase = 0;
    int kind, success;
    // The memcpy sizes come from these locals, so the record's output_path and error_text must be
    // at least 512 and 256 bytes.
    char output[512], error[256];
    {
        std::lock_guard<std::mutex> lock(job_lock);
        // Progress is taken only from a record owned by this host and only once per update.
        if (job.owner == h && job.progress_updated) {
            if (job.fraction >= 0) h->shown_fraction = job.fraction;
            if (job.progress_text[0]) set_text(h->status_text, job.progress_text);
            job.progress_updated = 0;
        }
        if (job.owner != h || !job.done) return;
        kind = job.kind;
        success = job.success;
        std::memcpy(output, job.output_path, sizeof output);
        std::memcpy(error, job.error_text, sizeof error);
        // Clearing the owner under the lock hands the result over exactly once. The join below
        // runs after the lock is released.
        job.owner = nullptr;
    }
    join_thread();
    h->job_running = false;
    h->shown_fraction = -1;
    const LauncherJobCallbacks& c = h->callbacks;

    if (kind == JOB_TOOLCHAIN) {
        h->job_title[0] = '\0';
        if (success) {
            h->tools_ready = true;
            // A successful install makes the tools version unknown and resets keep_current, so no
            // update stays pending.
            h->tools_version_known = false;
            h->tools_keep_current = false;
            h->setup_step = 1;
            h->error_text[0] = '\0';
            set_text(h->status_text, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            h->status_text[0] = '\0';
            set_text(h->error_text, error[0] ? error : "Toolchain install failed.");
        }
        return;
    }
    if (kind == JOB_PREPARE_DISC) {
        // A success with an empty output counts as failure. On success, the prepared output
        // becomes the game file. When the build is chained, the BIOS switch stays pending until
        // the build's own result arrives.
        if (success && output[0]) {
            set_game(h, output);
            h->error_text[0] = '\0';
            if (c.build_after_prepare && c.rebuild) {
                set_text(h->status_text, or_default(c.prepare_done, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6"));
                job_start_build(h);
            } else {
                make_bios_switch_final(h);
                h->generate_from_setup = false;
                h->disc_prepared = true;
                set_text(h->status_text, or_default(c.prepare_done, "Disc ready."));
            }
            return;
        }
        launcher_restore_previous_bios(h);
        h->status_text[0] = '\0';
        set_text(h->error_text, error[0] ? error : "Disc prepare failed.");
        reopen_setup_after_failure(h);
        return;
    }
    // This covers build and both FMV kinds. The output becomes restart_path, and
    // restart_after_build also requests a restart.
    if (success && output[0]) {
        set_text(h->restart_path, output);
        make_bios_switch_final(h);
        h->generate_from_setup = false;
        save_paths(h);
        h->disc_prepared = true;
        set_text(h->status_text, kind_done_text(c, kind));
        h->error_text[0] = '\0';
        if (c.restart_after_build) {
            set_text(h->status_text, kind_restart_text(kind));
            h->action = LAUNCHER_ACTION_RESTART;
        }
        return;
    }
    // The failure path undoes a pending BIOS switch and prefers the job's own message over the
    // per-kind text.
    launcher_restore_previous_bios(h);
    h->status_text[0] = '\0';
    set_text(h->error_text, error[0] ? error : kind_failure_text(kind));
    reopen_setup_after_failure(h);
}

void job_shutdown() {
    // This blocks until a running callback returns.
    join_thread();
    // The result of a job nobody polls any more is dropped with its owner.
    std::lock_guard<std::mutex> lock(job_lock);
    job.owner = nullptr;
}
