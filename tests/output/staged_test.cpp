// Staged output files: what stands at the name decides whether it may be
// replaced, and which files beside it count as temporaries left by a run
// that is gone.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "output/staged.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool exists_here(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(StagedFile, WhatStandsAtTheName) {
    vt::TempDir dir;
    vt::write_file(dir.file("target"), "kept\n");
    fs::create_symlink(dir.file("target"), dir.file("link"));
    fs::create_symlink(dir.file("gone"), dir.file("dangling"));
    fs::create_symlink("/dev/null", dir.file("to-device"));
    fs::create_directory(dir.file("folder"));
    fs::create_directory_symlink(dir.file("folder"), dir.file("to-folder"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    vt::write_file(dir.file("plain"), "old\n");
    const std::string own_link =
        "it is a symbolic link (an output named after its chart replaces only a regular file)";
    const struct {
        const char* name;
        OutputNaming naming;
        const char* refusal;  // "" when the name is written
    } cases[] = {
        {"new", OutputNaming::derived, ""},
        {"plain", OutputNaming::derived, ""},
        {"plain", OutputNaming::given, ""},
        // Refused while they are links, then replaced.
        {"link", OutputNaming::derived, own_link.c_str()},
        {"dangling", OutputNaming::derived, own_link.c_str()},
        {"link", OutputNaming::given, ""},
        {"dangling", OutputNaming::given, ""},
        {"to-device", OutputNaming::given, "it is a symbolic link to a device"},
        {"to-folder", OutputNaming::given, "it is a symbolic link to a folder"},
        {"fifo", OutputNaming::given, "it is a FIFO (named pipe), not a file"},
        {"fifo", OutputNaming::derived, "it is a FIFO (named pipe), not a file"},
        {"folder", OutputNaming::given, "it is a folder, not a file"},
        {"missing/out", OutputNaming::given, "No such file or directory"},
    };
    alarm(20);  // a FIFO opened by mistake would wait for ever
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.naming == OutputNaming::given ? " given" : " derived"));
        StagedFile staged;
        const int fd = staged.create(dir.file(c.name), c.naming);
        if (*c.refusal) {
            EXPECT_LT(fd, 0);
            EXPECT_EQ(staged.failure(), c.refusal);
            continue;
        }
        ASSERT_GE(fd, 0) << staged.failure();
        EXPECT_EQ(write(fd, "new\n", 4), 4);
        EXPECT_EQ(staged.sync(fd), 0);
        close(fd);
        EXPECT_EQ(staged.commit(), 0);
        EXPECT_FALSE(fs::is_symlink(dir.file(c.name)));
        EXPECT_EQ(vt::read_file(dir.file(c.name)), "new\n");
    }
    alarm(0);
    EXPECT_EQ(vt::read_file(dir.file("target")), "kept\n");
    EXPECT_FALSE(exists_here(dir.file("gone")));
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

// Beside an output being made: a temporary whose lock is free goes, whatever
// output it was for; one in an earlier version's form goes only beside its
// own output; files that only look like temporaries, and links, stay.
TEST(StagedFile, TemporariesOfRunsThatAreGone) {
    vt::TempDir dir;
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".out.kap.12-0.vorenza-temp", true},
        {".other.tif.12-3.vorenza-temp", true},
        {".out.kap.12-1", true},         // an earlier version's, of this output
        {".other.tif.12-1", false},      // an earlier version's, of another
        {".notes.2024-05", false},
        {".out.kap.x-1.vorenza-temp", false},
        {"out.kap.12-0.vorenza-temp", false},
    };
    for (const auto& c : cases) vt::write_file(dir.file(c.name), "left\n");
    // A link named like a temporary is not followed, and not removed.
    vt::write_file(dir.file("precious"), "mine\n");
    fs::create_symlink(dir.file("precious"), dir.file(".link.kap.12-0.vorenza-temp"));
    // A temporary still locked belongs to a live run writing another output.
    const std::string live = dir.file(".live.kap.13-0.vorenza-temp");
    vt::write_file(live, "being written\n");
    const int held = open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    StagedFile staged;
    const int fd = staged.create(dir.file("out.kap"), OutputNaming::derived);
    ASSERT_GE(fd, 0) << staged.failure();
    close(fd);
    for (const auto& c : cases) EXPECT_EQ(exists_here(dir.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(exists_here(dir.file(".link.kap.12-0.vorenza-temp")));
    EXPECT_EQ(vt::read_file(dir.file("precious")), "mine\n");
    EXPECT_TRUE(exists_here(live));

    // The live run's own output is refused while it lives, and free after.
    StagedFile second;
    EXPECT_LT(second.create(dir.file("live.kap")), 0);
    EXPECT_EQ(second.failure(), "it is being written by another run (process 13)");
    close(held);
    const int again = second.create(dir.file("live.kap"));
    EXPECT_GE(again, 0) << second.failure();
    if (again >= 0) close(again);
    EXPECT_FALSE(exists_here(live));
    staged.discard();
    second.discard();
}

}  // namespace
