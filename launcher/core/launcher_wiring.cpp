// The model's side of the shared services: the job host record, the binding
// stores and the SUPER NINTENDO profile's config.ini. The job host inside the
// model is brought up to date from the model before each job operation and
// its outcome copied back after, so the pages keep one status line, one game
// file and one BIOS choice whichever side changed them.
//
// Index
//   [SECTION] Jobs
//   [SECTION] Binding stores
//   [SECTION] SUPER NINTENDO config.ini
//   [SECTION] Pickers
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_model.h"

//-----------------------------------------------------------------------------
// [SECTION] Jobs
//-----------------------------------------------------------------------------

namespace {

// The job host and the binding model both carry the model in their user pointer, set in
// launcher_jobs_attach and launcher_binds_load, so every callback here casts it back with this
// function.
LauncherModel* model_of(void* user) { return static_cast<LauncherModel*>(user); }

// The host's game change goes through the model's own setter first. The host record then gets the
// model's resulting game_path, not the argument as given, so both sides hold the same text.
void job_set_game_file(void* user, const char* path) {
    LauncherModel* m = model_of(user);
    launcher_set_game_file(m, path);
    launcher_copy_text(m->jobs.game_file, sizeof m->jobs.game_file, m->game_path);
}

void job_paths_save(void* user) { remembered_paths_save(model_of(user)); }

// The job service restores a previous BIOS through its own record.
void job_verify_bios(void* user) {
    // The host's BIOS path and pending-switch flag are copied into the model before verifying,
    // because launcher_verify_bios reads the model's settings and switch record, not the host's.
    LauncherModel* m = model_of(user);
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->jobs.bios_path);
    m->bios_previous_saved = m->jobs.bios_switch_pending;
    launcher_verify_bios(m);
}

// Copies model state into the host record before each host operation, so the host never acts on a
// stale status line, game file, BIOS choice or prompt flag. Several fields are derived rather than
// copied: bios_chosen is true for any non-empty bios_path, and disc_based needs a profile whose
// media_kind is 1.
void sync_in(LauncherModel* m) {
    LauncherJobHost& j = m->jobs;
    j.job_running = m->job_running;
    launcher_copy_text(j.status_text, sizeof j.status_text, m->status);
    launcher_copy_text(j.error_text, sizeof j.error_text, m->error);
    launcher_copy_text(j.game_file, sizeof j.game_file, m->game_path);
    launcher_copy_text(j.bios_path, sizeof j.bios_path, m->settings.bios_path);
    launcher_copy_text(j.restart_path, sizeof j.restart_path, m->restart_target);
    j.bios_switch_pending = m->bios_previous_saved;
    launcher_copy_text(j.previous_bios, sizeof j.previous_bios, m->bios_previous_path);
    launcher_copy_text(j.bios_switch_new_path, sizeof j.bios_switch_new_path, m->bios_new_path);
    j.bios_switch_prompt = m->switch_bios_prompt;
    j.bios_rebuild_prompt = m->bios_not_ready_prompt;
    j.setup_open = m->in_setup;
    j.fmv_optimize_prompt = m->fmv_optimize_prompt;
    j.fmv_timing_prompt = m->fmv_timing_prompt;
    j.bios_used = m->desc.bios_required;
    j.bios_chosen = m->settings.bios_path[0] != 0;
    j.bios_not_compiled_for = m->bios_not_compiled_in;
    // A game counts as identified only when one is selected and its size text is not "--". For
    // example, a selected game whose size still reads "--" gives false.
    j.game_identified = m->game_selected && std::strcmp(m->game_size, "--") != 0;
    j.discs_in_set = m->disc_count;
    j.discs_present = launcher_discs_present_count(m);
    j.disc_based = m->profile && m->profile->media_kind == 1;
    // Verdicts 0 and 3 both give false; every other verdict gives true.
    j.disc_accepted = m->disc.verdict != 0 && m->disc.verdict != 3;
}

// Copies back only what the host may change. job_label and job_fraction flow one way, from host to
// model, and the BIOS path itself is never copied back here.
void sync_out(LauncherModel* m) {
    const LauncherJobHost& j = m->jobs;
    m->job_running = j.job_running;
    launcher_copy_text(m->status, sizeof m->status, j.status_text);
    launcher_copy_text(m->error, sizeof m->error, j.error_text);
    launcher_copy_text(m->restart_target, sizeof m->restart_target, j.restart_path);
    launcher_copy_text(m->job_label, sizeof m->job_label, j.job_title);
    m->job_fraction = j.shown_fraction;
    // The host's BIOS-switch record is taken back only while its BIOS path still equals the
    // settings' path. When a host operation left them different, the model keeps its own previous
    // and new paths and pending flag.
    if (!std::strcmp(m->settings.bios_path, j.bios_path)) {
        m->bios_previous_saved = j.bios_switch_pending;
        launcher_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, j.previous_bios);
        launcher_copy_text(m->bios_new_path, sizeof m->bios_new_path, j.bios_switch_new_path);
    }
    m->switch_bios_prompt = j.bios_switch_prompt;
    m->bios_not_ready_prompt = j.bios_rebuild_prompt;
    m->in_setup = j.setup_open;
    m->fmv_optimize_prompt = j.fmv_optimize_prompt;
    m->fmv_timing_prompt = j.fmv_timing_prompt;
    // Only a restart is passed on; any other host action leaves m->action as it was.
    if (j.action == LAUNCHER_ACTION_RESTART) m->action = ACTION_RESTART;
}

// Every job entry point runs through this wrapper, in the order sync_in, operation, sync_out. A
// null model does nothing at all.
template <typename Op>
void with_jobs(LauncherModel* m, Op op) {
    if (!m) return;
    sync_in(m);
    op(&m->jobs);
    sync_out(m);
}

}  // namespace

// Resets the whole host record, so earlier host state is dropped, then installs the callbacks. The
// host's set_game_file, remembered_paths_save and verify_bios hooks reach the model only through
// j.user, which is set here.
void launcher_jobs_attach(LauncherModel* m) {
    if (!m) return;
    LauncherJobHost& j = m->jobs;
    j = {};
    const LauncherJobCallbacks* c = m->desc.jobs;
    if (c) {
        // FMV jobs come with any descriptor; the rest belong to the first-run setup.
        if (m->desc.first_run_setup) {
            // With first-run setup, every descriptor callback is copied. Otherwise only the FMV
            // callbacks and restart_after_build are copied, and the rest stay null from the reset
            // above.
            j.callbacks = *c;
        } else {
            j.callbacks.fmv_optimize = c->fmv_optimize;
            j.callbacks.fmv_timing = c->fmv_timing;
            j.callbacks.fmv_optimize_status = c->fmv_optimize_status;
            j.callbacks.fmv_optimize_done = c->fmv_optimize_done;
            j.callbacks.fmv_timing_status = c->fmv_timing_status;
            j.callbacks.fmv_timing_done = c->fmv_timing_done;
            j.callbacks.restart_after_build = c->restart_after_build;
        }
    }
    j.first_run_setup = m->desc.first_run_setup;
    // The fraction starts at -1 rather than 0; sync_out hands it to the model as job_fraction.
    j.shown_fraction = -1;
    j.user = m;
    j.set_game_file = job_set_game_file;
    j.remembered_paths_save = job_paths_save;
    j.verify_bios = job_verify_bios;
}

void launcher_job_poll(LauncherModel* m) {
    // Polls only while a job runs, so idle frames skip both copy passes.
    if (m && m->job_running) with_jobs(m, [](LauncherJobHost* h) { job_poll(h); });
}

void launcher_job_start_prepare(LauncherModel* m, const char* disc_path) {
    with_jobs(m, [disc_path](LauncherJobHost* h) { job_start_prepare(h, disc_path); });
}

void launcher_job_start_toolchain(LauncherModel* m) {
    with_jobs(m, [](LauncherJobHost* h) { job_start_toolchain(h); });
}

void launcher_job_start_fmv_optimize(LauncherModel* m) {
    with_jobs(m, [](LauncherJobHost* h) { job_start_fmv_optimize(h); });
}

void launcher_job_start_fmv_timing(LauncherModel* m) {
    with_jobs(m, [](LauncherJobHost* h) { job_start_fmv_timing(h); });
}

void launcher_job_start_generate(LauncherModel* m) {
    with_jobs(m, [](LauncherJobHost* h) { job_start_generate(h); });
}

void launcher_setup_generate(LauncherModel* m) {
    // Inside the lambda the argument is a LauncherJobHost*, so this call picks the host overload
    // of the same name, not this function.
    with_jobs(m, [](LauncherJobHost* h) { launcher_setup_generate(h); });
}

// Syncs in but never out: the host's reason is read without changing the model. The returned text
// comes straight from the host overload.
const char* launcher_setup_generate_block_reason(LauncherModel* m) {
    if (!m) return nullptr;
    sync_in(m);
    return launcher_setup_generate_block_reason(&m->jobs);
}

void launcher_setup_keep_toolchain(LauncherModel* m) {
    with_jobs(m, [](LauncherJobHost* h) { launcher_setup_keep_toolchain(h); });
}

void launcher_bios_prompt_rebuild(LauncherModel* m) {
    // Refused while a job runs. The prompt is cleared before the start, so sync_in passes a closed
    // prompt to the host.
    if (!m || m->job_running) return;
    m->bios_not_ready_prompt = false;
    launcher_job_start_generate(m);
}

// The BIOS that is not compiled in becomes current on trust; a failed or
// refused rebuild puts the previous one back.
void launcher_switch_bios_rebuild(LauncherModel* m) {
    // Refused while a job runs. The current path must be saved as the previous one before it is
    // overwritten with the new path; swapping the two copies would save the new path as the
    // previous one. bios_previous_saved becomes the host's bios_switch_pending on the next
    // sync_in.
    if (!m || m->job_running) return;
    m->switch_bios_prompt = false;
    launcher_copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_new_path);
    m->bios_previous_saved = true;
    launcher_verify_bios(m);
    launcher_job_start_generate(m);
}

void launcher_restore_previous_bios(LauncherModel* m) {
    // The restore runs in the host, which has its own record of the previous BIOS.
    with_jobs(m, [](LauncherJobHost* h) { launcher_restore_previous_bios(h); });
}

//-----------------------------------------------------------------------------
// [SECTION] Binding stores
//-----------------------------------------------------------------------------

namespace {

// The binding layer reports a pad it matched to a player (players 1..8).
void binds_input_source(void* user, int player, int source, int32_t device_id, const char* name, const char* guid) {
    // Players arrive numbered from 1 and are stored from index 0 (player 3 goes to index 2). The
    // binding players are then refreshed from the updated settings.
    LauncherModel* m = model_of(user);
    launcher_set_input_source(m, player - 1, source, device_id, name, guid);
    launcher_binds_sync_players(m);
}

// Names the stores know for the players' pads.
void names_from_binds(LauncherModel* m) {
    // An empty name in a store leaves the model's pad_name for that player unchanged.
    for (int p = 0; p < BIND_PLAYERS; ++p)
        if (m->binds.players[p].display_name[0])
            launcher_copy_text(m->pad_name[p], sizeof m->pad_name[p], m->binds.players[p].display_name);
}

}  // namespace

// Pushes the settings' per-player source, GUID and deadzone into the binding players on every
// call, along with the player count and the zapper options.
void launcher_binds_sync_players(LauncherModel* m) {
    if (!m) return;
    BindingModel& b = m->binds;
    const LauncherSettings& s = m->settings;
    for (int p = 0; p < BIND_PLAYERS; ++p) {
        BindingPlayer& pl = b.players[p];
        pl.input_source = s.input_source[p];
        // The binding layer names pads from its stores (saved and renamed
        // profiles); the model's name is taken for a new pad only.
        if (!pl.display_name[0] || std::strcmp(pl.guid, s.pad_guid[p]) != 0)
            launcher_copy_text(pl.display_name, sizeof pl.display_name, m->pad_name[p]);
        launcher_copy_text(pl.guid, sizeof pl.guid, s.pad_guid[p]);
        pl.deadzone = s.deadzone[p];
    }
    b.player_count = launcher_player_count(m);
    b.settings_zapper_mouse = s.zapper_mouse;
    b.settings_zapper_crosshair = s.zapper_crosshair;
}

void launcher_binds_load(LauncherModel* m) {
    if (!m) return;
    BindingModel& b = m->binds;
    b = {};
    // Without a profile, the store id falls back to "snes".
    launcher_copy_text(b.profile_id, sizeof b.profile_id, m->profile ? m->profile->id : "snes");
    b.host_managed = m->desc.host_managed_bindings != 0;
    b.user = m;
    b.set_input_source = binds_input_source;
    // Players are filled from the settings before the stores load, and the stores' names are
    // copied back to the model after.
    launcher_binds_sync_players(m);
    binds_load_all(&b, m->desc.config_path, m->desc.keybinds_path);
    names_from_binds(m);
}

// Both the psx and the snes stores see the same pad list after the players are refreshed.
void launcher_binds_sync_pads(LauncherModel* m, const ConnectedPad* pads, int count) {
    if (!m) return;
    launcher_binds_sync_players(m);
    binds_psx_sync_pads(&m->binds, pads, count);
    binds_snes_sync_pads(&m->binds, pads, count);
    names_from_binds(m);
}

// Only the psx store is written here.
void launcher_binds_save_pads(LauncherModel* m, const ConnectedPad* pads, int count) {
    if (!m) return;
    launcher_binds_sync_players(m);
    binds_psx_save_pads(&m->binds, pads, count);
}

//-----------------------------------------------------------------------------
// [SECTION] SUPER NINTENDO config.ini
//-----------------------------------------------------------------------------

namespace {

// A null descriptor gives all-zero gates.
SnesConfigGates snes_gates(const GameDescriptor* d) {
    SnesConfigGates g = {};
    if (!d) return g;
    g.shader = d->shader_offered;
    g.display_aspect = d->display_aspect_offered;
    g.frame_blending = d->frame_blending_offered;
    g.vsync_row = d->vsync_row;
    g.renderer_row = d->renderer_row;
    g.msu1 = d->msu1_offered;
    g.run_ahead = d->run_ahead_offered;
    g.rewind_row = d->rewind_row;
    return g;
}

// The same fields in the file's record and in the settings block, in both directions.
template <typename A, typename B>
void copy_snes_fields(A& to, const B& from) {
    to.window_scale = from.window_scale;
    to.linear_filter = from.linear_filter;
    to.output_method = from.output_method;
    to.aspect_index = from.aspect_index;
    to.frame_blending = from.frame_blending;
    to.vsync_mode = from.vsync_mode;
    to.audio_enabled = from.audio_enabled;
    to.sample_rate = from.sample_rate;
    to.volume = from.volume;
    to.skip_launcher = from.skip_launcher;
    to.run_ahead = from.run_ahead;
    to.rewind_on = from.rewind_on;
    to.rewind_buffer = from.rewind_buffer;
    to.rewind_interval = from.rewind_interval;
    for (int p = 0; p < 2; ++p) {
        to.input_source[p] = from.input_source[p];
        to.deadzone[p] = from.deadzone[p];
        launcher_copy_text(to.pad_guid[p], sizeof to.pad_guid[p], from.pad_guid[p]);
    }
    launcher_copy_text(to.shader_path, sizeof to.shader_path, from.shader_path);
    launcher_copy_text(to.renderer_id, sizeof to.renderer_id, from.renderer_id);
}

// The record starts zeroed, so any field not copied stays zero.
SnesConfigSettings to_snes(const LauncherSettings& s) {
    SnesConfigSettings c = {};
    copy_snes_fields(c, s);
    c.fullscreen = s.fullscreen_mode;
    c.ignore_aspect = s.ignore_aspect_ratio;
    c.msu1_enabled = s.msu1_music;
    launcher_copy_text(c.msu1_dir, sizeof c.msu1_dir, s.msu1_folder);
    return c;
}

void from_snes(LauncherSettings& s, const SnesConfigSettings& c) {
    copy_snes_fields(s, c);
    s.fullscreen_mode = c.fullscreen;
    s.ignore_aspect_ratio = c.ignore_aspect;
    s.msu1_music = c.msu1_enabled;
    launcher_copy_text(s.msu1_folder, sizeof s.msu1_folder, c.msu1_dir);
}

}  // namespace

// Does nothing without settings, or while the descriptor is in game. A null descriptor passes a
// null name to descriptor_is_snes. The settings become the record first, so the loader starts from
// the current values, and its result is copied back.
void launcher_snes_config_load(const GameDescriptor* d, LauncherSettings* settings) {
    if (!settings || (d && d->in_game)) return;
    const char* name = d ? d->console_display_name : nullptr;
    if (!descriptor_is_snes(name)) return;
    SnesConfigSettings c = to_snes(*settings);
    snes_config_load(d ? d->config_path : nullptr, name, snes_gates(d), &c);
    from_snes(*settings, c);
}

// Both the current settings and the earlier snapshot are converted and passed together, so the
// saver receives the before and after values. Nothing is saved without a descriptor.
void launcher_snes_config_save(const LauncherModel* m, const LauncherSettings& snapshot) {
    if (!m || !m->has_desc) return;
    const SnesConfigSettings now = to_snes(m->settings), was = to_snes(snapshot);
    snes_config_save(m->desc.config_path, m->desc.console_display_name, snes_gates(&m->desc), now, &was);
}

//-----------------------------------------------------------------------------
// [SECTION] Pickers
//-----------------------------------------------------------------------------

void picker_run(LauncherModel* m, PickerRequest request) { picker_run(std::move(request), m ? m->game_path : nullptr); }

// Like the other model overloads here, it forwards to the plain picker call, giving the model's
// game_path as the last argument, or null when there is no model.
void picker_begin_builtin(LauncherModel* m, PickerRequest request) {
    picker_begin_builtin(std::move(request), m ? m->game_path : nullptr);
}

void picker_request_open(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion) {
    // The patterns and completion are moved into the plain call rather than copied.
    picker_request_open(title, std::move(patterns), description, std::move(completion), m ? m->game_path : nullptr);
}

void picker_request_save(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                         std::function<void(const char*)> completion) {
    // Same forwarding as the open request, for a save dialog.
    picker_request_save(title, std::move(patterns), description, std::move(completion), m ? m->game_path : nullptr);
}

void picker_request_folder(LauncherModel* m, const char* title, std::function<void(const char*)> completion) {
    // Folder requests take no patterns, only a title, the completion and the model's game_path.
    picker_request_folder(title, std::move(completion), m ? m->game_path : nullptr);
}
