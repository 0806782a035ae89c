// The end-of-run report of the headless program run in process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "runner/cyc/runner/runner_startup.h"

namespace {

// Two headless runs in one process (as the runner benchmark makes them): the
// second reports its own cycles, not the first run's added to them. They run
// in a child, which ends with _exit; its own executable keeps what other
// in-process tests leave behind away from the runs.
std::string report_line_of_one_run() {
    std::string args[] = {"tarvoline", RUNNER_BUSY_ROM, "--headless", "--frames", "20"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data()};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = runner_main(5, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t at = out.find("interpreted: ROM ");
    if (rc != 0 || at == std::string::npos) return "run failed: " + out + err;
    return out.substr(at, out.find('\n', at) - at);
}

TEST(FrameRunnerReport, EachRunCountsFromItsOwnLoad) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string first = report_line_of_one_run();
        const std::string second = report_line_of_one_run();
        std::fprintf(stderr, "first:  %s\nsecond: %s\n", first.c_str(), second.c_str());
        _exit(first.rfind("interpreted: ROM ", 0) == 0 && second == first ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the two runs' reports differ (printed above)";
}

// A run keeps its image only until the next run replaces it, so a second
// run in the process leaves nothing unreachable behind.
TEST(FrameRunnerReport, ASecondRunFreesTheFirstRunsImage) {
#if defined(__SANITIZE_ADDRESS__)
    ASSERT_EQ(report_line_of_one_run().rfind("interpreted: ROM ", 0), 0u);
    ASSERT_EQ(report_line_of_one_run().rfind("interpreted: ROM ", 0), 0u);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak report above names what the runs lost";
#else
    GTEST_SKIP() << "the leak check needs the address-sanitizer build";
#endif
}

}  // namespace
