// What a replaced output keeps of the old one: its permission bits, its
// owner and group, its ACL and its other extended attributes; and where
// any of them can't be given to a new file, the output is written in place
// and keeps them all by being the same file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "cli.h"
#include "images.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kPixdump = PIXDUMP_PROGRAM;

struct stat StatOf(const fs::path& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("no " + path.string());
    return info;
}

class ReplaceKeeps : public ::testing::Test {
protected:
    RunResult Dump(RunOptions options = {}) {
        options.directory = dir.path();
        return RunProgram(kPixdump, {"title.256"}, options);
    }
    void SetUp() override {
        WriteFile(dir / "title.256", screen);
        WriteFile(dir / "title.bmp", {1, 2, 3});
    }
    fs::path output() const { return dir / "title.bmp"; }
    TempDir dir;
    Bytes screen = MakeScreenFile(40);
};

TEST_F(ReplaceKeeps, ThePermissionBitsWhateverTheUmask) {
    for (const mode_t umaskOfRun : {mode_t{022}, mode_t{0}}) {
        for (const mode_t mode : {0604, 0640, 0666, 0600, 0755}) {
            SCOPED_TRACE(std::to_string(mode) + " under umask " + std::to_string(umaskOfRun));
            WriteFile(output(), {1, 2, 3});
            chmod(output().c_str(), mode);
            const mode_t mask = umask(umaskOfRun);
            const RunResult run = Dump();
            umask(mask);
            ASSERT_EQ(run.exitStatus, 0);
            EXPECT_EQ(ReadFile(output()), ExpectedBitmap(screen));
            EXPECT_EQ(StatOf(output()).st_mode & 07777, mode);
            EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
        }
    }
    // A new output is made as any new file is: 0666 less the umask.
    for (const mode_t umaskOfRun : {mode_t{022}, mode_t{0}}) {
        fs::remove(output());
        const mode_t mask = umask(umaskOfRun);
        ASSERT_EQ(Dump().exitStatus, 0);
        umask(mask);
        EXPECT_EQ(StatOf(output()).st_mode & 07777, 0666 & ~umaskOfRun);
    }
}

// Run as root, which can give a new file any owner.
TEST_F(ReplaceKeeps, TheOwnerAndGroupOfARootRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(chown(output().c_str(), 1001, 1002), 0);
    chmod(output().c_str(), 0640);
    const ino_t before = StatOf(output()).st_ino;
    ASSERT_EQ(Dump().exitStatus, 0);
    const struct stat after = StatOf(output());
    EXPECT_EQ(ReadFile(output()), ExpectedBitmap(screen));
    EXPECT_EQ(after.st_uid, 1001u);
    EXPECT_EQ(after.st_gid, 1002u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before) << "not replaced but written in place";
}

// A member of the file's group writes a file another user owns: a new
// file would be the runner's, so the output is written in place.
TEST_F(ReplaceKeeps, TheOwnerOfAFileTheRunnerSharesByItsGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
    ASSERT_EQ(chown(output().c_str(), 1001, 65534), 0);
    chmod(output().c_str(), 0660);
    const ino_t before = StatOf(output()).st_ino;
    RunOptions options;
    options.unprivileged = true;  // nobody, of group nogroup (65534)
    const RunResult run = Dump(options);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    const struct stat after = StatOf(output());
    EXPECT_EQ(ReadFile(output()), ExpectedBitmap(screen));
    EXPECT_EQ(after.st_uid, 1001u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(after.st_ino, before);
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
}

Bytes AttributeOf(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? Bytes{} : Bytes(value, value + size);
}

// An access ACL in the kernel's form: version 2, then each entry's tag,
// permissions and id. Its mask (r--) is narrower than the group's bits a
// plain mode would give (rw-), and must stay so.
Bytes AccessAcl() {
    Bytes acl = {2, 0, 0, 0};
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        for (int i = 0; i < 2; ++i) acl.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) acl.push_back(static_cast<std::uint8_t>(perm >> (8 * i)));
        for (int i = 0; i < 4; ++i) acl.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    };
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    entry(0x01, 6, kNoId);  // the owner: rw-
    entry(0x02, 6, 1001);   // user 1001: rw-
    entry(0x04, 6, kNoId);  // the group: rw-
    entry(0x10, 4, kNoId);  // the mask: r--
    entry(0x20, 0, kNoId);  // others: ---
    return acl;
}

TEST_F(ReplaceKeeps, TheAclAndTheExtendedAttributes) {
    const Bytes acl = AccessAcl(), note = {'k', 'e', 'p', 't'};
    if (setxattr(output().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr(output().c_str(), "user.note", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs or user attributes";
    const mode_t mode = StatOf(output()).st_mode & 07777;
    const ino_t before = StatOf(output()).st_ino;
    ASSERT_EQ(Dump().exitStatus, 0);
    EXPECT_EQ(ReadFile(output()), ExpectedBitmap(screen));
    EXPECT_EQ(AttributeOf(output(), "system.posix_acl_access"), acl);
    EXPECT_EQ(AttributeOf(output(), "user.note"), note);
    EXPECT_EQ(StatOf(output()).st_mode & 07777, mode) << "the mask went into the group's bits";
    EXPECT_NE(StatOf(output()).st_ino, before);
}

// A directory's default ACL gives a new file an access ACL: a replaced
// output that had none has none afterwards, and its mode bits as they were.
TEST_F(ReplaceKeeps, NoAclWhereTheOldOutputHadNone) {
    Bytes defaultAcl = AccessAcl();
    defaultAcl[4 + 8 * 3 + 2] = 6;  // the mask rw-, so that user 1001 may write
    if (setxattr(dir.path().c_str(), "system.posix_acl_default", defaultAcl.data(), defaultAcl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs";
    chmod(output().c_str(), 0640);
    ASSERT_EQ(AttributeOf(output(), "system.posix_acl_access"), Bytes{}) << "made before the default ACL";
    ASSERT_EQ(Dump().exitStatus, 0);
    EXPECT_EQ(ReadFile(output()), ExpectedBitmap(screen));
    EXPECT_EQ(AttributeOf(output(), "system.posix_acl_access"), Bytes{});
    EXPECT_EQ(StatOf(output()).st_mode & 07777, 0640u);
}

// The file flags a user may set (chattr +d +A +S), kept by the new file,
// and none that the old output didn't have.
TEST_F(ReplaceKeeps, TheFileFlagsAUserMaySet) {
    const int old = open(output().c_str(), O_RDONLY);
    int flags = 0;
    if (ioctl(old, FS_IOC_GETFLAGS, &flags) != 0) {
        close(old);
        GTEST_SKIP() << "this file system has no file flags";
    }
    const int original = flags;
    flags |= FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
    const bool set = ioctl(old, FS_IOC_SETFLAGS, &flags) == 0;
    close(old);
    if (!set) GTEST_SKIP() << "this file system keeps no such flags";
    const ino_t before = StatOf(output()).st_ino;
    ASSERT_EQ(Dump().exitStatus, 0);
    EXPECT_EQ(ReadFile(output()), ExpectedBitmap(screen));
    EXPECT_NE(StatOf(output()).st_ino, before) << "written in place, not replaced";
    const int now = open(output().c_str(), O_RDONLY);
    int kept = 0;
    ASSERT_EQ(ioctl(now, FS_IOC_GETFLAGS, &kept), 0);
    close(now);
    EXPECT_EQ(kept, flags);
    EXPECT_NE(kept, original);
}

}  // namespace
}  // namespace pix::test
