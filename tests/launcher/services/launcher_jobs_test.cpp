// Launcher jobs: starts, progress, results and the prepare thread's life,
// with host callbacks that the test holds at chosen points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/services/launcher_jobs.h"

namespace {

// A gate the job callbacks wait at until the test opens it.
struct gate {
    // Set by wait() when a job callback reaches the gate, so the test can tell that everything the
    // callback did before waiting has already happened.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    // Records arrival and wakes any wait_entered() caller before blocking, then sleeps until
    // release() opens the gate; once open it stays open, so later calls return at once.
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    // Blocks the test until a callback has reached the gate; because both sides use the same
    // mutex, the callback's earlier writes (seen_input, the 0.25 progress report) are visible
    // afterwards.
    void wait_entered() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

// Null means prepare_ok runs straight through; SetUp clears it for each test.
gate* current_gate;
std::string seen_input;
// Starts at -1 and is never reset, so a later test reads the mode of the last toolchain call.
std::atomic<int> seen_mode{-1};
std::string seen_zip;

// Reports 0.25 and a track text, waits at the gate if one is set, then returns success with the
// input plus ".prepared" as output, e.g. "/games/other.cue" gives "/games/other.cue.prepared".
int prepare_ok(const char* input, char* output, size_t size, char* error, size_t, job_progress_fn progress,
               LauncherJob* job) {
    seen_input = input;
    progress(job, 0.25f, "Reading track 1");
    if (current_gate) current_gate->wait();
    std::snprintf(output, size, "%s.prepared", input);
    error[0] = '\0';
    return 1;
}

// Returns success but leaves output untouched; the test expects this to be treated as "Disc
// prepare failed.".
int prepare_no_output(const char*, char*, size_t, char*, size_t, job_progress_fn, LauncherJob*) { return 1; }

// Fails with its own text, which the test expects to become host.error_text as written.
int build_fails(const char*, char*, size_t, char* error, size_t size, job_progress_fn, LauncherJob*) {
    std::snprintf(error, size, "cc exited with 1");
    return 0;
}

int toolchain_ok(int mode, const char* zip, char*, size_t, job_progress_fn, LauncherJob*) {
    seen_mode = mode;
    // A null zip is stored as "(null)" so the test can compare strings when automatic download
    // passes no file.
    seen_zip = zip ? zip : "(null)";
    return 1;
}

// The 50 ms sleep keeps the job running long enough for the test to see job_running and for
// job_shutdown to wait on it; the output is the input plus ".exe".
int slow_build(const char* input, char* output, size_t size, char*, size_t, job_progress_fn, LauncherJob*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::snprintf(output, size, "%s.exe", input);
    return 1;
}

class Jobs : public ::testing::Test {
protected:
    // Also called by hand between table cases to reset the host; first_run_setup and a disc path
    // give every test the same starting host.
    void SetUp() override {
        job_set_thread_factory(nullptr);
        current_gate = nullptr;
        host = LauncherJobHost{};
        host.first_run_setup = true;
        std::snprintf(host.game_file, sizeof host.game_file, "/games/disc.cue");
    }
    void TearDown() override {
        // The gate is opened before job_shutdown, because shutdown waits for the job and a prepare
        // still held at the gate would never return.
        if (current_gate) current_gate->release();
        job_shutdown();
        job_set_thread_factory(nullptr);
    }
    // Polls until the job's result has been applied.
    void finish() {
        // At most 5000 polls about 1 ms apart, roughly five seconds, before the assert below fails
        // the test.
        for (int i = 0; i < 5000 && host.job_running; ++i) {
            job_poll(&host);
            if (host.job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(host.job_running);
    }
    LauncherJobHost host;
    gate hold;  // outlives TearDown, which opens it for a job still waiting
};

int threads_made;
// Counts start attempts and reports each one as failed, so no thread is ever made here.
bool count_thread(void (*)()) {
    ++threads_made;
    return false;
}

TEST_F(Jobs, WithoutCallbacksNothingStarts) {
    threads_made = 0;
    job_set_thread_factory(count_thread);
    job_start_prepare(&host, "/games/disc.cue");
    job_start_fmv_optimize(&host);
    job_start_fmv_timing(&host);
    job_start_generate(&host);
    // No callbacks are set, so none of the four starts tries to make a thread, and none leaves an
    // error text either.
    EXPECT_EQ(threads_made, 0);
    EXPECT_FALSE(host.job_running);
    EXPECT_STREQ(host.error_text, "");
}

TEST_F(Jobs, PrepareReportsProgressThenTheDisc) {
    gate& g = hold;
    current_gate = &g;
    host.callbacks.prepare_with_progress = prepare_ok;
    job_start_prepare(&host, "/games/other.cue");
    // The start records the chosen disc in game_file before the job runs; the result replaces it
    // later.
    EXPECT_STREQ(host.game_file, "/games/other.cue");
    EXPECT_TRUE(host.job_running);
    EXPECT_STREQ(host.status_text, "Preparing disc image\xE2\x80\xA6");
    // Ensures the 0.25 report was posted before polling, so the poll is certain to show it.
    g.wait_entered();
    job_poll(&host);
    EXPECT_FLOAT_EQ(host.shown_fraction, 0.25f);
    EXPECT_STREQ(host.status_text, "Reading track 1");

    // A progress call with no fraction and no text changes nothing shown.
    job_progress(const_cast<LauncherJob*>(&job_record()), -1, "");
    job_poll(&host);
    EXPECT_FLOAT_EQ(host.shown_fraction, 0.25f);
    EXPECT_STREQ(host.status_text, "Reading track 1");

    job_start_prepare(&host, "/games/third.cue");  // one job at a time
    // The callback still holds the first input, so the second start did not run a new prepare.
    EXPECT_EQ(seen_input, "/games/other.cue");
    g.release();
    finish();
    EXPECT_STREQ(host.game_file, "/games/other.cue.prepared");
    EXPECT_STREQ(host.status_text, "Disc ready.");
    EXPECT_TRUE(host.disc_prepared);
    // Applying the result detaches the record from the host.
    EXPECT_EQ(job_record().owner, nullptr);
}

TEST_F(Jobs, FailuresAndTheirTexts) {
    struct {
        const char* name;
        void (*configure)(LauncherJobHost*);
        void (*run)(LauncherJobHost*);
        const char* error;
    } cases[] = {
        {"prepare without output", [](LauncherJobHost* h) { h->callbacks.prepare_with_progress = prepare_no_output; },
         [](LauncherJobHost* h) { job_start_prepare(h, h->game_file); }, "Disc prepare failed."},
        {"build error text", [](LauncherJobHost* h) { h->callbacks.fmv_optimize = build_fails; },
         job_start_fmv_optimize, "cc exited with 1"},
        {"fmv without disc",
         [](LauncherJobHost* h) {
             h->callbacks.fmv_timing = slow_build;
             h->game_file[0] = '\0';
         },
         job_start_fmv_timing, "Select a disc image before applying FMV timing."},
        {"toolchain without installer", [](LauncherJobHost* h) { h->callbacks.build_tools_offered = true; },
         job_start_toolchain, "Toolchain install is not available in this build."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh host with a BIOS switch pending and "old.rom" as the
        // previous BIOS.
        SetUp();
        host.callbacks.prepare_required = true;
        host.bios_switch_pending = true;
        std::snprintf(host.previous_bios, sizeof host.previous_bios, "old.rom");
        c.configure(&host);
        c.run(&host);
        finish();
        EXPECT_STREQ(host.error_text, c.error);
    }
    // A failed job undoes the pending BIOS switch and reopens the setup.
    EXPECT_STREQ(host.bios_path, "");
    SetUp();
    host.callbacks.prepare_required = true;
    host.bios_switch_pending = true;
    std::snprintf(host.previous_bios, sizeof host.previous_bios, "old.rom");
    // A failing rebuild should put "old.rom" back, clear the pending switch and reopen setup at
    // step 1.
    host.callbacks.rebuild = build_fails;
    job_start_build(&host);
    finish();
    EXPECT_STREQ(host.bios_path, "old.rom");
    EXPECT_FALSE(host.bios_switch_pending);
    EXPECT_TRUE(host.setup_open);
    EXPECT_EQ(host.setup_step, 1);
}

TEST_F(Jobs, PrepareThenBuildThenRestart) {
    host.callbacks.prepare_with_progress = prepare_ok;
    host.callbacks.rebuild = slow_build;
    host.callbacks.build_after_prepare = true;
    host.callbacks.restart_after_build = true;
    job_start_prepare(&host, host.game_file);
    finish();  // the prepare's result starts the build in the same poll
    EXPECT_EQ(host.action, LAUNCHER_ACTION_RESTART);
    // Both suffixes appear in turn: ".prepared" from prepare_ok, then ".exe" from slow_build run
    // on that output.
    EXPECT_STREQ(host.restart_path, "/games/disc.cue.prepared.exe");
    EXPECT_STREQ(host.status_text, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
}

TEST_F(Jobs, ToolchainModesAndResult) {
    host.callbacks.build_tools_offered = true;
    host.callbacks.toolchain_install = toolchain_ok;
    job_start_toolchain(&host);
    // With no zip path and automatic download off, the install is refused before it starts.
    EXPECT_STREQ(host.error_text, "Select a pellarkit toolchain zip, or enable automatic download.");

    std::snprintf(host.tools_zip_path, sizeof host.tools_zip_path, "/dl/tools.zip");
    job_start_toolchain(&host);
    EXPECT_STREQ(host.job_title, "Installing build tools\xE2\x80\xA6");
    finish();
    // A chosen zip gives mode 0 and passes the path; the disc in game_file is left alone.
    EXPECT_EQ(seen_mode, 0);
    EXPECT_EQ(seen_zip, "/dl/tools.zip");
    EXPECT_STREQ(host.game_file, "/games/disc.cue");
    EXPECT_TRUE(host.tools_ready);
    EXPECT_STREQ(host.status_text, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");

    host.tools_version_known = true;  // installed tools with an update pending
    host.tools_auto_download = true;
    // Installed tools plus automatic download select mode 2 and pass a null zip, even though
    // tools_zip_path is still set.
    job_start_toolchain(&host);
    EXPECT_STREQ(host.job_title, "Updating build tools\xE2\x80\xA6");
    finish();
    EXPECT_EQ(seen_mode, 2);
    EXPECT_EQ(seen_zip, "(null)");
}

TEST_F(Jobs, SpinnerWrapsAndAFailedThreadStartIsReported) {
    gate& g = hold;
    current_gate = &g;
    host.callbacks.prepare_with_progress = prepare_ok;
    job_start_prepare(&host, host.game_file);
    // The prepare is held at the gate, so all 51 polls run with the job busy and the spinner
    // advancing.
    for (int i = 0; i < 51; ++i) job_poll(&host);
    // The phase wraps instead of growing, so after 51 steps it is back below 0.03.
    EXPECT_LT(host.spinner_phase, 0.03f);
    g.release();
    finish();

    // The factory now refuses every start: the job must not be marked running, and the status is
    // cleared in favour of the error.
    job_set_thread_factory([](void (*)()) { return false; });
    job_start_prepare(&host, host.game_file);
    EXPECT_FALSE(host.job_running);
    EXPECT_STREQ(host.error_text, "Failed to start prepare thread.");
    EXPECT_STREQ(host.status_text, "");
}

TEST_F(Jobs, GenerateGates) {
    EXPECT_EQ(launcher_setup_generate_block_reason(&host), nullptr);  // not offered
    // These flags make generate offered, so the steps below each meet the next reason in turn.
    host.bios_used = host.bios_chosen = host.bios_not_compiled_for = true;
    host.game_identified = true;
    host.discs_in_set = 2;
    host.discs_present = 1;
    host.disc_based = true;
    const struct {
        void (*change)(LauncherJobHost*);
        const char* reason;
    } steps[] = {
        {[](LauncherJobHost*) {}, "Generate is unavailable (project/SDK not found)"},
        {[](LauncherJobHost* h) { h->callbacks.prepare_with_progress = prepare_ok; }, "Locate every disc of the set first"},
        {[](LauncherJobHost* h) { h->discs_present = 2; }, "Disc image not accepted"},
        {[](LauncherJobHost* h) { h->disc_accepted = true; }, nullptr},
    };
    // The changes build on each other; after the last one nothing blocks generate.
    for (const auto& step : steps) {
        step.change(&host);
        const char* reason = launcher_setup_generate_block_reason(&host);
        // Null is mapped to "(none)" on both sides so a null reason can be compared as a string.
        EXPECT_STREQ(reason ? reason : "(none)", step.reason ? step.reason : "(none)");
    }
    host.setup_open = true;
    launcher_setup_generate(&host);
    EXPECT_TRUE(host.job_running);
    EXPECT_FALSE(host.setup_open);  // generate closes the setup while it runs
    EXPECT_STREQ(launcher_setup_generate_block_reason(&host), "Wait for the current job to finish");
    finish();
    // Generate runs the prepare callback, so the disc path gains prepare_ok's suffix.
    EXPECT_STREQ(host.game_file, "/games/disc.cue.prepared");
}

// The launcher closes while a job runs: closing waits for it, and the next
// launcher run in the process starts its own job on the same record.
TEST_F(Jobs, CloseWhileRunningThenRunAgain) {
    {
        LauncherJobHost first{};
        first.callbacks.rebuild = slow_build;
        std::snprintf(first.game_file, sizeof first.game_file, "first");
        // This host is never polled; the record alone must hold the result.
        job_start_build(&first);
        ASSERT_TRUE(first.job_running);
        // Shutdown waits for the running build, so done and output_path are already set when it
        // returns.
        job_shutdown();
        EXPECT_EQ(job_record().done, 1);
        EXPECT_STREQ(job_record().output_path, "first.exe");
    }
    LauncherJobHost second{};
    second.callbacks.rebuild = slow_build;
    std::snprintf(second.game_file, sizeof second.game_file, "second");
    job_start_build(&second);
    // The fixture's finish() polls the fixture host, so this loop polls the second host itself.
    for (int i = 0; i < 5000 && second.job_running; ++i) {
        job_poll(&second);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The record used by the first host takes the second job, and the build result sets
    // restart_path from its output.
    EXPECT_STREQ(second.restart_path, "second.exe");
}

}  // namespace
