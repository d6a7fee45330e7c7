// The file layer on its own: the error table, and what a save does to the
// name it replaces.
#include "files.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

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
        TOutputFile file(path);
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
    EXPECT_EQ(CodeOf([&] { TInputFile file(Path("folder")); }), 5);
    EXPECT_EQ(CodeOf([&] { Replace(Path("folder"), "x"); }), 5);
    EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
}

TEST_F(Files, ReadGivesExactlyTheBytesAsked) {
    Put(Path("in"), "0123456789");
    TInputFile file(Path("in"));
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

TEST_F(Files, AnUnfinishedSaveLeavesTheOldFileAndNoTemporaryOne) {
    Put(Path("kept.rle"), "old");
    {
        TOutputFile file(Path("kept.rle"));
        file.Write("new", 3);
        EXPECT_EQ(QDir(dir.path()).entryList({".tesmora-*"}, QDir::Files | QDir::Hidden).size(), 1);
    }  // never closed, as when a step before Close fails
    EXPECT_EQ(Contents(Path("kept.rle")), "old");
    EXPECT_EQ(QDir(dir.path()).entryList({".tesmora-*"}, QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
