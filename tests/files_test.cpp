// The file layer on its own: the error table, and what a save does to the
// name it replaces.
#include "files.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(EInOutError, MapsTheSystemsErrorsOntoTheTable) {
    const struct {
        int err, code;
        const char* message;
    } cases[] = {
        {ENOENT, 2, "File not found"},
        {ENOTDIR, 3, "Invalid filename"},
        {ENAMETOOLONG, 3, "Invalid filename"},
        {ELOOP, 3, "Invalid filename"},
        {EINVAL, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},
        {EFBIG, 101, "Disk full"},
        {EIO, EIO, "I/O error 5"},  // the number of "File access denied", not its meaning
        {EBUSY, EBUSY, "I/O error 16"},
        {ENETDOWN, ENETDOWN, "I/O error 100"},
    };
    for (const auto& c : cases) {
        const EInOutError e = EInOutError::FromErrno(c.err);
        EXPECT_EQ(e.ErrorCode, c.code) << c.message;
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_STREQ(EInOutError::FromCode(100).what(), "Read beyond end of file");
    EXPECT_STREQ(EInOutError::FromCode(106).what(), "Invalid numeric input");
}

class Files : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    static void Replace(const QString& path, const QByteArray& bytes) {
        TOutputFile file(QFile::encodeName(path));
        file.Write(bytes.data(), bytes.size());
        file.Close();
    }
    static int CodeOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const EInOutError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
    QTemporaryDir dir;
};

TEST_F(Files, AFolderIsNeitherReadNorReplaced) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_EQ(CodeOf([&] { TInputFile file(QFile::encodeName(Path("folder"))); }), 5);
    EXPECT_EQ(CodeOf([&] { Replace(Path("folder"), "x"); }), 5);
    EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
}

TEST_F(Files, ReadGivesExactlyTheBytesAsked) {
    Put(Path("in"), "0123456789");
    TInputFile file(QFile::encodeName(Path("in")));
    EXPECT_EQ(file.Size(), 10);
    char bytes[10];
    file.Read(bytes, 10);
    EXPECT_EQ(QByteArray(bytes, 10), "0123456789");
    EXPECT_EQ(CodeOf([&] { file.Read(bytes, 1); }), 100);
    file.Close();
}

TEST_F(Files, ASaveFollowsSymbolicLinksToTheFileTheyName) {
    Put(Path("target.rle"), "old");
    ASSERT_TRUE(QFile::link("target.rle", Path("link.rle")));    // relative
    ASSERT_TRUE(QFile::link(Path("link.rle"), Path("chain.rle")));  // to a link
    ASSERT_TRUE(QFile::link("new.rle", Path("dangling.rle")));
    Replace(Path("chain.rle"), "new content");
    EXPECT_EQ(Contents(Path("target.rle")), "new content");
    EXPECT_TRUE(QFileInfo(Path("link.rle")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("chain.rle")).isSymLink());
    Replace(Path("dangling.rle"), "made");
    EXPECT_EQ(Contents(Path("new.rle")), "made");
    EXPECT_TRUE(QFileInfo(Path("dangling.rle")).isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList({".tesmora-*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Files, ASaveKeepsTheModeOfTheFileItReplaces) {
    const mode_t mask = ::umask(022);
    Put(Path("private.rle"), "old");
    ASSERT_EQ(::chmod(Path("private.rle").toLocal8Bit(), 0640), 0);
    Replace(Path("private.rle"), "new");
    Replace(Path("fresh.rle"), "new");
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(Path("private.rle").toLocal8Bit(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(Path("fresh.rle").toLocal8Bit(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Files, AnUnfinishedSaveLeavesEveryNameAsItWas) {
    Put(Path("kept.rle"), "old");
    for (const char* name : {"kept.rle", "new.rle"}) {
        TOutputFile file(QFile::encodeName(Path(name)));
        file.Write("new", 3);
    }  // never closed, as when a step before Close fails
    EXPECT_EQ(Contents(Path("kept.rle")), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"kept.rle"});
}

// What a save does to each kind of file it may meet, as the user who saves
// sees it. Each row is set up by a user who may make files of any owner
// (root, or the root of a user namespace with subordinate ids: CTest runs
// this suite through tests/run_as.sh), on a tmpfs of its own, and saved by
// a child process that holds only the saver's ids.
constexpr uid_t Saver = 65534, Other = 4242;

class SaveRules : public testing::Test {
protected:

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs to make files of other users: run through tests/run_as.sh owner-of-any-file";
        // A mount namespace of its own, so that the file systems go with the process.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << "cannot keep its mounts to itself (" << std::strerror(errno)
            << "): / must be a mount point, as it is on a machine or in a container, not in a chroot";
        for (auto [dir, options] : {std::pair{&root, "mode=0755"}, std::pair{&full, "mode=0755,size=64k"}}) {
            *dir = Mounted(options);
            ASSERT_FALSE(dir->isEmpty());
        }
        // The saver's own folder.
        home = root + "/home";
        ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
        ASSERT_EQ(::chown(home.constData(), Saver, Saver), 0);
    }

    static QByteArray Mounted(const char* options) {
        char name[] = "/tmp/tesmora-fs-XXXXXX";
        if (!::mkdtemp(name) || ::mount("tesmora", name, "tmpfs", 0, options) != 0)
            return {};
        return name;
    }

    // A file with the given owner and mode.
    static void Make(const QByteArray& path, const QByteArray& bytes, uid_t owner, gid_t group, mode_t mode) {
        Put(QString::fromLocal8Bit(path), bytes);
        ASSERT_EQ(::chown(path.constData(), owner, group), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
    }

    struct As {
        uid_t uid = Saver;
        std::vector<gid_t> groups{};  // besides the user's own group, uid
        mode_t umask = 022;
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };

    // Saves bytes to path in a child that holds only the ids of as. The
    // error box's text, or "" for a save that succeeded.
    static std::string SaveAs(const As& as, const QByteArray& path, const QByteArray& bytes) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return "no pipe";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            std::string result;
            if (::setgroups(as.groups.size(), as.groups.data()) != 0 || ::setresgid(as.uid, as.uid, as.uid) != 0 ||
                ::setresuid(as.uid, as.uid, as.uid) != 0) {
                result = "could not become the saver";
            } else {
                ::umask(as.umask);
                std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
                const rlimit limit{as.fileSizeLimit, as.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                try {
                    TOutputFile file(path);
                    file.Write(bytes.data(), bytes.size());
                    file.Close();
                } catch (const EInOutError& e) {
                    result = ErrorBoxText(QString::fromUtf8(e.what())).toStdString();
                }
            }
            [[maybe_unused]] const ssize_t sent = ::write(pipe[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(pipe[1]);
        std::string result;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            result.append(buffer, n);
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return result;
    }

    QByteArray root, full, home;
};

// All that a save must keep of a file, or change, read from outside.
struct Seen {
    QByteArray content;
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    QByteArray acl, attribute;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* out) {
    *out << "{\"" << s.content.toStdString() << "\", inode " << s.inode << ", links " << s.links << ", owner "
         << s.owner << ":" << s.group << ", mode 0" << std::oct << s.mode << std::dec << ", acl "
         << s.acl.toHex().toStdString() << ", user.note \"" << s.attribute.toStdString() << "\"}";
}

QByteArray Attribute(const QByteArray& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.constData(), name, value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, n);
}

Seen Look(const QByteArray& path) {
    struct stat st {};
    ::stat(path.constData(), &st);
    return {Contents(QString::fromLocal8Bit(path)), st.st_ino, st.st_nlink, st.st_uid, st.st_gid,
            st.st_mode & 07777, Attribute(path, "system.posix_acl_access"), Attribute(path, "user.note")};
}

// An access ACL for the mode 0640 plus read for user Other.
QByteArray AclWithAnotherReader() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, Other}, {0x04, 4, ~0u}, {0x10, 4, ~0u},
                             {0x20, 0, ~0u}};
    const std::uint32_t version = 2;
    return QByteArray(reinterpret_cast<const char*>(&version), 4) +
           QByteArray(reinterpret_cast<const char*>(entries), sizeof entries);
}

TEST_F(SaveRules, EachKindOfFileIsRefusedOrSavedWithNothingLost) {
    const QByteArray old = "old content", stream = "\xC5" "a\xC2" "b";
    enum Outcome { Refused, InPlace, Replaced };
    struct Row {
        const char* what;
        std::function<QByteArray()> make;  // makes the file, returns its path; empty when it cannot
        As as;
        Outcome outcome;
        const char* message = "";
    };
    const QByteArray in = home + "/";
    const Row rows[] = {
        {"own file, 0444",
         [&] { Make(in + "a", old, Saver, Saver, 0444); return in + "a"; }, {}, Refused, "File access denied."},
        {"file of root, 0644, in the saver's folder",
         [&] { Make(in + "b", old, 0, 0, 0644); return in + "b"; }, {}, Refused, "File access denied."},
        {"own file, 0644, in a folder of mode 0555",
         [&] {
             const QByteArray locked = in + "locked";
             ::mkdir(locked.constData(), 0755);
             Make(locked + "/c", old, Saver, Saver, 0644);
             ::chown(locked.constData(), Saver, Saver);
             ::chmod(locked.constData(), 0555);
             return locked + "/c";
         },
         {}, InPlace},
        {"own file with a second hard link",
         [&] { Make(in + "d", old, Saver, Saver, 0644); ::link((in + "d").constData(), (in + "d2").constData()); return in + "d"; },
         {}, InPlace},
        {"file of another user, 0664, the saver in its group",
         [&] { Make(in + "e", old, Other, Other, 0664); return in + "e"; }, {.groups = {Other}}, InPlace},
        {"own file with an ACL and a user attribute",
         [&] {
             Make(in + "f", old, Saver, Saver, 0640);
             const QByteArray acl = AclWithAnotherReader();
             if (::setxattr((in + "f").constData(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
                 ::setxattr((in + "f").constData(), "user.note", "kept", 4, 0) != 0)
                 ADD_FAILURE() << "this tmpfs takes no ACL or user attribute: " << std::strerror(errno);
             return in + "f";
         },
         {}, Replaced},
        {"own file, a write that fails",
         [&] { Make(in + "g", old, Saver, Saver, 0640); return in + "g"; }, {.fileSizeLimit = 2}, Refused, "Disk full."},
        {"own file, ordinary case",
         [&] { Make(in + "h", old, Saver, Saver, 0640); return in + "h"; }, {}, Replaced},
        {"root saves a file of the saver, 0640",
         [&] { Make(in + "i", old, Saver, Saver, 0640); return in + "i"; }, {.uid = 0}, Replaced},
        {"immutable file",
         [&] {
             Make(in + "j", old, Saver, Saver, 0644);
             const int fd = ::open((in + "j").constData(), O_RDONLY);
             int flags = 0;
             const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
             ::close(fd);
             if (!set) {
                 // Only the first user namespace holds CAP_LINUX_IMMUTABLE.
                 std::printf("NOT RUN: immutable file: chattr +i needs real root here (%s)\n", std::strerror(errno));
                 return QByteArray();
             }
             return in + "j";
         },
         {.uid = 0}, Refused, "File access denied."},
        {"full disk, in place",
         [&] {
             const QByteArray path = full + "/k";
             Make(path, old, Saver, Saver, 0644);
             ::link(path.constData(), (full + "/k2").constData());
             QFile filler(QString::fromLocal8Bit(full + "/filler"));
             if (filler.open(QIODevice::WriteOnly))
                 while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
                 }
             return path;
         },
         {}, Refused, "Disk full."},
    };
    const QByteArray big(20000, 'z');  // more than the full disk has left
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray path = row.make();
        if (path.isEmpty())
            continue;
        const Seen before = Look(path);
        const QByteArray folder = path.left(path.lastIndexOf('/'));
        const QByteArray bytes = path.startsWith(full) ? big : stream;
        EXPECT_EQ(SaveAs(row.as, path, bytes), row.message);
        const Seen after = Look(path);
        if (row.outcome == Refused) {
            EXPECT_EQ(after, before);
        } else {
            Seen expected = before;
            expected.content = bytes;
            if (row.outcome == Replaced)
                expected.inode = after.inode;
            EXPECT_EQ(after, expected);
            if (row.outcome == Replaced) {
                EXPECT_NE(after.inode, before.inode) << "replaced atomically, through a new file";
            }
        }
        if (path.endsWith("/d")) {
            EXPECT_EQ(Contents(QString::fromLocal8Bit(in + "d2")), stream) << "both names show the new stream";
        }
        EXPECT_EQ(QDir(QString::fromLocal8Bit(folder)).entryList({".tesmora-*"}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

TEST_F(SaveRules, ANewFileTakesTheModeTheUmaskLeaves) {
    for (const mode_t mask : {022u, 077u, 0u}) {
        SCOPED_TRACE(mask);
        const QByteArray path = home + "/new-" + QByteArray::number(mask, 8);
        EXPECT_EQ(SaveAs({.umask = mask}, path, "x"), "");
        EXPECT_EQ(Look(path).mode, 0666 & ~mask);
        EXPECT_EQ(Look(path).owner, Saver);
    }
    const QByteArray locked = home + "/locked";
    ASSERT_EQ(::mkdir(locked.constData(), 0555), 0);
    ASSERT_EQ(::chown(locked.constData(), Saver, Saver), 0);
    EXPECT_EQ(SaveAs({}, locked + "/new", "x"), "File access denied.");
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(locked + "/new")));
}

}  // namespace
