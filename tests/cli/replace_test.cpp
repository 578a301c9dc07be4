// How an output takes the place of an old one: whole or not at all,
// through a symbolic link to its target, and written in place where a
// rename can't be right or is refused. What it keeps of the old one is in
// replace_attributes_test.cpp, the new file it is written to in
// replace_new_file_test.cpp, outputs that are streams or redirections in
// replace_streams_test.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli.h"
#include "images.h"
#include "programs.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kPixdump = PIXDUMP_PROGRAM;

RunResult Dump(const TempDir& dir, const std::string& input, RunOptions options = {}) {
    options.directory = dir.path();
    return RunProgram(kPixdump, {input}, options);
}

TEST(Replace, AFileWithOtherLinksIsWrittenInPlace) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(2);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", {1, 2, 3});
    fs::create_hard_link(dir / "title.bmp", dir / "other.bmp");
    ASSERT_EQ(Dump(dir, "title.256").exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "other.bmp"), ExpectedBitmap(screen));
    EXPECT_TRUE(fs::equivalent(dir / "title.bmp", dir / "other.bmp"));
    EXPECT_EQ(dir.Entries(), (Strings{"other.bmp", "title.256", "title.bmp"}));
}

TEST(Replace, ADirectoryThatTakesNoNewFileGetsTheOutputInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user in a directory it can't write";
    TempDir dir;
    fs::create_directory(dir / "locked");
    const Bytes screen = MakeScreenFile(3);
    WriteFile(dir / "locked/title.256", screen);
    WriteFile(dir / "locked/title.bmp", {1, 2, 3});
    fs::permissions(dir / "locked/title.bmp", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                  ~fs::perms::others_exec);
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    RunOptions options;
    options.unprivileged = true;
    const RunResult run = Dump(dir, "locked/title.256", options);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "locked/title.bmp"), ExpectedBitmap(screen));

    // Where the output is new, there is nothing to write in place.
    fs::remove(dir / "locked/title.bmp");
    EXPECT_EQ(Dump(dir, "locked/title.256", options).output, Line("Error: Could not write file"));
    EXPECT_EQ(dir.Entries(), (Strings{"locked", "locked/title.256"}));
}

TEST(Replace, AnImmutableOutputIsRefusedWithNothingWritten) {
    TempDir dir;
    WriteFile(dir / "title.256", MakeScreenFile(4));
    WriteFile(dir / "title.bmp", {1, 2, 3});
    const std::string path = (dir / "title.bmp").string();
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i needs root on a file system that has the attribute";
    const RunResult run = Dump(dir, "title.256");
    std::system(("chattr -i '" + path + "'").c_str());
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(ReadFile(dir / "title.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
}

TEST(Replace, AFullFileSystemLeavesTheOldOutputWhole) {
    TempDir dir;
    Tmpfs small(dir / "small", "size=192k");
    if (!small.mounted()) GTEST_SKIP() << "needs root, to mount a small file system";
    const Bytes screen = MakeScreenFile(5);
    const Bytes oldOutput = ExpectedBitmap(MakeScreenFile(6));
    WriteFile(dir / "small/title.256", screen);
    WriteFile(dir / "small/title.bmp", oldOutput);
    WriteFile(dir / "small/filler", Bytes(40000, 9));  // leaves less room than a bitmap takes
    const RunResult run = Dump(dir, "small/title.256");
    EXPECT_EQ(run.output, Line("Runtime error 028 at 0002:0009."));
    EXPECT_EQ(run.exitStatus, 28);
    EXPECT_EQ(ReadFile(dir / "small/title.bmp"), oldOutput);
    EXPECT_EQ(dir.Entries(), (Strings{"small", "small/filler", "small/title.256", "small/title.bmp"}));
}

TEST(Replace, EqualInodeNumbersOnTwoFileSystemsAreNotTheSameFile) {
    TempDir dir;
    Tmpfs first(dir / "first", "size=1m,inode64");
    Tmpfs second(dir / "second", "size=1m,inode64");
    if (!first.mounted() || !second.mounted()) GTEST_SKIP() << "needs root, to mount two file systems";
    // The first file made on each gets the same inode number; the input is
    // a link, beside the output, to the file on the other file system.
    const Bytes screen = MakeScreenFile(7);
    WriteFile(dir / "first/real.256", screen);
    WriteFile(dir / "second/title.bmp", {1, 2, 3});
    fs::create_symlink(dir / "first/real.256", dir / "second/title.256");
    ASSERT_EQ(fs::status(dir / "first/real.256").type(), fs::file_type::regular);
    struct stat input, output;
    stat((dir / "first/real.256").c_str(), &input);
    stat((dir / "second/title.bmp").c_str(), &output);
    ASSERT_EQ(input.st_ino, output.st_ino) << "the case needs equal inode numbers";

    const RunResult run = Dump(dir, "second/title.256");
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "second/title.bmp"), ExpectedBitmap(screen));
}

ino_t InodeOf(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The target is replaced in its own directory, as a whole new file, and
// the link stays the link it was.
TEST(Replace, ALinkToAFileHasItsTargetReplaced) {
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    const Bytes screen = MakeScreenFile(20);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "elsewhere/real.bmp", {1, 2, 3});
    fs::create_symlink("elsewhere/real.bmp", dir / "title.bmp");
    const ino_t before = InodeOf(dir / "elsewhere/real.bmp");
    EXPECT_EQ(Dump(dir, "title.256").output, Line("title.256 -> title.bmp"));
    EXPECT_TRUE(fs::is_symlink(dir / "title.bmp"));
    EXPECT_EQ(fs::read_symlink(dir / "title.bmp"), "elsewhere/real.bmp");
    EXPECT_EQ(ReadFile(dir / "elsewhere/real.bmp"), ExpectedBitmap(screen));
    EXPECT_NE(InodeOf(dir / "elsewhere/real.bmp"), before) << "written in place, not replaced";
    EXPECT_EQ(dir.Entries(), (Strings{"elsewhere", "elsewhere/real.bmp", "title.256", "title.bmp"}));
}

TEST(Replace, ALongerOldOutputWithOtherLinksIsCutToTheNewLength) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(21);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", Bytes(100000, 0xCC));
    fs::create_hard_link(dir / "title.bmp", dir / "other.bmp");
    ASSERT_EQ(Dump(dir, "title.256").exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "other.bmp"), ExpectedBitmap(screen));
}

TEST(Replace, ACharacterDeviceStaysADevice) {
    TempDir dir;
    WriteFile(dir / "title.256", MakeScreenFile(22));
    if (mknod((dir / "title.bmp").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "needs root, to make a device";
    EXPECT_EQ(Dump(dir, "title.256").output, Line("title.256 -> title.bmp"));
    EXPECT_TRUE(fs::is_character_file(dir / "title.bmp"));
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
}

// Where the system refuses the rename although the output is writable,
// it is written in place: another user's file in a sticky directory, a
// file bound onto the path, a directory that only grows.
TEST(Replace, ARefusedRenameWritesTheOutputInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for other users, mounts and attributes";
    const Bytes screen = MakeScreenFile(23);
    {
        SCOPED_TRACE("a sticky directory");
        TempDir dir;
        fs::create_directory(dir / "shared");
        chmod((dir / "shared").c_str(), 01777);
        WriteFile(dir / "shared/title.256", screen);
        WriteFile(dir / "shared/title.bmp", {1, 2, 3});
        chmod((dir / "shared/title.bmp").c_str(), 0666);
        ASSERT_EQ(chown((dir / "shared/title.bmp").c_str(), 1001, 1001), 0);
        RunOptions options;
        options.unprivileged = true;
        EXPECT_EQ(Dump(dir, "shared/title.256", options).output, Line("title.256 -> title.bmp"));
        EXPECT_EQ(ReadFile(dir / "shared/title.bmp"), ExpectedBitmap(screen));
        EXPECT_EQ(dir.Entries(), (Strings{"shared", "shared/title.256", "shared/title.bmp"}));
    }
    {
        SCOPED_TRACE("a file bound onto the path");
        TempDir dir;
        WriteFile(dir / "title.256", screen);
        WriteFile(dir / "title.bmp", {1, 2, 3});
        WriteFile(dir / "bound.bmp", {4, 5, 6});
        if (std::system(("mount --bind '" + (dir / "bound.bmp").string() + "' '" + (dir / "title.bmp").string() +
                         "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no bind mounts here";
        const RunResult run = Dump(dir, "title.256");
        const Bytes throughTheMount = ReadFile(dir / "title.bmp");
        std::system(("umount '" + (dir / "title.bmp").string() + "'").c_str());
        EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
        EXPECT_EQ(throughTheMount, ExpectedBitmap(screen));
        EXPECT_EQ(ReadFile(dir / "bound.bmp"), ExpectedBitmap(screen));
        EXPECT_EQ(dir.Entries(), (Strings{"bound.bmp", "title.256", "title.bmp"}));
    }
    {
        SCOPED_TRACE("an append-only directory");
        TempDir dir;
        fs::create_directory(dir / "growing");
        WriteFile(dir / "growing/title.256", screen);
        WriteFile(dir / "growing/other.256", screen);
        WriteFile(dir / "growing/title.bmp", {1, 2, 3});
        const std::string growing = (dir / "growing").string();
        if (std::system(("chattr +a '" + growing + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "this file system has no append-only attribute";
        const RunResult replacing = Dump(dir, "growing/title.256");
        const RunResult making = Dump(dir, "growing/other.256");
        const Strings entries = dir.Entries();
        std::system(("chattr -a '" + growing + "'").c_str());
        EXPECT_EQ(replacing.output, Line("title.256 -> title.bmp"));
        EXPECT_EQ(making.output, Line("other.256 -> other.bmp"));
        EXPECT_EQ(ReadFile(dir / "growing/title.bmp"), ExpectedBitmap(screen));
        EXPECT_EQ(ReadFile(dir / "growing/other.bmp"), ExpectedBitmap(screen));
        EXPECT_EQ(entries, (Strings{"growing", "growing/other.256", "growing/other.bmp", "growing/title.256",
                                    "growing/title.bmp"}))
            << "a new file was left where it can't be removed";
    }
}

TEST(Replace, AnAppendOnlyOutputIsRefusedWithNothingWritten) {
    TempDir dir;
    WriteFile(dir / "title.256", MakeScreenFile(24));
    WriteFile(dir / "title.bmp", {1, 2, 3});
    const std::string path = (dir / "title.bmp").string();
    if (std::system(("chattr +a '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +a needs root on a file system that has the attribute";
    const RunResult run = Dump(dir, "title.256");
    std::system(("chattr -a '" + path + "'").c_str());
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(ReadFile(dir / "title.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
}

// A link at `link` to `target` planted by another user (1001), in a
// process of its own; false where it couldn't be.
bool PlantLinkAsAnotherUser(const fs::path& target, const fs::path& link) {
    fs::remove(link);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(1001) != 0 || setuid(1001) != 0) _exit(2);
        _exit(symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a sticky directory that anyone may write, a link that another user
// made is never followed, whatever the system's own rule says: the
// runner's own file it points at stays as it was, and nothing is written.
// A link of the runner's own, or of the directory's owner, is followed.
TEST(Replace, ALinkAnotherUserMadeInASharedDirectoryIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    fs::create_directory(dir / "shared");
    const Bytes screen = MakeScreenFile(30);
    WriteFile(dir / "shared/title.256", screen);
    WriteFile(dir / "secret", {5, 5, 5});
    chmod((dir / "secret").c_str(), 0600);
    const auto plantLink = [&] { return PlantLinkAsAnotherUser(dir / "secret", dir / "shared/title.bmp"); };
    for (const mode_t mode : {mode_t{01777}, mode_t{0777}}) {
        SCOPED_TRACE(mode == 01777 ? "sticky" : "not sticky");
        chmod((dir / "shared").c_str(), mode);
        ASSERT_TRUE(plantLink());
        struct stat link;
        ASSERT_EQ(lstat((dir / "shared/title.bmp").c_str(), &link), 0);
        ASSERT_EQ(link.st_uid, 1001u);
        const RunResult run = Dump(dir, "shared/title.256");
        if (mode == 01777) {
            EXPECT_EQ(run.output, Line("Error: Could not write file"));
            EXPECT_EQ(ReadFile(dir / "secret"), (Bytes{5, 5, 5}));
        } else {
            EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
            EXPECT_EQ(ReadFile(dir / "secret"), ExpectedBitmap(screen));
        }
        EXPECT_EQ(dir.Entries(), (Strings{"secret", "shared", "shared/title.256", "shared/title.bmp"}));
        WriteFile(dir / "secret", {5, 5, 5});
    }
    // The runner's own link, and the directory owner's, in the sticky one.
    chmod((dir / "shared").c_str(), 01777);
    for (const uid_t owner : {uid_t{0}, uid_t{1002}}) {
        SCOPED_TRACE(owner);
        ASSERT_EQ(chown((dir / "shared").c_str(), owner == 0 ? 1003 : owner, 0), 0);
        ASSERT_EQ(lchown((dir / "shared/title.bmp").c_str(), owner, 0), 0);
        EXPECT_EQ(Dump(dir, "shared/title.256").output, Line("title.256 -> title.bmp"));
        EXPECT_EQ(ReadFile(dir / "secret"), ExpectedBitmap(screen));
        EXPECT_TRUE(fs::is_symlink(dir / "shared/title.bmp"));
        WriteFile(dir / "secret", {5, 5, 5});
    }
}

// The same rule for a link on the way to the output's directory: another
// user's link in a sticky directory that anyone may write, to a directory
// of the runner's, is not followed, and the runner's old output there stays
// as it was; in a directory that isn't sticky, or at the end of a link of
// the runner's own there, the output is written.
TEST(Replace, ALinkAnotherUserMadeInASharedDirectoryIsNotFollowedToTheOutputsDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    fs::create_directories(dir / "shared");
    fs::create_directories(dir / "own/deeper");
    chmod((dir / "own").c_str(), 0700);
    const Bytes screen = MakeScreenFile(31);
    WriteFile(dir / "own/deeper/title.256", screen);
    for (const mode_t mode : {mode_t{01777}, mode_t{0777}}) {
        SCOPED_TRACE(mode == 01777 ? "sticky" : "not sticky");
        chmod((dir / "shared").c_str(), mode);
        ASSERT_TRUE(PlantLinkAsAnotherUser(dir / "own", dir / "shared/own"));
        WriteFile(dir / "own/deeper/title.bmp", {5, 5, 5});
        const RunResult run = Dump(dir, "shared/own/deeper/title.256");
        EXPECT_EQ(run.output, Line(mode == 01777 ? "Error: Could not write file" : "title.256 -> title.bmp"));
        EXPECT_EQ(ReadFile(dir / "own/deeper/title.bmp"), mode == 01777 ? Bytes({5, 5, 5}) : ExpectedBitmap(screen));
    }
    ASSERT_EQ(lchown((dir / "shared/own").c_str(), 0, 0), 0);
    chmod((dir / "shared").c_str(), 01777);
    EXPECT_EQ(Dump(dir, "shared/own/deeper/title.256").output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(dir.Entries(), (Strings{"own", "own/deeper", "own/deeper/title.256", "own/deeper/title.bmp", "shared",
                                      "shared/own"}));
}

// An exFAT file system through FUSE, on a loop device over an image in
// `at`, for the length of a test; mounted() is false where that can't be
// had (not root, no loop device, no exfat-fuse).
class ExfatThroughFuse {
public:
    explicit ExfatThroughFuse(const fs::path& at) : image_(at / "exfat.img"), mount_(at / "m") {
        fs::create_directory(mount_);
        if (geteuid() != 0 || std::system(("truncate -s 8M '" + image_.string() + "' && mkfs.exfat '" +
                                           image_.string() + "' >/dev/null 2>&1").c_str()) != 0)
            return;
        FILE* loop = popen(("losetup -f --show '" + image_.string() + "' 2>/dev/null").c_str(), "r");
        char device[64] = {};
        if (loop == nullptr) return;
        if (fgets(device, sizeof device, loop) == nullptr) device[0] = '\0';
        pclose(loop);
        device_ = std::string(device).substr(0, std::string(device).find('\n'));
        if (device_.empty()) return;
        mounted_ = std::system(("mount.exfat-fuse " + device_ + " '" + mount_.string() + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~ExfatThroughFuse() {
        if (mounted_) std::system(("umount '" + mount_.string() + "'").c_str());
        if (!device_.empty()) std::system(("losetup -d " + device_).c_str());
    }
    ExfatThroughFuse(const ExfatThroughFuse&) = delete;
    ExfatThroughFuse& operator=(const ExfatThroughFuse&) = delete;
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return mount_; }

private:
    fs::path image_, mount_;
    std::string device_;
    bool mounted_ = false;
};

// On exFAT, which folds case, `TITLE.BMP`'s output `TITLE.bmp` is the
// input itself, though through FUSE the two spellings give different
// inode numbers: refused, the input kept. Another file's output is written
// there as anywhere, and on a file system that tells case, a file that
// differs from the input only in case is an output like any other.
TEST(Replace, TheInputByAnotherSpellingOnAFileSystemThatFoldsCaseIsRefused) {
    SKIP_UNDER_WINE();
    TempDir dir;
    const Bytes screen = MakeScreenFile(34);
    {
        ExfatThroughFuse exfat(dir.path());
        if (!exfat.mounted()) GTEST_SKIP() << "needs root, a loop device and exfat-fuse";
        WriteFile(exfat.path() / "TITLE.BMP", screen);
        struct stat input, output;
        ASSERT_EQ(stat((exfat.path() / "TITLE.BMP").c_str(), &input), 0);
        ASSERT_EQ(stat((exfat.path() / "TITLE.bmp").c_str(), &output), 0) << "the file system tells case";
        EXPECT_NE(input.st_ino, output.st_ino) << "the case needs different inode numbers";
        EXPECT_EQ(Dump(dir, "m/TITLE.BMP").output, Line("Error: Could not write file"));
        EXPECT_EQ(ReadFile(exfat.path() / "TITLE.BMP"), screen);
        // Typed in a case the directory doesn't hold, whether it holds the
        // output's spelling or neither: the input still.
        for (const auto& [held, typed] : {std::pair{"TITLE.BMP", "Title.BMP"}, std::pair{"CARD.bmp", "CARD.BMP"}}) {
            SCOPED_TRACE(typed);
            WriteFile(exfat.path() / held, screen);
            EXPECT_EQ(Dump(dir, std::string("m/") + typed).output, Line("Error: Could not write file"));
            EXPECT_EQ(ReadFile(exfat.path() / held), screen);
        }
        WriteFile(exfat.path() / "OTHER.256", screen);
        EXPECT_EQ(Dump(dir, "m/OTHER.256").output, Line("OTHER.256 -> OTHER.bmp"));
        EXPECT_EQ(ReadFile(exfat.path() / "OTHER.bmp"), ExpectedBitmap(screen));
        Strings names;
        for (const auto& entry : fs::directory_iterator(exfat.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Strings{"CARD.bmp", "OTHER.256", "OTHER.bmp", "TITLE.BMP"}));
    }
    fs::remove_all(dir / "m");
    fs::remove(dir / "exfat.img");
    fs::create_directory(dir / "cased");
    WriteFile(dir / "cased/TITLE.BMP", screen);
    WriteFile(dir / "cased/TITLE.bmp", {1, 2, 3});
    EXPECT_EQ(Dump(dir, "cased/TITLE.BMP").output, Line("TITLE.BMP -> TITLE.bmp"));
    EXPECT_EQ(ReadFile(dir / "cased/TITLE.bmp"), ExpectedBitmap(screen));
    EXPECT_EQ(ReadFile(dir / "cased/TITLE.BMP"), screen);
}

}  // namespace
}  // namespace pix::test
