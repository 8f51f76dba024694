/*
 * Checks the life of a partial file: create makes and locks it, the caller writes through its
 * descriptor, and publish or publish_replacing gives the content its final name. The partial name
 * goes when the LockedPartial object does, published or not. remove_if_abandoned is the other
 * side, and it may delete only regular files that no writer still holds. Some tests fork a child,
 * to act as another process or to confine a system call filter to it.
 */
#include "base/partial_file.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace halvern::partial_file {
namespace {

class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "halvern-partial-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so the string must be
        // modifiable and holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path dir_;
};

TEST_F(PartialFileTest, AWriterKeepsItsFileFromEveryTidyUntilItGoes) {
    const fs::path path = dir_ / ".partial-a";
    {
        auto partial = create(path);
        ASSERT_TRUE(partial) << partial.error();
        // The file is readable and writable by its owner alone, whatever it will later be
        // published as.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(remove_if_abandoned(path), TidyOutcome::in_use);

        // Another program's tidy cannot take it either.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit so that no destructor or test teardown runs in it;
        // otherwise its copy of the partial could remove the file that the parent still checks.
        if (child == 0) ::_exit(remove_if_abandoned(path) == TidyOutcome::in_use ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(fs::exists(path));
    }
    // A partial that was never published goes with its writer.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PartialFileTest, WhatACrashLeftIsRemovedAndNothingElse) {
    const fs::path left = dir_ / ".partial-left";
    write_text(left, "half a copy");
    EXPECT_EQ(remove_if_abandoned(left), TidyOutcome::removed);
    EXPECT_FALSE(fs::exists(left));

    // A link under a partial name is not followed, and its target stays.
    const fs::path target = dir_ / "evidence.pdf";
    write_text(target, "a user's file");
    const fs::path link = dir_ / ".partial-link";
    fs::create_symlink(target, link);
    // Skipping, not removing, is expected even though nobody holds the link, because only a
    // regular file counts as a leftover.
    EXPECT_EQ(remove_if_abandoned(link), TidyOutcome::skipped);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(link));

    // A FIFO does not hold the tidy up.
    const fs::path fifo = dir_ / ".partial-fifo";
    // Opening a FIFO for reading normally waits for a writer, so the test would hang here if the
    // tidy opened it in blocking mode.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(remove_if_abandoned(fifo), TidyOutcome::skipped);
    EXPECT_EQ(remove_if_abandoned(dir_ / ".partial-gone"), TidyOutcome::skipped);
}

TEST_F(PartialFileTest, PublishingNamesTheFileWithoutReplacingAnother) {
    const fs::path taken = dir_ / "taken.pdf";
    write_text(taken, "first");
    auto partial = create(dir_ / ".partial-b");
    ASSERT_TRUE(partial);
    ASSERT_EQ(::write(partial->fd(), "second", 6), 6);
    ASSERT_TRUE(partial->sync());
    // A refused publish must leave the partial intact, since the same object is published under
    // another name below.
    EXPECT_FALSE(partial->publish(taken));
    std::ifstream first(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");

    ASSERT_TRUE(partial->publish(dir_ / "new.pdf"));
    *partial = LockedPartial();
    // Assigning an empty LockedPartial ends the old one. Its temporary name goes, while the
    // published name keeps the six bytes.
    EXPECT_FALSE(fs::exists(dir_ / ".partial-b"));
    EXPECT_EQ(fs::file_size(dir_ / "new.pdf"), 6u);

    EXPECT_FALSE(create(taken));  // never over an existing file
}

TEST_F(PartialFileTest, PublishingInPlaceOfAFileLeavesItsReaderTheOldOneWhole) {
    const fs::path model = dir_ / "model.bin";
    write_text(model, "old");
    // Opened before the replacement, this stream keeps the old file alive. Had the new content
    // been written into the same file, the last check would not read "old".
    std::ifstream reader(model);
    auto partial = create(dir_ / "model.bin.1.part");
    ASSERT_TRUE(partial);
    ASSERT_EQ(::write(partial->fd(), "new!", 4), 4);
    ASSERT_TRUE(partial->publish_replacing(model));
    *partial = LockedPartial();
    EXPECT_FALSE(fs::exists(dir_ / "model.bin.1.part"));
    EXPECT_EQ(fs::file_size(model), 4u);
    // The replaced file takes the partial's owner-only mode and does not keep the one it had.
    EXPECT_EQ(fs::status(model).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old");
}

// Where no open-file lock can be had (a file system without them, as the
// kernel answers here for every lock this process asks), the file made for
// the partial goes again and the answer is the system's reason; the next
// copy is not refused as "File exists".
TEST_F(PartialFileTest, APartialWhoseLockFailsLeavesNothingAndSaysWhy) {
    const fs::path path = dir_ / ".halvern-partial-unlockable";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // A seccomp filter cannot be taken off again, so it is installed in a child, which sends its
    // answers back through the pipe.
    if (child == 0) {
        ::close(report[0]);
        // The filter loads the system call number and jumps to the final allow unless it is fcntl.
        // For fcntl it loads the command argument: F_OFD_SETLK falls through to the ENOLCK answer,
        // and other commands skip one instruction to the allow.
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program {};
        program.len = sizeof filter / sizeof filter[0];
        program.filter = filter;
        // An unprivileged process may install a filter only after giving up new privileges, so the
        // order matters. Exit status 2 lets the parent skip the test and not fail it.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        std::string answers;
        for (int k = 0; k < 2; ++k) {
            auto made = create(path);
            answers += (made ? std::string("created") : made.error()) + ";";
        }
        if (::write(report[1], answers.data(), answers.size()) < 0) _exit(3);
        _exit(0);
    }
    ::close(report[1]);
    std::string answers;
    char buffer[256];
    // The read ends only when no write end is open, which is why the parent closes its own copy
    // before this loop.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "a seccomp filter is not allowed here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string reason = std::strerror(ENOLCK);
    EXPECT_EQ(answers, reason + ";" + reason + ";");
    // symlink_status looks at the name itself, so even a dangling link left there would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

}  // namespace
}  // namespace halvern::partial_file
