// The network settings file: parsing, the round trip and a failed save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/netplay/netplay.h"
#include "platform/file_replace.h"
#include "tests/launcher/netplay/fake_netplay.h"

namespace {

namespace fs = std::filesystem;

// The expected fields. A null url marks the long-line case, which is checked separately.
struct ParsedSettings {
    const char* url;
    const char* address;
    const char* preferred;
    const char* port;
};

// The defaults are an empty URL, "Detecting..." as the advertised address, an empty preferred
// address and port "7777". preferred_ip sets both the advertised and the preferred address. A key
// counts only when it starts the line and is followed by '='. Text after an embedded NUL is
// dropped, so "70" stays and "99" is lost.
TEST(NetplaySettingsParse, Lines) {
    struct Case {
        const char* what;
        std::string text;
        ParsedSettings want;
    } cases[] = {
        {"all three", "lobby_url=https://a.test\npreferred_ip=10.0.0.5\npreferred_port=7790\n",
         {"https://a.test", "10.0.0.5", "10.0.0.5", "7790"}},
        {"empty values keep the defaults", "lobby_url=\npreferred_ip=\npreferred_port=\n",
         {"", "Detecting...", "", "7777"}},
        {"the value keeps later equals signs", "lobby_url=https://a.test/?k=v&x=y\n",
         {"https://a.test/?k=v&x=y", "Detecting...", "", "7777"}},
        {"carriage returns and a missing last feed", "preferred_port=9000\r\nlobby_url=u\r",
         {"u", "Detecting...", "", "9000"}},
        {"unknown keys, spaced keys and bare lines", "port=1\n preferred_port=2\npreferred_port\n#x=y\n",
         {"", "Detecting...", "", "7777"}},
        {"values cut to their fields", "preferred_port=12345678901234567890\n",
         {"", "Detecting...", "", "123456789012345"}},
        {"a long line is read in pieces", "lobby_url=" + std::string(400, 'u') + "\npreferred_port=7001\n",
         {nullptr, "Detecting...", "", "7001"}},
        {"embedded NUL ends the line", std::string("preferred_port=70\0" "99\n", 21),
         {"", "Detecting...", "", "70"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetplayPageState state;
        netplay_settings_parse(state, c.text.data(), c.text.size());
        if (c.want.url)
            EXPECT_STREQ(state.lobby_url_edit, c.want.url);
        else
            EXPECT_EQ(std::string(state.lobby_url_edit), std::string(255, 'u'));
        // An empty preferred_ip leaves "Detecting..." in place.
        EXPECT_STREQ(state.advertised_address, c.want.address);
        EXPECT_STREQ(state.preferred_address, c.want.preferred);
        EXPECT_STREQ(state.preferred_port, c.want.port);
    }
}

struct NetplaySettingsFile : ::testing::Test {
    fs::path root;
    void SetUp() override {
        // Each test gets its own folder, named by test and process id, so separate runs do not
        // share files.
        root = fs::path(TARVOLINE_TEST_BIN) /
               ("netplay_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        // Puts back the real file operations that FailedSaveKeepsThePreviousFile replaces, even
        // when that test fails partway through.
        file_replace_sys = file_replace_default_ops();
        fs::remove_all(root);
    }
    // The settings file sits under saves/netplay and has a space in its name.
    std::string path() const { return (root / "saves" / "netplay" / "network settings").string(); }
    std::string read() const {
        std::ifstream in(path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(NetplaySettingsFile, SaveThenLoad) {
    NetplayPageState state;
    strcpy(state.lobby_url_edit, "https://lobby.test");
    strcpy(state.preferred_port, "7801");
    ASSERT_TRUE(netplay_settings_save(state, root.c_str()));   // no preferred address: the advertised one
    // Lines are written in a fixed order. With no preferred address, the advertised one is written
    // as preferred_ip.
    EXPECT_EQ(read(), "lobby_url=https://lobby.test\npreferred_ip=Detecting...\npreferred_port=7801\n");

    strcpy(state.preferred_address, "192.168.1.10");
    ASSERT_TRUE(netplay_settings_save(state, root.c_str()));   // existing folders are fine
    EXPECT_EQ(read(), "lobby_url=https://lobby.test\npreferred_ip=192.168.1.10\npreferred_port=7801\n");

    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState loaded;
    // Loading fills both address fields from preferred_ip and passes the URL to the provider
    // through set_lobby_url.
    netplay_settings_load(loaded, &provider, root.c_str());
    EXPECT_STREQ(loaded.lobby_url_edit, "https://lobby.test");
    EXPECT_STREQ(loaded.advertised_address, "192.168.1.10");
    EXPECT_STREQ(loaded.preferred_address, "192.168.1.10");
    EXPECT_STREQ(loaded.preferred_port, "7801");
    EXPECT_EQ(fake.calls("set_lobby_url"), std::vector<std::string>{"set_lobby_url(https://lobby.test)"});
}

TEST_F(NetplaySettingsFile, MissingFileKeepsDefaults) {
    FakeNetplay fake;
    NetplayProvider provider = fake_netplay_provider(fake);
    NetplayPageState state;
    netplay_settings_load(state, &provider, root.c_str());
    EXPECT_STREQ(state.preferred_port, "7777");
    EXPECT_STREQ(state.advertised_address, "Detecting...");
    // With no file there is no URL, so set_lobby_url is not called.
    EXPECT_TRUE(fake.calls("set_lobby_url").empty());
}

TEST_F(NetplaySettingsFile, ADeviceOrFifoIsNotReadAndKeepsDefaults) {
    fs::create_directories(root / "saves" / "netplay");
    for (const char* kind : {"fifo", "/dev/zero"}) {
        fs::remove(path());
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
        else
            fs::create_symlink(kind, path());
        alarm(20);   // a read that waits on the FIFO or never ends fails here instead of hanging
        NetplayPageState state;
        // No provider is given here, and the port must still come back at its default.
        netplay_settings_load(state, nullptr, root.c_str());
        alarm(0);
        EXPECT_STREQ(state.preferred_port, "7777") << kind;
    }
}

TEST_F(NetplaySettingsFile, ATemporaryOfAKilledSaveIsSweptAtLoad) {
    fs::create_directories(root / "saves" / "netplay");
    // A leftover temporary file beside the settings file, with the .tmp- suffix.
    const std::string stale = path() + ".tmp-4194303-0";
    std::ofstream(stale) << "lobby_url=half";
    NetplayPageState state;
    netplay_settings_load(state, nullptr, root.c_str());
    // Load removes the leftover, even though it holds half-written settings.
    EXPECT_FALSE(fs::exists(stale));
}

TEST_F(NetplaySettingsFile, FailedSaveKeepsThePreviousFile) {
    NetplayPageState state;
    strcpy(state.lobby_url_edit, "https://old.test");
    ASSERT_TRUE(netplay_settings_save(state, root.c_str()));
    const std::string before = read();

    file_replace_sys.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    strcpy(state.lobby_url_edit, "https://new.test");
    // With the write failing on ENOSPC, save returns false and the settings file is left as it
    // was.
    EXPECT_FALSE(netplay_settings_save(state, root.c_str()));
    EXPECT_EQ(read(), before);

    // The real operations are restored before the folder case, so that case fails only on the
    // path.
    file_replace_sys = file_replace_default_ops();
    fs::remove_all(root / "saves");
    // A regular file at the saves path makes the folder creation fail, so save returns false.
    std::ofstream(root / "saves") << "a file where the folder belongs";
    EXPECT_FALSE(netplay_settings_save(state, root.c_str()));
}

}  // namespace
