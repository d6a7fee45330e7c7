// The file layer on its own: the error table, and what a save does to the
// name it replaces.
#include "failing_calls.h"
#include "files.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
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
#include <tuple>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The items of a comma-separated list.
Names Split(std::string_view list) {
    Names items;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        items.emplace_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

bool SymLink(const std::string& target, const std::string& name) {
    return ::symlink(target.c_str(), name.c_str()) == 0;
}

// The temporary names a save left in folder.
Names Temporaries(const std::string& folder) {
    Names names = Listing(folder);
    std::erase_if(names, [](const std::string& name) { return !name.starts_with(".tesmora-"); });
    return names;
}

// Errors of one meaning share a code, while one outside the table keeps its errno as the code:
// EBUSY gives 16 and "I/O error 16". EIO and EACCES both end up as 5, so the code alone can't tell
// them apart and the message is compared too.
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
        {ETXTBSY, ETXTBSY, "File is in use"},  // a program being run
        {EAGAIN, EAGAIN, "File is in use"},    // a file under another program's lease
        {ENETDOWN, ENETDOWN, "I/O error 100"},
    };
    for (const auto& c : cases) {
        const EInOutError e = EInOutError::FromErrno(c.err);
        EXPECT_EQ(e.ErrorCode, c.code) << c.message;
        EXPECT_STREQ(e.what(), c.message);
    }
    // These two are reached by their code in the table, with no errno behind them.
    EXPECT_STREQ(EInOutError::FromCode(100).what(), "Read beyond end of file");
    EXPECT_STREQ(EInOutError::FromCode(106).what(), "Invalid numeric input");
}

TEST(EInOutError, TellsTheShellInTheSystemsWords) {
    // window is what the exception's what() gives, shell what Sentence() gives. The second
    // argument of FromErrno picks the code for the window's words only: ENOENT with 3 reads
    // "Invalid filename" there, while the shell still gets the words of ENOENT. An error made from
    // a bare code has no system words, so both texts are the same.
    const struct {
        EInOutError error;
        const char *window, *shell;
    } cases[] = {
        {EInOutError::FromErrno(ENOENT), "File not found", "No such file or directory"},
        {EInOutError::FromErrno(ENAMETOOLONG), "Invalid filename", "File name too long"},
        {EInOutError::FromErrno(ENOSPC), "Disk full", "No space left on device"},
        {EInOutError::FromErrno(EACCES), "File access denied", "Permission denied"},
        {EInOutError::FromErrno(EIO), "I/O error 5", "Input/output error"},
        {EInOutError::FromErrno(ENOENT, 3), "Invalid filename", "No such file or directory"},  // a missing folder
        {EInOutError::NotAFile(S_IFDIR), "File access denied", "is a directory"},
        {EInOutError::NotAFile(S_IFIFO), "File access denied", "is a FIFO"},
        {EInOutError::NotAFile(S_IFBLK), "File access denied", "is a block device"},
        {EInOutError::FromErrno(EEXIST), "File already exists", "File already exists"},
        {EInOutError::FromCode(100), "Read beyond end of file", "Read beyond end of file"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.error.what(), c.window);
        EXPECT_STREQ(c.error.Sentence(), c.shell);
    }
}

class Files : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()) << "no temporary folder"; }
    std::string Path(const std::string& name) const { return dir.Path(name); }
    static void Replace(const std::string& path, std::string_view bytes) {
        SaveFile(path.c_str(), bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    static int CodeOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const EInOutError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
    TTemporaryFolder dir;
};

TEST_F(Files, AFolderIsNeitherReadNorReplaced) {
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
    EXPECT_EQ(CodeOf([&] { TInputFile file(Path("folder").c_str()); }), 5);
    EXPECT_EQ(CodeOf([&] { Replace(Path("folder"), "x"); }), 5);
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder")));
}

TEST_F(Files, AReadGoesToTheEndWhateverSizeTheSystemReports) {
    Put(Path("in"), "0123456789");
    char bytes[4096];
    TInputFile file((Path("in")).c_str());
    EXPECT_EQ(file.Size(), 10);
    EXPECT_EQ(file.ReadToEnd(bytes, 4), 4);  // as much as there is room for
    EXPECT_EQ(file.ReadToEnd(bytes + 4, 100), 6);
    EXPECT_EQ(std::string(bytes, 10), "0123456789");
    file.Close();
    // /proc reports 0 bytes, /sys a page.
    for (const char* path : {"/proc/version", "/sys/devices/system/cpu/online"}) {
        SCOPED_TRACE(path);
        const std::string whole = Contents(path);
        ASSERT_FALSE(whole.empty());
        TInputFile special(path);
        EXPECT_NE(special.Size(), whole.size());
        EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(special.ReadToEnd(bytes, sizeof bytes))), whole);
        special.Close();
    }
}

TEST_F(Files, ASaveFollowsSymbolicLinksToTheFileTheyName) {
    Put(Path("target.rle"), "old");
    ASSERT_TRUE(SymLink("target.rle", Path("link.rle")));    // relative
    ASSERT_TRUE(SymLink(Path("link.rle"), Path("chain.rle")));  // to a link
    ASSERT_TRUE(SymLink("new.rle", Path("dangling.rle")));
    Replace(Path("chain.rle"), "new content");
    EXPECT_EQ(Contents(Path("target.rle")), "new content");
    EXPECT_TRUE(IsLink(Path("link.rle")));
    EXPECT_TRUE(IsLink(Path("chain.rle")));
    Replace(Path("dangling.rle"), "made");
    EXPECT_EQ(Contents(Path("new.rle")), "made");
    EXPECT_TRUE(IsLink(Path("dangling.rle")));
    EXPECT_EQ(Temporaries(dir.Path()), Names{});
}

TEST_F(Files, ASaveKeepsTheModeOfTheFileItReplaces) {
    const mode_t mask = ::umask(022);
    Put(Path("private.rle"), "old");
    ASSERT_EQ(::chmod(Path("private.rle").c_str(), 0640), 0);
    Replace(Path("private.rle"), "new");
    Replace(Path("fresh.rle"), "new");
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(Path("private.rle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(Path("fresh.rle").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Files, ABatchNeverNamedLeavesEveryNameAsItWas) {
    Put(Path("kept.rle"), "old");
    {
        TSaveBatch batch;
        for (const char* name : {"kept.rle", "new.rle"})
            batch.Write((Path(name)).c_str(), "new", 3, {});
    }  // never named, as when the program ends first
    EXPECT_EQ(Contents(Path("kept.rle")), "old");
    EXPECT_EQ(Listing(dir.Path()), Names{"kept.rle"});
}

TEST_F(Files, AProgramBeingRunIsNotWrittenOver) {
    // Beside the test program, where programs may run (/tmp may forbid it).
    const TTemporaryFolder here(std::filesystem::current_path());
    const std::string program = here.Path("sleep");
    ASSERT_TRUE(std::filesystem::copy_file("/bin/sleep", program));
    // The pipe closes, empty, once the program runs.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t running = ::fork();
    if (running == 0) {
        ::execl(program.c_str(), "sleep", "60", nullptr);
        [[maybe_unused]] const ssize_t told = ::write(started[1], "!", 1);
        ::_exit(127);
    }
    ::close(started[1]);
    char failed;
    const ssize_t told = ::read(started[0], &failed, 1);
    ::close(started[0]);
    ASSERT_EQ(told, 0) << "the copy of sleep did not start";
    const std::string before = Contents(program);
    std::string message;
    try {
        Replace(program, "new");
    } catch (const EInOutError& e) {
        message = e.what();
    }
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_EQ(message, "File is in use");
    EXPECT_TRUE(Contents(program) == before);
}

// The numbers of the descriptors the process holds, and what each names.
Names OpenDescriptors() {
    Names open;
    for (const std::string& fd : Listing("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
        open.push_back(fd + " " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    // The listing's own.
    std::erase_if(open, [](const std::string& fd) {
        return fd.find("/proc/") != std::string::npos && fd.find("/fd") != std::string::npos;
    });
    return open;
}

// As a file system without unnamed files answers, where without is true.
TFailure WithoutUnnamedFiles(bool without) {
    // No wrapped call is named "nothing", so that entry never matches and merely fills the place
    // in the list. The other one fails every unnamed open from the first on.
    return without ? TFailure{"openat O_TMPFILE", 1, true, EOPNOTSUPP} : TFailure{"nothing", 1};
}

// Every system call of a save failing in turn, in each way a save goes:
// whatever fails, either the save says so and every name is as it was, or
// the save went through whole. No temporary file or descriptor is left.
TEST_F(Files, AFailingSystemCallLeavesEveryNameAsItWasOrTheSaveWhole) {
    const std::string old = "old content, longer than the new", bytes = "new content";
    const struct {
        const char* what;
        bool exists, linked, unnamed = true;
    } ways[] = {{"replaced", true, false},
                {"written in place", true, true},
                {"a new name", false, false},
                {"replaced without unnamed files", true, false, false},
                {"a new name without unnamed files", false, false, false}};
    const Names calls = Split(WRAPPED_CALLS);
    int failed = 0, unflushed = 0;
    for (const auto& way : ways) {
        for (const std::string& call : calls) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(way.what) + ", call " + std::to_string(nth) + " to " + call +
                             " fails");
                for (const std::string& name : Listing(dir.Path()))
                    ::unlink(Path(name).c_str());
                if (way.exists)
                    Put(Path("out.rle"), old);
                if (way.linked) {
                    ASSERT_EQ(::link(Path("out.rle").c_str(), Path("other.rle").c_str()), 0);
                }
                const Names before = Listing(dir.Path());
                const Names open = OpenDescriptors();
                std::string error;
                bool reached;
                {
                    const TFailingCalls failing({{call, nth}, WithoutUnnamedFiles(!way.unnamed)});
                    try {
                        Replace(Path("out.rle"), bytes);
                    } catch (const EInOutError& e) {
                        error = e.what();
                    }
                    reached = failing.Made(call) >= nth;
                }
                if (!reached)
                    break;
                Names after = Listing(dir.Path());
                // A folder's flush fails after the name is given: the save
                // says so, and the name shows the new file whole.
                const bool named = error == "I/O error 5, at the folder's flush: the new file has its name, which "
                                            "may not outlast a power cut";
                unflushed += named;
                if (!way.exists && (error.empty() || named))
                    std::erase(after, "out.rle");
                // One failing call never damages a file: in place, the put-back
                // takes other calls.
                if (error.empty() || named) {
                    EXPECT_EQ(Contents(Path("out.rle")), bytes);
                } else {
                    ++failed;
                    EXPECT_EQ(error, "I/O error 5");
                    EXPECT_EQ(Contents(Path("out.rle")), way.exists ? old : std::string("<unreadable>"));
                }
                if (way.linked) {
                    EXPECT_EQ(Contents(Path("other.rle")), Contents(Path("out.rle")));
                }
                EXPECT_EQ(after, before);
                EXPECT_EQ(OpenDescriptors(), open);
            }
        }
    }
    EXPECT_GT(failed, 10) << "the failures do not reach the save";
    EXPECT_GT(unflushed, 4) << "the failures do not reach the folder's flush";
}

// A save ended by a signal right after each system call it makes, in each
// way a save goes and in a batch of three: every name holds its old bytes or
// its new ones whole, and the folder holds no other name. SIGTERM, SIGINT
// and SIGHUP wait while a step must not be cut. SIGKILL can't be held: it
// may leave a temporary name (a replacement's, between its link and its
// rename; the fallback's, in its life) and, in place, the new bytes before
// the old tail. One case for each way and signal, so that they run side by
// side.
// Dangling: out0.rle links to made.rle, which is not there yet.
enum class TKilledKind { New, Replaced, InPlace, Grown, Dangling };
const struct {
    const char* what;
    std::vector<TKilledKind> saves;  // one file each, out0.rle, out1.rle...
    bool unnamed = true;
} KilledWays[] = {{"a new name", {TKilledKind::New}},
                  {"replaced", {TKilledKind::Replaced}},
                  {"written in place", {TKilledKind::InPlace}},
                  {"grown in place", {TKilledKind::Grown}},
                  {"through a link to nowhere", {TKilledKind::Dangling}},
                  {"a batch of three", {TKilledKind::New, TKilledKind::Replaced, TKilledKind::InPlace}},
                  {"a new name without unnamed files", {TKilledKind::New}, false},
                  {"replaced without unnamed files", {TKilledKind::Replaced}, false}};

class KilledSave : public Files, public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(KilledSave, LeavesEveryNameOldOrWhole) {
    const std::string old = "old content, longer than the new", bytes = "new content";
    const std::string shortOld = "old", longBytes = bytes;  // a grown file spans blocks
    using Kind = TKilledKind;
    using enum TKilledKind;
    const auto& way = KilledWays[std::get<0>(GetParam())];
    const int signal = std::get<1>(GetParam());
    const Names calls = Split(WRAPPED_CALLS);
    std::map<std::string, int> rows, temporaries;
    const std::string kind = std::string(way.what) + ", " + sigabbrev_np(signal);
    for (const std::string& call : calls) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(kind + " after call " + std::to_string(nth) + " to " + call);
            for (const std::string& name : Listing(dir.Path()))
                ::unlink(Path(name).c_str());
            Names names, holders;  // what is saved to, and the file that shows it
            std::vector<std::string> olds, news;
            for (std::size_t i = 0; i < way.saves.size(); ++i) {
                const Kind k = way.saves[i];
                names.push_back(Path("out" + std::to_string(i) + ".rle"));
                holders.push_back(k == Dangling ? Path("made.rle") : names.back());
                olds.push_back(k == Grown ? shortOld : old);
                news.push_back(k == Grown ? longBytes : bytes);
                if (k == Dangling) {
                    ASSERT_TRUE(SymLink("made.rle", names.back()));
                } else if (k != New) {
                    Put(names.back(), olds.back());
                }
                if (k == InPlace || k == Grown) {
                    ASSERT_EQ(::link((names.back()).c_str(), (names.back() + ".2").c_str()), 0);
                }
            }
            const Names before = Listing(dir.Path());
            const pid_t child = ::fork();
            if (child == 0) {
                bool reached;
                {
                    const TFailingCalls killing(
                        {TFailure{call, nth, false, 0, signal}, WithoutUnnamedFiles(!way.unnamed)});
                    try {
                        TSaveBatch batch;
                        for (std::size_t i = 0; i < way.saves.size(); ++i)
                            batch.Write((names[i]).c_str(), news[i].data(), news[i].size(), {});
                        batch.Name();
                    } catch (const EInOutError&) {
                    }
                    reached = killing.Made(call) >= nth;
                }
                ::_exit(reached ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
                break;
            ++rows[kind];
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
            Names expected = before;
            for (std::size_t i = 0; i < way.saves.size(); ++i) {
                const Kind k = way.saves[i];
                const std::string now = Contents(holders[i]);
                const bool made = k == New || k == Dangling;
                if (made && now == "<unreadable>")
                    continue;  // not made
                if (made)
                    expected.push_back(std::filesystem::path(holders[i]).filename());
                const bool tail = signal == SIGKILL && k == InPlace && now == bytes + old.substr(bytes.size());
                EXPECT_TRUE(now == news[i] || (!made && now == olds[i]) || tail)
                    << holders[i] << " holds \"" << now.substr(0, 80) << "\"";
                if (k == InPlace || k == Grown) {
                    EXPECT_EQ(Contents(names[i] + ".2"), now);
                }
            }
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            Names after = Listing(dir.Path());
            if (signal == SIGKILL && std::erase_if(after, [](const std::string& n) { return n.starts_with(".tesmora-"); }))
                ++temporaries[kind + " (" + call + ")"];
            EXPECT_EQ(after, expected);
        }
    }
    for (const auto& [what, count] : rows)
        std::printf("%s: ended after %d calls\n", what.c_str(), count);
    for (const auto& [what, count] : temporaries)
        std::printf("a temporary name stayed: %s, %d times\n", what.c_str(), count);
    EXPECT_EQ(rows.size(), 1u) << "the signal never ended the save";
}

INSTANTIATE_TEST_SUITE_P(Files, KilledSave,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(KilledWays))),
                                          testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP)));

// Two signals during a held step: the program dies of the first, once the
// file is whole; and a held step that fails puts the old bytes back before
// the signal that came meanwhile ends it.
TEST_F(Files, ASignalDuringAHeldStepWaitsForTheFileToBeWholeAndTheFirstIsKept) {
    const std::string old = "twenty bytes of old.", bytes = "new!";
    const struct {
        const char* what;
        std::vector<TFailure> failures;
        int diesOf;
        std::string left;
    } cases[] = {
        {"TERM then INT", {{"pwrite", 1, false, 0, SIGTERM}, {"ftruncate", 1, false, 0, SIGINT}}, SIGTERM, bytes},
        {"HUP then TERM", {{"pwrite", 1, false, 0, SIGHUP}, {"fsync", 1, false, 0, SIGTERM}}, SIGHUP, bytes},
        {"TERM, then the cut fails", {{"pwrite", 1, false, 0, SIGTERM}, {"ftruncate", 1}}, SIGTERM, old},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Path("linked.rle").c_str());
        ::unlink(Path("other.rle").c_str());
        Put(Path("linked.rle"), old);
        ASSERT_EQ(::link(Path("linked.rle").c_str(), Path("other.rle").c_str()), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const TFailingCalls failing({c.failures[0], c.failures[1]});
            try {
                Replace(Path("linked.rle"), bytes);
            } catch (const EInOutError&) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.diesOf) << "status " << status;
        EXPECT_EQ(Contents(Path("other.rle")), c.left);
    }
}

// The rule alone chooses a write in place. A replacement or a new name whose
// unnamed file can't be made for want of a descriptor, an inode or memory
// goes through a temporary name, or fails with the old file as it was.
TEST_F(Files, NoWriteInPlaceButForTheRulesReasons) {
    const std::string old = "old bytes", bytes = "new";
    const struct {
        int err;
        bool temporaryFails;
    } cases[] = {{EMFILE, false}, {ENFILE, false}, {ENOSPC, false}, {ENOMEM, false},
                 {EMFILE, true},  {ENOSPC, true},  {EDQUOT, true}};
    for (const auto& c : cases) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::string(strerrorname_np(c.err)) + (c.temporaryFails ? ", the temporary name too" : "") +
                         (exists ? ", replacing" : ", a new name"));
            ::unlink(Path("out.rle").c_str());
            struct stat was {}, now {};
            if (exists) {
                Put(Path("out.rle"), old);
                ASSERT_EQ(::stat((Path("out.rle")).c_str(), &was), 0);
            }
            int code = 0;
            {
                // The O_TMPFILE open fails; so, where asked, every open
                // after the folder's (the temporary name's first).
                const TFailingCalls failing({{"openat O_TMPFILE", 1, true, c.err},
                                             c.temporaryFails ? TFailure{"openat", 2, true, c.err} : TFailure{"-", 1}});
                code = CodeOf([&] { Replace(Path("out.rle"), bytes); });
            }
            if (c.temporaryFails) {
                EXPECT_EQ(code, EInOutError::FromErrno(c.err).ErrorCode);
                EXPECT_EQ(Contents(Path("out.rle")), exists ? old : std::string("<unreadable>"));
            } else {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(Contents(Path("out.rle")), bytes);
            }
            if (exists) {
                ASSERT_EQ(::stat((Path("out.rle")).c_str(), &now), 0);
                EXPECT_NE(now.st_ino == was.st_ino, code == 0) << "written in place, or replaced by a failure";
            }
            EXPECT_EQ(Temporaries(dir.Path()), Names{});
        }
    }
}

// When putting the old bytes back fails too, the box says the file is
// damaged and what it holds.
TEST_F(Files, AFailedPutBackIsReportedAsDamage) {
    const std::string old = "twenty bytes of old.";
    for (const bool putBackFails : {false, true}) {
        SCOPED_TRACE(putBackFails ? "the put-back fails" : "the put-back works");
        ::unlink(Path("linked.rle").c_str());
        ::unlink(Path("other.rle").c_str());
        Put(Path("linked.rle"), old);
        ASSERT_EQ(::link(Path("linked.rle").c_str(), Path("other.rle").c_str()), 0);
        std::string error, sentence;
        {
            // The write goes through, the cut fails, and so, maybe, the write back.
            const TFailingCalls failing(
                {{"ftruncate", 1}, putBackFails ? TFailure{"pwrite", 2, true} : TFailure{"nothing else", 1}});
            try {
                Replace(Path("linked.rle"), "new!");
            } catch (const EInOutError& e) {
                error = e.what();
                sentence = e.Sentence();
            }
        }
        if (putBackFails) {
            // The window's words, and the shell's: the system's.
            EXPECT_EQ(error, "I/O error 5, and the file could not be put back as it was: it is damaged (20 bytes "
                             "long, of which the first 4 may be new)");
            EXPECT_EQ(sentence, "Input/output error, and the file could not be put back as it was: it is damaged "
                                "(20 bytes long, of which the first 4 may be new)");
            EXPECT_EQ(Contents(Path("linked.rle")), std::string("new!ty bytes of old."));
        } else {
            EXPECT_EQ(error, "I/O error 5");
            EXPECT_EQ(Contents(Path("linked.rle")), old);
        }
    }
}

// What a save does to each kind of file it may meet, as the user who saves
// sees it. Each row is set up by a user who may make files of any owner
// (root, or the root of a user namespace with subordinate ids: CTest runs
// this suite through tests/run_as.sh), on a tmpfs of its own, and saved by
// a child process that holds only the saver's ids. Rows that need what only
// real root has (a loop-mounted ext4, the system's link protections switched
// on, trusted attributes, chattr +i) say NOT RUN elsewhere.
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
            ASSERT_FALSE(dir->empty());
        }
        // The saver's own folder.
        home = root + "/home";
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::chown(home.c_str(), Saver, Saver), 0);
    }

    void TearDown() override {
        for (const auto& [path, value] : sysctls)
            Put(path, value);
        // The mounts go with the process; their empty folders would stay.
        for (const std::string& dir : {root, full})
            if (!dir.empty() && ::umount2(dir.c_str(), MNT_DETACH) == 0)
                ::rmdir(dir.c_str());
    }

    static std::string Mounted(const char* options) {
        char name[] = "/tmp/tesmora-fs-XXXXXX";
        if (!::mkdtemp(name) || ::mount("tesmora", name, "tmpfs", 0, options) != 0)
            return {};
        return name;
    }

    // A small ext4 of its own, where a failed reservation or write behaves as
    // on a disk, not as on tmpfs; empty where no loop device may be set up.
    std::string Ext4() {
        const std::string image = root + "/ext4.img", dir = root + "/ext4";
        const std::string commands = "truncate -s 4M " + image + " && mkfs.ext4 -q -F -m 0 " + image +
                                    " 2>/dev/null && mkdir " + dir + " && mount -o loop " + image + " " + dir +
                                    " 2>/dev/null && chmod 0755 " + dir;
        return std::system(commands.c_str()) == 0 ? dir : std::string();
    }

    // Switches on the system's protection fs.protected_NAME for the rest of
    // the test, as the distributions ship it; false where that can't be done.
    bool Protect(const char* name) {
        return Contents(std::string("/proc/sys/fs/protected_") + name) != "0\n" || Switch(name, true);
    }

    // Switches fs.protected_NAME on or off, until the test ends; false where
    // that can't be done.
    bool Switch(const char* name, bool on) {
        const std::string setting = std::string("/proc/sys/fs/protected_") + name;
        const std::string value = Contents(setting);
        const int fd = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, on ? "1" : "0", 1) == 1;
        if (fd >= 0 && ::close(fd) != 0)
            return false;
        if (!written)
            return false;
        if (std::none_of(sysctls.begin(), sysctls.end(), [&](const auto& s) { return s.first == setting; }))
            sysctls.emplace_back(setting, value);
        return true;
    }

    // A file with the given owner and mode.
    static void Make(const std::string& path, const std::string& bytes, uid_t owner, gid_t group, mode_t mode) {
        Put(path, bytes);
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    static void Folder(const std::string& path, uid_t owner, mode_t mode) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path << ": " << std::strerror(errno);
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    // The ids and limits a child saves with. As it stands it is the ordinary saver with no further
    // groups, the usual umask and no limit on file size.
    struct As {
        uid_t uid = Saver;
        std::vector<gid_t> groups{};  // besides the user's own group, uid
        mode_t umask = 022;
        rlim_t fileSizeLimit = RLIM_INFINITY;
    };

    // Runs work in a child that holds only the ids of as. The error box's
    // text, or "" when work threw nothing.
    static std::string RunAs(const As& as, const std::function<void()>& work) {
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
                std::signal(SIGXFSZ, SIG_IGN);  // as the program does
                const rlimit limit{as.fileSizeLimit, as.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                try {
                    work();
                } catch (const EInOutError& e) {
                    result = e.what();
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

    static std::string SaveAs(const As& as, const std::string& path, const std::string& bytes,
                              const TSaveRules& rules = {}, const std::vector<TFailure>& failing = {}) {
        return RunAs(as, [&] {
            const TFailingCalls failures({failing.empty() ? TFailure{"nothing", 1} : failing.front(),
                                          failing.size() < 2 ? TFailure{"nothing", 1} : failing.back()});
            SaveFile(path.c_str(), bytes.data(), static_cast<std::int64_t>(bytes.size()), rules);
        });
    }

    std::string root, full, home;
    std::vector<std::pair<std::string, std::string>> sysctls;  // to put back
};

// All that a save must keep of a file, or change, read from outside.
struct Seen {
    std::string content;
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    std::string acl, attribute, trusted, capability;
    int flags = 0;
    // Compares every member, so one added here is checked in each row at once; PrintTo has to be
    // given it too, or a mismatch in it won't show in the message.
    bool operator==(const Seen&) const = default;
};

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (const unsigned char b : bytes)
        hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
    return hex;
}

void PrintTo(const Seen& s, std::ostream* out) {
    *out << "{\"" << s.content.substr(0, 40) << (s.content.size() > 40 ? "...\"" : "\"") << " ("
         << s.content.size() << " bytes), inode " << s.inode << ", links " << s.links << ", owner " << s.owner << ":"
         << s.group << ", mode 0" << std::oct << s.mode << ", flags 0x" << std::hex << s.flags << std::dec << ", acl "
         << Hex(s.acl) << ", user.note \"" << s.attribute << "\", trusted.note \""
         << s.trusted << "\", capability " << Hex(s.capability) << "}";
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

int Flags(const std::string& path) {
    int flags = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    if (fd >= 0)
        ::close(fd);
    return flags;
}

Seen Look(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // A FIFO is not read: that would wait for a writer.
    return {S_ISFIFO(st.st_mode) ? std::string("<FIFO>") : Contents(path),
            st.st_ino,
            st.st_nlink,
            st.st_uid,
            st.st_gid,
            st.st_mode & 07777,
            Attribute(path, "system.posix_acl_access"),
            Attribute(path, "user.note"),
            Attribute(path, "trusted.note"),
            Attribute(path, "security.capability"),
            Flags(path)};
}


// An ACL in the system's own form: the mode's three classes, user Other
// with otherPerm, and a mask.
std::string Acl(std::uint16_t ownerPerm, std::uint16_t otherPerm, std::uint16_t groupPerm, std::uint16_t mask,
               std::uint16_t everyone) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, ownerPerm, ~0u}, {0x02, otherPerm, Other}, {0x04, groupPerm, ~0u},
                             {0x10, mask, ~0u}, {0x20, everyone, ~0u}};
    const std::uint32_t version = 2;
    return std::string(reinterpret_cast<const char*>(&version), 4) +
           std::string(reinterpret_cast<const char*>(entries), sizeof entries);
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

bool SetFlags(const std::string& path, int add) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= add, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return set;
}

// A file capability as setcap writes it: cap_net_bind_service, effective.
std::string Capability() {
    const std::uint32_t words[] = {0x02000001, 1u << 10, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

TEST_F(SaveRules, EachKindOfFileIsRefusedOrSavedWithNothingLost) {
    const std::string old = "old content", stream = "\xC5" "a\xC2" "b";
    enum Outcome { Refused, InPlace, Replaced, Made };
    // What a row saves to, and the file to watch: the same but for links.
    struct Target {
        std::string save, watch;
    };
    struct Row {
        const char* what;
        std::function<Target()> make;  // empty when the row can't be set up here
        As as;
        Outcome outcome;
        const char* message = "";
        int size = 0;  // of what is saved; 0 for a short stream
        TSaveRules rules = {};
        std::optional<TFailure> failing = {};
    };
    TSaveRules force, asStream, timed;
    force.existing = TExisting::Force;
    asStream.streams = true;
    timed.modified = timespec{1000000000, 0};
    const std::string in = home + "/";
    const auto same = [](const std::string& path) { return Target{path, path}; };
    // Fills the file system of folder up, with folder/filler.
    const auto fill = [](const std::string& folder) {
        const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'x');
        while (filler >= 0 && ::write(filler, block.data(), block.size()) == 4096) {
        }
        ::close(filler);
    };
    // The saver's file with a second name, path + "2".
    const auto linked = [&](const std::string& path, const std::string& bytes) {
        Make(path, bytes, Saver, Saver, 0644);
        EXPECT_EQ(::link(path.c_str(), (path + "2").c_str()), 0) << std::strerror(errno);
        return same(path);
    };
    // The same, set-user-id: a write takes the bit off, which the save gives back.
    const auto setuidLinked = [&](const std::string& path, const std::string& bytes) {
        const Target target = linked(path, bytes);
        EXPECT_EQ(::chmod(path.c_str(), 04755), 0);
        return target;
    };
    const auto notRun = [](const char* what, const char* why) {
        std::printf("NOT RUN: %s: %s\n", what, why);
        return Target{};
    };
    const std::string ext4 = Ext4();
    // A world-writable sticky folder of root's, as /tmp is.
    const std::string sticky = root + "/sticky/";
    Folder(root + "/sticky", 0, 01777);
    // A link that another user planted there, to target; none where the
    // system's protection of such links can't be switched on.
    const auto plant = [&](const char* name, const std::string& target) {
        if (!Protect("symlinks"))
            return notRun(name, "fs.protected_symlinks is off and needs real root to switch on");
        EXPECT_EQ(::symlink(target.c_str(), (sticky + name).c_str()), 0) << std::strerror(errno);
        EXPECT_EQ(::lchown((sticky + name).c_str(), Other, Other), 0) << std::strerror(errno);
        return Target{sticky + name, target};
    };
    // A folder whose default ACL lets user Other write what is made there.
    const std::string shared = root + "/shared/";
    Folder(root + "/shared", Saver, 0755);
    ASSERT_TRUE(SetAttribute(root + "/shared", "system.posix_acl_default", Acl(7, 7, 5, 7, 5)));
    // A folder whose path leaves room for a name of 5 bytes in 4095, the
    // most the system takes, and none for a longer temporary name beside it.
    std::string deep = home;
    while (deep.size() < 4089) {
        deep += "/" + std::string(std::min<std::size_t>(250, 4089 - deep.size() - 1), 'd');
        Folder(deep, Saver, 0755);
    }
    const std::string longName = deep + "/nnnnn";

    int reader = -1;  // of a planted FIFO
    const Row rows[] = {
        {"own file, 0444",
         [&] { Make(in + "a", old, Saver, Saver, 0444); return same(in + "a"); }, {}, Refused, "File access denied"},
        {"file of root, 0644, in the saver's folder",
         [&] { Make(in + "b", old, 0, 0, 0644); return same(in + "b"); }, {}, Refused, "File access denied"},
        {"own file, 0644, in a folder of mode 0555",
         [&] {
             Folder(in + "locked", Saver, 0755);
             Make(in + "locked/c", old, Saver, Saver, 0644);
             ::chmod((in + "locked").c_str(), 0555);
             return same(in + "locked/c");
         },
         {}, InPlace},
        {"own file with a second hard link",
         [&] { return linked(in + "d", old); },
         {}, InPlace},
        {"file of another user, 0664, the saver in its group",
         [&] { Make(in + "e", old, Other, Other, 0664); return same(in + "e"); }, {.groups = {Other}}, InPlace},
        {"own file with an ACL and a user attribute",
         [&] {
             Make(in + "f", old, Saver, Saver, 0640);
             if (!SetAttribute(in + "f", "system.posix_acl_access", Acl(6, 4, 4, 4, 0)) ||
                 !SetAttribute(in + "f", "user.note", "kept"))
                 ADD_FAILURE() << "this tmpfs takes no ACL or user attribute: " << std::strerror(errno);
             return same(in + "f");
         },
         {}, Replaced},
        {"own file, a write that fails",
         [&] { Make(in + "g", old, Saver, Saver, 0640); return same(in + "g"); }, {.fileSizeLimit = 2}, Refused, "Disk full"},
        {"own file, ordinary case",
         [&] { Make(in + "h", old, Saver, Saver, 0640); return same(in + "h"); }, {}, Replaced},
        {"root saves a file of the saver, 0640",
         [&] { Make(in + "i", old, Saver, Saver, 0640); return same(in + "i"); }, {.uid = 0}, Replaced},
        {"immutable file",
         [&] {
             Make(in + "j", old, Saver, Saver, 0644);
             // Only the first user namespace holds CAP_LINUX_IMMUTABLE.
             return SetFlags(in + "j", FS_IMMUTABLE_FL) ? same(in + "j") : notRun("immutable file", "chattr +i needs real root");
         },
         {.uid = 0}, Refused, "File access denied"},
        {"full disk, in place",
         [&] {
             const Target target = linked(full + "/k", old);
             fill(full);
             return target;
         },
         {}, Refused, "Disk full", 20000},
        {"a link planted in a sticky folder by another user, to the saver's file",
         [&] { Make(in + "victim", old, Saver, Saver, 0644); return plant("out.rle", in + "victim"); },
         {}, Refused, "File access denied"},
        {"the same, saved by root, to a file of root's, 0600",
         [&] { Make(root + "/secret", old, 0, 0, 0600); return plant("root.rle", root + "/secret"); },
         {.uid = 0}, Refused, "File access denied"},
        {"a planted link that points nowhere yet",
         [&] { return plant("dangling.rle", in + "made-by-link"); },
         {}, Refused, "File access denied"},
        {"a file planted in a sticky folder by another user, saved by root",
         [&] {
             Make(sticky + "planted.rle", old, Other, Other, 0666);
             if (!Protect("regular"))
                 return notRun("planted file", "fs.protected_regular is off and needs real root to switch on");
             return same(sticky + "planted.rle");
         },
         {.uid = 0}, Refused, "File access denied"},
        {"own file, 6000 bytes past a 2 KiB file-size limit",
         [&] { Make(in + "l", old, Saver, Saver, 0644); return same(in + "l"); },
         {.fileSizeLimit = 2048}, Refused, "Disk full", 6000},
        {"own file with a second hard link, 6000 bytes past a 2 KiB file-size limit",
         [&] { return linked(in + "m", std::string(3000, 'o')); },
         {.fileSizeLimit = 2048}, Refused, "Disk full", 6000},
        {"100 bytes with a second hard link, 50 new ones past a 10-byte limit",
         [&] { return linked(in + "n", std::string(100, 'o')); },
         {.fileSizeLimit = 10}, Refused, "Disk full", 50},
        {"a new name in a folder with a default ACL",
         [&] { return same(shared + "new.rle"); }, {}, Made},
        {"own file without an ACL in a folder with a default ACL",
         [&] { Make(shared + "o", old, Saver, Saver, 0640); return same(shared + "o"); }, {}, Replaced},
        {"a file bind-mounted on a name of its own",
         [&] {
             Make(in + "p-source", old, Saver, Saver, 0644);
             Make(in + "p", "", Saver, Saver, 0644);
             if (::mount((in + "p-source").c_str(), (in + "p").c_str(), nullptr, MS_BIND, nullptr) != 0)
                 ADD_FAILURE() << "bind mount: " << std::strerror(errno);
             return same(in + "p");
         },
         {}, InPlace},
        {"own file with the no-atime and no-dump flags",
         [&] {
             Make(in + "q", old, Saver, Saver, 0644);
             if (!SetFlags(in + "q", FS_NOATIME_FL | FS_NODUMP_FL))
                 ADD_FAILURE() << "this tmpfs takes no inode flags: " << std::strerror(errno);
             return same(in + "q");
         },
         {}, Replaced},
        {"root saves a file of the saver with a trusted attribute",
         [&] {
             Make(in + "r", old, Saver, Saver, 0644);
             return SetAttribute(in + "r", "trusted.note", "root's")
                        ? same(in + "r")
                        : notRun("trusted attribute", "trusted attributes need real root");
         },
         {.uid = 0}, Replaced},
        {"own file whose group is one of the saver's, not the first",
         [&] { Make(in + "s", old, Saver, Other, 0640); return same(in + "s"); }, {.groups = {Other}}, Replaced},
        {"own file, 04755",
         [&] { Make(in + "v", old, Saver, Saver, 04755); return same(in + "v"); }, {}, Replaced},
        {"own file, 04755, with a second hard link",
         [&] { return setuidLinked(in + "w", old); },
         {}, InPlace},
        {"root saves a file with a capability",
         [&] {
             Make(in + "x", old, Saver, Saver, 0755);
             if (!SetAttribute(in + "x", "security.capability", Capability()))
                 ADD_FAILURE() << "this tmpfs takes no capability: " << std::strerror(errno);
             return same(in + "x");
         },
         {.uid = 0}, Replaced},
        {"root saves a file with a capability and a second hard link",
         [&] {
             const Target target = linked(in + "y", old);
             if (!SetAttribute(in + "y", "security.capability", Capability()))
                 ADD_FAILURE() << "this tmpfs takes no capability: " << std::strerror(errno);
             return target;
         },
         {.uid = 0}, InPlace},
        {"a new name 4095 bytes long", [&] { return same(longName); }, {}, Made},
        {"an own file whose name is 4095 bytes long",
         [&] {
             const std::string path = deep + "/xxxxx";
             Make(path, old, Saver, Saver, 0644);
             return same(path);
         },
         {}, Replaced},
        {"own file, 0444, with -f",
         [&] { Make(in + "fa", old, Saver, Saver, 0444); return same(in + "fa"); }, {}, Replaced, "", 0, force},
        {"own file, 0444, with a second hard link, with -f",
         [&] { const Target target = linked(in + "fb", old); ::chmod(target.save.c_str(), 0444); return target; },
         {}, Refused, "File access denied", 0, force},
        {"file of root, 0644, in the saver's folder, with -f",
         [&] { Make(in + "fc", old, 0, 0, 0644); return same(in + "fc"); }, {}, Refused, "File access denied", 0, force},
        {"own file, 0444, in a folder of mode 0555, with -f",
         [&] {
             Folder(in + "locked-f", Saver, 0755);
             Make(in + "locked-f/fd", old, Saver, Saver, 0444);
             ::chmod((in + "locked-f").c_str(), 0555);
             return same(in + "locked-f/fd");
         },
         {}, Refused, "File access denied", 0, force},
        {"own file, 04755, with a second hard link, 6000 bytes past a 2 KiB file-size limit",
         [&] { return setuidLinked(in + "sa", std::string(3000, 'o')); },
         {.fileSizeLimit = 2048}, Refused, "Disk full", 6000},
        {"own file, 04755, with a second hard link, on a full disk",
         [&] {
             ::unlink((full + "/filler").c_str());  // the row before filled it
             const Target target = setuidLinked(full + "/sb", old);
             fill(full);
             return target;
         },
         {}, Refused, "Disk full", 20000},
        {"own file, 04755, with a second hard link, a write that fails",
         [&] { return setuidLinked(in + "sc", old); },
         As{}, Refused, "I/O error 5", 0, {}, {{"pwrite", 1}}},
        {"own file, 04755, with a second hard link, a flush that fails",
         [&] { return setuidLinked(in + "sd", old); },
         As{}, Refused, "I/O error 5", 0, {}, {{"fsync", 1}}},
        {"own file, 04755, with a second hard link, a cut that fails after the write",
         [&] { return setuidLinked(in + "sf", std::string(300, 'o')); },
         As{}, Refused, "I/O error 5", 0, {}, {{"ftruncate", 1}}},
        {"own file, 20000 bytes with a second hard link, cut to a short stream whose flush fails",
         [&] { return linked(in + "se", std::string(20000, 'o')); },
         As{}, Refused, "I/O error 5", 0, {}, {{"fsync", 1}}},
        {"own file with a user attribute, which the new file fails to take for want of room",
         [&] {
             Make(in + "xa", old, Saver, Saver, 0644);
             EXPECT_TRUE(SetAttribute(in + "xa", "user.note", "kept"));
             return same(in + "xa");
         },
         As{}, Refused, "Disk full", 0, {}, {{"fsetxattr", 1, false, ENOSPC}}},
        {"own file with a user attribute, which the new file fails to take on a failing disk",
         [&] {
             Make(in + "xb", old, Saver, Saver, 0644);
             EXPECT_TRUE(SetAttribute(in + "xb", "user.note", "kept"));
             return same(in + "xb");
         },
         As{}, Refused, "I/O error 5", 0, {}, {{"fsetxattr", 1}}},
        {"root saves a file of the saver, the new file's chown failing",
         [&] { Make(in + "xc", old, Saver, Saver, 0640); return same(in + "xc"); },
         As{.uid = 0}, Refused, "I/O error 5", 0, {}, {{"fchown", 1}}},
        {"own file, the new file's chmod failing",
         [&] { Make(in + "xd", old, Saver, Saver, 0640); return same(in + "xd"); },
         As{}, Refused, "I/O error 5", 0, {}, {{"fchmod", 1}}},
        {"own file, a time to give that fails",
         [&] { Make(in + "xe", old, Saver, Saver, 0640); return same(in + "xe"); },
         As{}, Refused, "I/O error 5", 0, timed, {{"futimens", 1}}},
        {"a new name in a drop folder, which the saver may write but not read",
         [&] {
             Folder(root + "/drop", 0, 01733);
             return same(root + "/drop/new.rle");
         },
         {}, Made},
        {"a new name in a drop folder whose file system's flush fails",
         [&] {
             Folder(root + "/drop2", 0, 01733);
             return same(root + "/drop2/new.rle");
         },
         As{}, Made, "I/O error 5, at the folder's flush: the new file has its name, which may not outlast a power cut",
         0, {}, {{"syncfs", 1}}},
        {"a FIFO planted in a sticky folder by another user, written as a stream by root",
         [&] {
             if (!Protect("fifos"))
                 return notRun("planted FIFO", "fs.protected_fifos is off and needs real root to switch on");
             EXPECT_EQ(::mkfifo((sticky + "planted.fifo").c_str(), 0666), 0);
             EXPECT_EQ(::lchown((sticky + "planted.fifo").c_str(), Other, Other), 0);
             // A reader, so that a wrong open would not wait but write.
             reader = ::open((sticky + "planted.fifo").c_str(), O_RDONLY | O_NONBLOCK);
             return same(sticky + "planted.fifo");
         },
         {.uid = 0}, Refused, "File access denied", 0, asStream},
        {"ext4 full, in place",
         [&] {
             if (ext4.empty())
                 return notRun("ext4 full", "a loop-mounted ext4 needs real root");
             const Target target = linked(ext4 + "/t", old);
             fill(ext4);
             return target;
         },
         {}, Refused, "Disk full", 60000},
        {"ext4, 100 bytes with a second hard link, 50 new ones past a 10-byte limit",
         [&] {
             if (ext4.empty())
                 return notRun("ext4 write", "a loop-mounted ext4 needs real root");
             ::unlink((ext4 + "/filler").c_str());
             return linked(ext4 + "/u", std::string(100, 'o'));
         },
         {.fileSizeLimit = 10}, Refused, "Disk full", 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Target target = row.make();
        if (target.save.empty())
            continue;
        const std::string folder = target.save.substr(0, target.save.rfind('/'));
        const Seen before = Look(target.watch);
        const Names listing = Listing(folder);
        std::string bytes = stream;
        if (row.size)
            bytes = std::string(static_cast<std::size_t>(row.size), 'n');
        EXPECT_EQ(SaveAs(row.as, target.save, bytes, row.rules,
                         row.failing ? std::vector{*row.failing} : std::vector<TFailure>{}),
                  row.message);
        const Seen after = Look(target.watch);
        Seen expected = before;
        Names expectedListing = listing;
        switch (row.outcome) {
        case Refused:
            break;
        case InPlace:
            expected.content = bytes;
            break;
        case Replaced:
            expected.content = bytes;
            expected.inode = after.inode;
            EXPECT_NE(after.inode, before.inode) << "replaced atomically, through a new file";
            break;
        case Made: {
            // As the system makes a file there for the saver: the reference,
            // its name as long.
            const std::string reference = folder + "/" + std::string(target.save.size() - folder.size() - 1, 'r');
            EXPECT_EQ(RunAs(row.as, [&] { ::close(::open(reference.c_str(), O_WRONLY | O_CREAT, 0666)); }), "");
            expected = Look(reference);
            ::unlink(reference.c_str());
            expected.content = bytes;
            expected.inode = after.inode;
            expectedListing.push_back(std::filesystem::path(target.save).filename());
            std::sort(expectedListing.begin(), expectedListing.end());
            break;
        }
        }
        EXPECT_EQ(after, expected);
        if (row.outcome != Refused && Exists(target.save + "2")) {
            EXPECT_EQ(Contents(target.save + "2"), bytes) << "both names show the new stream";
        }
        EXPECT_EQ(Listing(folder), expectedListing);
        if (reader >= 0) {
            char got;
            EXPECT_LE(::read(reader, &got, 1), 0) << "the planted FIFO was written";
            ::close(std::exchange(reader, -1));
        }
    }
}

// Another user plants a link, a hard link or a FIFO in a sticky folder at
// the name being saved, or a link in place of the folder the name is in,
// just before any one of the save's calls. With the system's protections on,
// as distributions ship them, the save never follows the link, writes the
// planted file or feeds the FIFO: it is refused with the system's answer,
// or saved whole, or what was planted took the place of the name it made.
// With them off, it may do each, as a shell's ">" would, but whole. Root
// and an ordinary user save.
TEST_F(SaveRules, SomethingPlantedAtAnyStepIsWrittenThroughOnlyAsTheSystemAllows) {
    const std::vector<const char*> protections = {"symlinks", "regular", "fifos"};
    for (const char* protection : protections)
        if (!Switch(protection, true)) {
            std::printf("NOT RUN: something planted: fs.protected_%s needs real root to switch\n", protection);
            return;
        }
    const std::string sticky = root + "/sticky", hold = root + "/hold", waiting = hold + "/planted";
    Folder(sticky, 0, 01777);
    Folder(hold, 0, 0777);  // not sticky: the saver may move what waits there
    Folder(root + "/private", 0, 0700);
    Folder(home + "/own", Saver, 0700);
    const std::string others = hold + "/others", bytes = "new bytes";
    enum Kind { Link, HardLink, Fifo, FolderLink };
    const char* kinds[] = {"a link", "a hard link", "a FIFO", "a link in place of the folder"};
    const Names calls = Split(WRAPPED_CALLS);
    std::map<bool, int> planted, refused, through;
    for (const bool on : {true, false}) {
        for (const char* protection : protections)
            ASSERT_TRUE(Switch(protection, on));
        for (const uid_t saver : {uid_t(0), Saver}) {
            // Where the planted link leads: a folder only the saver may write in.
            const std::string away = saver == 0 ? root + "/private" : home + "/own";
            for (const Kind kind : {Link, HardLink, Fifo, FolderLink}) {
                const std::string name = sticky + (kind == FolderLink ? "/sub/out.rle" : "/out.rle");
                const std::string made = away + (kind == FolderLink ? "/out.rle" : "/made");
                for (const TExisting existing : {TExisting::WriteOver, TExisting::Force}) {
                    for (const std::string& call : calls) {
                        for (int nth = 1;; ++nth) {
                            SCOPED_TRACE(std::string(on ? "protected" : "unprotected") + ", saved by " +
                                         std::to_string(saver) + ", " + kinds[kind] + " planted before call " +
                                         std::to_string(nth) + " to " + call);
                            ASSERT_EQ(std::system(("find " + sticky + " -mindepth 1 -delete && rm -rf " + made + " " +
                                                   waiting + " " + hold + "/sub-was")
                                                      .c_str()),
                                      0);
                            Make(others, "another user's bytes", Other, Other, 0666);
                            int reader = -1;
                            if (kind == Link) {
                                ASSERT_EQ(::symlink(made.c_str(), waiting.c_str()), 0);
                            } else if (kind == HardLink) {
                                ASSERT_EQ(::link(others.c_str(), waiting.c_str()), 0);
                            } else if (kind == Fifo) {
                                ASSERT_EQ(::mkfifo(waiting.c_str(), 0666), 0);
                                reader = ::open(waiting.c_str(), O_RDONLY | O_NONBLOCK);
                            } else {
                                Folder(sticky + "/sub", saver, 0755);
                                ASSERT_EQ(::symlink(away.c_str(), waiting.c_str()), 0);
                            }
                            ASSERT_EQ(::lchown(waiting.c_str(), Other, Other), 0);
                            TSaveRules rules;
                            rules.existing = existing;
                            rules.streams = true;
                            const auto plant = [&] {
                                if (kind == FolderLink)
                                    ::rename((sticky + "/sub").c_str(), (hold + "/sub-was").c_str());
                                ::rename(waiting.c_str(), (kind == FolderLink ? sticky + "/sub" : name).c_str());
                            };
                            const std::string result =
                                SaveAs({.uid = saver}, name, bytes, rules, {{call, nth, false, 0, 0, plant}});
                            struct stat left;
                            const bool reached = ::lstat(waiting.c_str(), &left) != 0;
                            std::string fed;
                            if (reader >= 0) {
                                char got[64];
                                const ssize_t n = ::read(reader, got, sizeof got);
                                fed = n > 0 ? std::string(got, static_cast<std::size_t>(n)) : std::string();
                                ::close(reader);
                            }
                            if (!reached)
                                break;
                            ++planted[on];
                            refused[on] += result == "File access denied";
                            const std::string madeNow = Contents(made),
                                             othersNow = Contents(others);
                            through[on] += madeNow == bytes || othersNow == bytes || fed == bytes;
                            if (on) {
                                EXPECT_TRUE(result.empty() || result == "File access denied") << result;
                                EXPECT_EQ(madeNow, "<unreadable>") << "the link was followed";
                                EXPECT_EQ(othersNow, "another user's bytes");
                                EXPECT_EQ(fed, "") << "the planted FIFO was written";
                            } else {
                                EXPECT_TRUE(madeNow == "<unreadable>" || madeNow == bytes) << madeNow;
                                EXPECT_TRUE(othersNow == "another user's bytes" || othersNow == bytes);
                                EXPECT_TRUE(fed.empty() || fed == bytes);
                            }
                        }
                    }
                }
            }
        }
    }
    for (const bool on : {true, false})
        std::printf("%s: %d saves with something planted, %d refused, %d written through\n",
                    on ? "protected" : "unprotected", planted[on], refused[on], through[on]);
    EXPECT_GT(refused[true], 20) << "the plants do not reach the save's first look";
    EXPECT_EQ(through[true], 0);
    EXPECT_GT(through[false], 0) << "with the protections off, the system follows what was planted";
}

// A failing disk or a full one at each step that gives a file what it
// keeps, or flushes it: the save fails with the system's error, and the old
// file stays as it was, or the name stays absent; where only the folder's
// flush failed, the name shows the new file whole, and the error says so.
TEST_F(SaveRules, EachErrorAtEachStepFailsTheSave) {
    const std::string old = "old content", bytes = "new";
    TSaveRules timed;
    timed.modified = timespec{1000000000, 0};
    const struct {
        const char* call;
        int nth;
        bool exists;  // else a new name
        bool folder;  // the folder's flush
    } steps[] = {{"fsync", 1, true, false}, {"fsync", 2, true, true}, {"fsetxattr", 1, true, false},
                 {"fchown", 1, true, false}, {"fchmod", 1, true, false}, {"futimens", 1, true, false},
                 {"fsync", 1, false, false}, {"fsync", 2, false, true}, {"futimens", 1, false, false}};
    int n = 0;
    for (const auto& step : steps) {
        for (const int err : {EIO, ENOSPC, EDQUOT}) {
            SCOPED_TRACE(std::string(strerrorname_np(err)) + " at " + step.call + " " + std::to_string(step.nth) +
                         (step.exists ? ", replacing" : ", a new name"));
            const std::string path = home + "/e" + std::to_string(n++);
            Seen before;
            if (step.exists) {
                // Root saves the saver's file, which has an attribute: each
                // step is made.
                Make(path, old, Saver, Saver, 0640);
                ASSERT_TRUE(SetAttribute(path, "user.note", "kept"));
                before = Look(path);
            }
            const std::string message = EInOutError::FromErrno(err).what();
            const std::string said = SaveAs({.uid = 0}, path, bytes, timed, {{step.call, step.nth, false, err}});
            if (step.folder) {
                EXPECT_EQ(said, message + ", at the folder's flush: the new file has its name, which may not "
                                          "outlast a power cut");
                EXPECT_EQ(Look(path).content, bytes);
            } else {
                EXPECT_EQ(said, message);
                if (step.exists) {
                    EXPECT_EQ(Look(path), before);
                } else {
                    EXPECT_FALSE(Exists(path));
                }
            }
        }
    }
    EXPECT_EQ(Temporaries(home), Names{});
}

// An output named from its input gets the input's owner and group, as gzip
// gives them: all where the saver may (root), the group alone where it is one
// of the saver's, else neither.
TEST_F(SaveRules, ANewNameTakesTheOwnerItIsGivenWhereTheSaverMay) {
    const struct {
        const char* what;
        As as;
        uid_t owner;
        gid_t group;
    } cases[] = {{"root", {.uid = 0}, Other, Other},
                 {"a user in the group", {.groups = {Other}}, Saver, Other},
                 {"a user not in it", {}, Saver, Saver}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = home + "/owned-" + std::to_string(n++);
        TSaveRules rules;
        rules.owner.emplace(Other, Other);
        EXPECT_EQ(SaveAs(c.as, path, "x", rules), "");
        EXPECT_EQ(Look(path).owner, c.owner);
        EXPECT_EQ(Look(path).group, c.group);
        EXPECT_EQ(Look(path).mode, 0644u) << "no set-id bit or other change by the chown";
    }
}

TEST_F(SaveRules, ANewFileTakesTheModeTheUmaskLeaves) {
    for (const mode_t mask : {022u, 077u, 0u}) {
        SCOPED_TRACE(mask);
        const std::string path = home + "/new-" + std::to_string(mask);
        EXPECT_EQ(SaveAs({.umask = mask}, path, "x"), "");
        EXPECT_EQ(Look(path).mode, 0666 & ~mask);
        EXPECT_EQ(Look(path).owner, Saver);
    }
    const std::string locked = home + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(::chown(locked.c_str(), Saver, Saver), 0);
    EXPECT_EQ(SaveAs({}, locked + "/new", "x"), "File access denied");
    EXPECT_FALSE(Exists(locked + "/new"));
}

}  // namespace
