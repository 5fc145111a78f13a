// The setup step's data directory: where it is, how it is made (0700, every missing
// parent, an existing one kept as it is) and the file-system texts when it cannot be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
protected:
    // The mask keeps the nine permission bits and drops the file type. If stat fails, the zeroed
    // struct gives mode 0.
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }

    // Members are initialised in the order they are declared, so temp_ has to stay ahead of root_,
    // which is taken from it.
    fixtures::TempDir temp_;
    const fs::path& root_ = temp_.path();
};

TEST_F(DataDirTest, MakesEveryMissingDirectoryPrivate) {
    const fs::path dir = root_ / "a" / "b" / "quorvel.desktop";
    ASSERT_TRUE(app::create_private_dirs(dir));
    // The parents are checked too, since a private last folder alone would leave a and b open to
    // other users.
    for (const auto& made : {root_ / "a", root_ / "a" / "b", dir}) EXPECT_EQ(mode(made), 0700u) << made;
    // A second start finds it there: not an error, nothing changed.
    EXPECT_TRUE(app::create_private_dirs(dir));
}

TEST_F(DataDirTest, AnExistingDirectoryKeepsItsMode) {
    const fs::path dir = root_ / "shared";
    // The umask can take bits away from the mode given to mkdir, for example 0755 becomes 0700
    // under 077. The chmod that follows makes the starting mode certain.
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ::chmod(dir.c_str(), 0755);
    EXPECT_TRUE(app::create_private_dirs(dir / "quorvel.desktop"));
    EXPECT_EQ(mode(dir), 0755u);
    EXPECT_EQ(mode(dir / "quorvel.desktop"), 0700u);
}

TEST_F(DataDirTest, AFileInTheWayFailsWithTheSystemsText) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is used.
    std::ofstream(root_ / "file") << "x";
    // The file stands once at the wanted path itself and once as its parent; both must give the
    // same text.
    for (const auto& dir : {root_ / "file", root_ / "file" / "quorvel.desktop"}) {
        SCOPED_TRACE(dir);
        auto made = app::create_private_dirs(dir);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message, "Not a directory");
        EXPECT_EQ(app::setup_failed_message(made.error()),
                  "Failed to setup app: error encountered during setup hook: Not a directory");
    }
}

TEST(DataDirLocation, TheDataHomeWhenAbsoluteElseTheHomesShareFolder) {
    struct Case {
        // Unset and set to an empty text are different states of the variable, so an optional is
        // needed to tell them apart.
        std::optional<const char*> data_home;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/quorvel.desktop"},
        {"relative/data", "/home/u", "/home/u/.local/share/quorvel.desktop"},
        {"", "/home/u", "/home/u/.local/share/quorvel.desktop"},
        {std::nullopt, "/home/u", "/home/u/.local/share/quorvel.desktop"},
    };
    const char* saved_home = std::getenv("HOME");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards saved_home only tells whether HOME was set.
    const std::string home_before = saved_home ? saved_home : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data_home.value_or("(unset)"));
        if (c.data_home) ::setenv("XDG_DATA_HOME", *c.data_home, 1);
        else ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", c.home, 1);
        auto dir = app::resolve_data_dir();
        ASSERT_TRUE(dir);
        EXPECT_EQ(dir->string(), c.expected);
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no folder to fall back on, and the result is an error and
    // not a relative path.
    EXPECT_FALSE(app::resolve_data_dir());
    if (saved_home) ::setenv("HOME", home_before.c_str(), 1);
}

}  // namespace
