// README's control-port table against the window's command table: a command
// added without its row, or a row left for a command that is gone, fails.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runner/cyc/window/ctl_commands.h"

namespace {

// The names in backquotes in the first cell of each row of the table that
// follows "`help` lists the commands".
std::set<std::string> readme_command_names(const std::string& text) {
    std::set<std::string> names;
    const size_t intro = text.find("`help` lists the commands");
    if (intro == std::string::npos) return names;
    std::istringstream in(text.substr(intro));
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.rfind("|", 0) != 0) {
            if (in_table) break;
            continue;
        }
        if (!in_table) {  // the heading row and the rule under it
            in_table = true;
            std::getline(in, line);
            continue;
        }
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
            const size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            names.insert(cell.substr(open + 1, close - open - 1));
            open = close;
        }
    }
    return names;
}

TEST(ControlPortReadme, TheCommandTableListsExactlyTheCommands) {
    std::ifstream file(TARVOLINE_SOURCE_DIR "/README.md");
    ASSERT_TRUE(file) << "README.md is missing";
    std::stringstream text;
    text << file.rdbuf();
    const std::set<std::string> documented = readme_command_names(text.str());
    ASSERT_FALSE(documented.empty()) << "no command table after \"`help` lists the commands\" in README.md";

    std::set<std::string> commands = {"help"};
    for (int i = 0; i < ctl_window_command_count; ++i) commands.insert(ctl_window_commands[i].name);

    for (const std::string& name : commands) EXPECT_TRUE(documented.count(name)) << name << " has no row in README.md";
    for (const std::string& name : documented) EXPECT_TRUE(commands.count(name)) << "README.md lists " << name << ", which is no command";
}

}  // namespace
