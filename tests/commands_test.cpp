// Load, Go! and Save driven through the real menu actions and Qt's own file
// dialogs, on real files in a temporary folder.
#include "gui_support.h"
#include "stream_check.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What a message box showed before the test clicked its OK button.
struct Box {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false, owned = false, onlyOk = false;
};

// Answers the next message box (other than besides) and records it.
void Answer(Box& seen, const QWidget* besides = nullptr) {
    WhenShown<QMessageBox>([&seen](QMessageBox* box) {
        seen = {box->windowTitle(), box->text(), box->icon(), box->isModal(), box->parentWidget() != nullptr,
                box->standardButtons() == QMessageBox::Ok};
        box->button(QMessageBox::Ok)->click();
    }, besides);
}

// Chooses path in the next file dialog: its folder, then its name, then
// Return; a path into a folder that does not exist is given whole. (Typed key
// by key, the name completer's list would take the Return and complete the
// name to a file already there.)
void Choose(const QString& path, const std::function<void()>& next = {}) {
    WhenShown<QFileDialog>([path, next](QFileDialog* dialog) {
        const QFileInfo info(path);
        const bool folderExists = info.dir().exists();
        if (folderExists)
            dialog->setDirectory(info.absolutePath());
        // The dialog prefers a file still selected in its list to the name typed.
        for (auto* view : dialog->findChildren<QAbstractItemView*>())
            view->clearSelection();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(folderExists ? info.fileName() : path);
        if (next)
            next();  // what to do with the dialog the command shows next
        QTest::keyClick(name, Qt::Key_Return);
    });
}

void Cancel() {
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
}

// Unpack: the packed file, then where its bytes go (no second dialog when
// out is empty, as after a refusal).
void Unpack(const QString& packed, const QString& out) {
    Choose(packed, [out] {
        if (!out.isEmpty())
            Choose(out);
    });
    Form1->Unpack1->trigger();
}

void Load(const QString& path) {
    Choose(path);
    Form1->Load1->trigger();
}
void Go() { Form1->Go1->trigger(); }
void Save(const QString& path) {
    Choose(path);
    Form1->Save1->trigger();
}

// The files the process holds open where the tests put the files that
// commands open (the temporary folder, and sysfs). Folders are left out:
// Qt's file dialogs scan them while the tests count, and so do fonts.
QStringList OpenFiles() {
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if ((target.startsWith(QDir::tempPath() + '/') || target.startsWith("/sys/")) && !QFileInfo(target).isDir())
            files << target;
    }
    files.sort();
    return files;
}

QStringList Boxes() { return {Form1->Edit1->text(), Form1->Edit2->text(), Form1->Edit3->text()}; }

QByteArray Noise(int size, unsigned seed) {
    std::mt19937 rng(seed);
    QByteArray out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

// n bytes of 0xC0 and 0xC1 in turn: each costs two bytes in the stream.
QByteArray HighBytes(int n) {
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(0xC0 + (i & 1));
    return out;
}

// A source whose stream is exactly length bytes (length odd, at least 3):
// high bytes cost two each, a literal one, the last pair two.
QByteArray SourceWithStreamOf(int length) { return HighBytes((length - 3) / 2) + "AB"; }

class Commands : public WindowTest {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Every name in the test's folder, hidden ones too.
    QStringList Listing() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The stream Go! left, read back through the independent reader.
    void ExpectStreamOf(const QByteArray& saved, const QByteArray& source) {
        const StreamCheck check = CheckStream(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
        EXPECT_EQ(check.fault, "");
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(check.decoded.data()), check.decoded.size()) == source);
    }
    QTemporaryDir dir;
};

TEST_F(Commands, LoadGoSaveWritesTheStreamAndShowsTheFigures) {
    QByteArray image = "P6\n64 48\n255\n";  // flat bands of colour
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image += QByteArray(1, char(y / 12 * 60)) + char(x < 32 ? 0xFF : 0x20) + char(0x80);
    const std::pair<const char*, QByteArray> files[] = {
        {"text.txt", QByteArray("The committee will meet again.\n\n    Indented   line.\n").repeated(40)},
        {"image.ppm", image},
        {"noise.bin", Noise(3000, 1)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        Put(Path(name), bytes);
        Load(Path(name));
        Go();
        Save(Path(QString(name) + ".rle"));
        const QByteArray saved = Contents(Path(QString(name) + ".rle"));
        ExpectStreamOf(saved, bytes);
        EXPECT_EQ(Boxes(), QStringList({QString::number(bytes.size()), QString::number(saved.size()),
                                        QString::fromStdString(CompressionFigure(static_cast<std::int32_t>(saved.size()),
                                                                                 static_cast<std::int32_t>(bytes.size())))}));
    }
}

TEST_F(Commands, SaveWritesWhatTheLastGoPacked) {
    Save(Path("nothing.rle"));
    EXPECT_TRUE(QFileInfo::exists(Path("nothing.rle")));
    EXPECT_EQ(Contents(Path("nothing.rle")), "") << "no Go! yet: an empty file";

    Put(Path("first"), "aaaaabbbbbcc");
    Put(Path("second"), "xyz");
    Load(Path("first"));
    Go();
    Save(Path("one.rle"));
    const QStringList shown = Boxes();
    Go();
    Save(Path("two.rle"));
    EXPECT_EQ(Boxes(), shown);
    EXPECT_EQ(Contents(Path("two.rle")), Contents(Path("one.rle")));
    EXPECT_EQ(Contents(Path("one.rle")), QByteArray("\xC5" "a\xC5" "b\xC2" "c"));

    Load(Path("second"));
    Save(Path("three.rle"));
    EXPECT_EQ(Contents(Path("three.rle")), Contents(Path("one.rle"))) << "Save without Go! writes the earlier stream";
}

TEST_F(Commands, TooBigSourcesAreRefusedAndLeaveTheWorkAreaAsItWas) {
    QByteArray largest(65535, '\0');  // runs of five, so that its stream fits a file too
    for (int i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i / 5 % 0xC0);
    Put(Path("largest"), largest);
    Load(Path("largest"));
    Go();
    EXPECT_EQ(Form1->Edit1->text(), "65535");
    Save(Path("largest.rle"));
    ExpectStreamOf(Contents(Path("largest.rle")), largest);
    const std::int32_t packed = WorkArea.PackedSize;

    for (const qint64 size : {qint64{65536}, (qint64{1} << 31) + 1, (qint64{1} << 32) + 1}) {
        SCOPED_TRACE(size);
        PutSparse(Path("big"), size);
        const QStringList open = OpenFiles();
        Box refusal;
        Answer(refusal);
        Load(Path("big"));
        EXPECT_EQ(refusal.caption, "Yo Bro!");
        EXPECT_EQ(refusal.text, "Source file is too big (>64kb)");
        EXPECT_EQ(refusal.icon, QMessageBox::NoIcon);
        EXPECT_TRUE(refusal.onlyOk);
        EXPECT_FALSE(refusal.modal || refusal.owned);
        EXPECT_EQ(Boxes(), QStringList({QString::number(size), "", ""}));
        EXPECT_GE(WorkArea.SourceSize, 65536) << "the size must not wrap";
        EXPECT_EQ(std::memcmp(WorkArea.SourceBuffer, largest.data(), largest.size()), 0);
        EXPECT_EQ(OpenFiles(), open);

        Box again;
        Answer(again);
        Go();
        EXPECT_EQ(again.text, "Source file is too big (>64kb)") << "Go! after a refused Load";
        EXPECT_EQ(WorkArea.PackedSize, packed);
        EXPECT_EQ(Boxes(), QStringList({QString::number(size), "", ""}));
    }
}

TEST_F(Commands, SaveRefusesAStreamOf65536BytesOrMore) {
    Put(Path("kept.rle"), "old content");
    const struct {
        QByteArray source;
        int stream;
    } cases[] = {
        {SourceWithStreamOf(65535), 65535},
        {HighBytes(32768), 65536},
        {SourceWithStreamOf(65537), 65537},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        Put(Path("source"), c.source);
        Load(Path("source"));
        Go();
        ASSERT_EQ(Form1->Edit2->text(), QString::number(c.stream));
        const bool fits = c.stream <= 65535;
        Box refusal;
        if (!fits)
            Answer(refusal);
        Save(Path(fits ? "fits.rle" : "kept.rle"));
        if (fits) {
            ExpectStreamOf(Contents(Path("fits.rle")), c.source);
        } else {
            EXPECT_EQ(refusal.caption, "Yo Bro!");
            EXPECT_EQ(refusal.text, "Destination file is too big (>64kb)");
        }
        EXPECT_EQ(Contents(Path("kept.rle")), "old content");
    }
}

TEST_F(Commands, CancelledDialogsChangeOnlyWhatTheyShould) {
    Put(Path("ten"), "0123456789");
    Load(Path("ten"));
    Go();
    Cancel();
    Form1->Load1->trigger();
    EXPECT_EQ(Boxes(), QStringList({"10", "", ""}));

    const QStringList before = Listing();
    Cancel();
    Form1->Save1->trigger();
    EXPECT_EQ(Listing(), before);
}

TEST_F(Commands, AnEmptyFileLoadsAndGoStopsAtTheDivisionByZero) {
    Put(Path("empty"), "");
    Load(Path("empty"));
    EXPECT_EQ(Boxes(), QStringList({"0", "", ""}));
    Box error;
    Answer(error);
    Go();
    EXPECT_EQ(error.caption, "Tesmora v0.1");
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.text, "Floating point division by zero.");
    EXPECT_EQ(Boxes(), QStringList({"0", "", ""}));
    EXPECT_EQ(WorkArea.PackedSize, 0);
}

// A file that the system reports smaller than it is (/proc: 0 bytes, /sys:
// a page) loads whole, as it reads.
TEST_F(Commands, LoadReadsAFileToItsEndWhateverSizeItReports) {
    for (const char* name : {"/proc/sys/kernel/ostype", "/sys/devices/system/cpu/online"}) {
        const QString path = QString::fromLatin1(name);
        SCOPED_TRACE(path.toStdString());
        const QByteArray whole = Contents(path);
        ASSERT_FALSE(whole.isEmpty());
        Load(path);
        EXPECT_EQ(Boxes(), QStringList({QString::number(whole.size()), "", ""}));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(WorkArea.SourceBuffer), WorkArea.SourceSize), whole);
    }
}

// Each failing Load shows its error, keeps the work area of the last good
// file, leaves Edit1 empty, and leaves no file open.
TEST_F(Commands, LoadErrorsAreShownAndLoseNothing) {
    const QByteArray good = "good good good";
    Put(Path("good"), good);
    ASSERT_EQ(::mkfifo(Path("fifo").toLocal8Bit(), 0600), 0);
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("dangling")));
    QString deep = dir.path();
    for (int i = 0; i < 20; ++i) deep += '/' + QString(250, QChar('d'));

    const struct {
        const char* what;
        QString path;
        const char* message;
    } cases[] = {
        {"a name that does not exist", Path("missing"), "File not found."},
        {"a FIFO", Path("fifo"), "File access denied."},
        {"a dangling symbolic link", Path("dangling"), "File not found."},
        {"a path that is too long", deep + "/f", "Invalid filename."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(Path("good"));
        Go();
        const std::int32_t packed = WorkArea.PackedSize;
        const QStringList open = OpenFiles();
        Box error;
        Answer(error);
        Load(c.path);
        EXPECT_EQ(error.text, c.message);
        EXPECT_EQ(error.caption, "Tesmora v0.1");
        EXPECT_EQ(Boxes(), QStringList({"", "", ""}));
        EXPECT_EQ(WorkArea.PackedSize, packed);
        EXPECT_EQ(WorkArea.SourceSize, good.size()) << "a failed Load changes nothing";
        EXPECT_EQ(std::memcmp(WorkArea.SourceBuffer, good.data(), good.size()), 0);
        EXPECT_EQ(OpenFiles(), open);
    }
}

// Each failing Save shows its error, keeps a file that was there, leaves no
// temporary file behind and no file open.
TEST_F(Commands, SaveErrorsAreShownAndLoseNothing) {
    Put(Path("source"), Noise(5000, 3));
    // Names with an extension, or the dialog would add ".RLE" to them.
    ASSERT_EQ(::mkfifo(Path("fifo.rle").toLocal8Bit(), 0600), 0);
    const bool haveDevice = ::mknod(Path("null.rle").toLocal8Bit(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    Put(Path("kept.rle"), "old content");

    const struct {
        const char* what;
        QString path;
        const char* message;
        bool limitFileSize;
    } cases[] = {
        {"a folder that does not exist", Path("no/such/folder/out.rle"), "Invalid filename.", false},
        {"a FIFO", Path("fifo.rle"), "File access denied.", false},
        {"a device", Path("null.rle"), "File access denied.", false},
        {"a file size limit", Path("kept.rle"), "Disk full.", true},
    };
    Load(Path("source"));
    Go();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path == Path("null.rle") && !haveDevice) {
            std::printf("no device node can be made here; skipped\n");
            continue;
        }
        const QStringList open = OpenFiles();
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (c.limitFileSize) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit small{1000, saved.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        Box error;
        Answer(error);
        Save(c.path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(error.text, c.message);
        EXPECT_EQ(error.icon, QMessageBox::Critical);
        EXPECT_EQ(Contents(Path("kept.rle")), "old content");
        EXPECT_TRUE(QDir(dir.path()).entryList({".tesmora-*"}, QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(OpenFiles(), open);
    }
}

TEST_F(Commands, OtherCommandsRunToTheirEndWhileARefusalWaits) {
    Put(Path("small"), "aaaaaaaaaa");
    PutSparse(Path("big"), 70000);
    Load(Path("small"));
    Go();
    const QStringList open = OpenFiles();

    Box refusal, nestedRefusal;
    bool nestedRan = false;
    WhenShown<QMessageBox>([&](QMessageBox* loadBox) {
        EXPECT_TRUE(OpenFiles().contains(Path("big"))) << "Load keeps its file open while it waits";
        Save(Path("while.rle"));
        EXPECT_EQ(Contents(Path("while.rle")), QByteArray("\xCA" "a"));
        Answer(nestedRefusal, loadBox);
        Go();
        nestedRan = true;
        refusal.text = loadBox->text();
        loadBox->button(QMessageBox::Ok)->click();
    });
    Load(Path("big"));
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(refusal.text, "Source file is too big (>64kb)");
    EXPECT_EQ(nestedRefusal.text, "Source file is too big (>64kb)");
    EXPECT_EQ(Form1->Edit1->text(), "70000");
    EXPECT_EQ(OpenFiles(), open) << "Load closed its file once the box went";
}

// Whatever runs while a refusal box waits, once it is closed the three boxes
// show what the work area holds: the last file loaded, and the last Go!.
TEST_F(Commands, TheBoxesShowTheWorkAreaOnceEveryBoxIsClosed) {
    Put(Path("small"), "aaaaaaaaab");
    PutSparse(Path("big"), 70000);
    Put(Path("long.rle"), QByteArray(131071, 'x'));
    Put(Path("long-stream"), SourceWithStreamOf(65537));
    const QStringList small = {"10", "4", "60%"};
    const struct {
        const char* what;
        std::function<void()> before, refused;  // refused shows the box
        std::function<void()> meanwhile;
        QStringList shown;
    } cases[] = {
        {"Load refused, meanwhile Load", [] {}, [&] { Load(Path("big")); }, [&] { Load(Path("small")); },
         {"10", "", ""}},
        {"Load refused, meanwhile Load and Go!", [] {}, [&] { Load(Path("big")); },
         [&] { Load(Path("small")); Go(); }, small},
        {"Go! refused after a refused Load, meanwhile Load and Go!",
         [&] { Box first; Answer(first); Load(Path("big")); }, [] { Go(); },
         [&] { Load(Path("small")); Go(); }, small},
        {"Save refused, meanwhile Load and Go!", [&] { Load(Path("long-stream")); Go(); },
         [&] { Save(Path("long.out")); }, [&] { Load(Path("small")); Go(); }, small},
        {"Unpack refused, meanwhile Load and Go!", [] {}, [&] { Unpack(Path("long.rle"), {}); },
         [&] { Load(Path("small")); Go(); }, small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&WorkArea, 0, sizeof WorkArea);
        c.before();
        QString refusal;
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            refusal = box->text();
            c.meanwhile();
            box->button(QMessageBox::Ok)->click();
        });
        c.refused();
        EXPECT_TRUE(refusal.contains("too big")) << refusal.toStdString();
        EXPECT_EQ(Boxes(), c.shown);
        EXPECT_EQ(WorkArea.SourceSize, 10);
    }
}

TEST_F(Commands, UnpackGivesBackTheFileThatWasPacked) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("packed"));
    const std::pair<const char*, QByteArray> files[] = {
        {"notes.txt", QByteArray("Minutes of the meeting.\n\n\n      Item one.\n").repeated(30)},
        {"noise.bin", Noise(3000, 5)},
        {"high.bin", HighBytes(1000)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString packed = Path("packed/" + QString(name) + ".rle");
        Put(Path(name), bytes);
        Load(Path(name));
        Go();
        Save(packed);
        const QStringList shown = Boxes();
        std::memset(&WorkArea, 0, sizeof WorkArea);

        // The save dialog proposes the packed file's name without ".rle":
        // Return takes it.
        QString proposed;
        Choose(packed, [&proposed] {
            WhenShown<QFileDialog>([&proposed](QFileDialog* dialog) {
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                proposed = QDir(dialog->directory()).filePath(edit->text());
                QTest::keyClick(edit, Qt::Key_Return);
            });
        });
        Form1->Unpack1->trigger();
        EXPECT_EQ(proposed, Path("packed/" + QString(name)));
        EXPECT_TRUE(Contents(Path("packed/" + QString(name))) == bytes) << "not the file that was packed";
        EXPECT_EQ(Boxes(), shown);
        EXPECT_EQ(WorkArea.SourceSize, bytes.size());
        EXPECT_EQ(std::memcmp(WorkArea.SourceBuffer, bytes.data(), bytes.size()), 0);
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(WorkArea.PackedBuffer), WorkArea.PackedSize) ==
                    Contents(packed));
    }

    // An empty stream is an empty file, which has no figure.
    Put(Path("empty.rle"), "");
    Unpack(Path("empty.rle"), Path("empty"));
    EXPECT_TRUE(QFileInfo::exists(Path("empty")));
    EXPECT_EQ(Contents(Path("empty")), "");
    EXPECT_EQ(Boxes(), QStringList({"0", "0", ""}));
}

// The longest stream that can unpack into a file that fits: 65535 high
// bytes, a count byte before each, 131070 bytes in all (one more is refused
// below).
TEST_F(Commands, UnpackTakesTheLongestStreamThatFits) {
    const QByteArray bytes = HighBytes(MaxSourceSize);
    QByteArray stream;
    for (const char byte : bytes) stream += QByteArray("\xC1", 1) + byte;
    ASSERT_EQ(stream.size(), 131070);
    Put(Path("long.rle"), stream);
    Unpack(Path("long.rle"), Path("long"));
    EXPECT_TRUE(Contents(Path("long")) == bytes);
    EXPECT_EQ(Boxes(), QStringList({"65535", "131070", "-100%"}));
}

// A stream that cannot be read, or that would unpack to more than 65535
// bytes, shows its box and changes nothing: work area, boxes, disk.
TEST_F(Commands, UnpackRefusesWhatItCannotUnpackAndChangesNothing) {
    QByteArray tooLong;
    for (int i = 0; i < 1041; ++i) tooLong += QByteArray("\xFF\x00", 2);  // 65583 bytes
    const struct {
        const char* what;
        QByteArray stream;
        const char* caption;
        const char* text;
    } cases[] = {
        {"a count byte 0xC0", "AB\xC0" "C", "Tesmora v0.1", "Packed file is damaged (count byte 0xC0 at offset 2)."},
        {"a count byte with no value", "AB\xC5", "Tesmora v0.1",
         "Packed file is damaged (count byte 0xC5 at offset 2 has no value after it)."},
        {"a stream cut after a literal", "\xC3" "AB", "Tesmora v0.1",
         "Packed file is damaged (it ends on a literal, cut short at offset 3)."},
        {"a stream that unpacks too long", tooLong, "Yo Bro!", "Unpacked file is too big (>64kb)"},
        {"a file too long to be a stream that fits", QByteArray(131071, 'x'), "Yo Bro!",
         "Unpacked file is too big (>64kb)"},
    };
    Put(Path("good"), "good good good");
    Load(Path("good"));
    Go();
    const QStringList shown = Boxes();
    const auto before = std::make_unique<TWorkArea>(WorkArea);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(Path("in.rle"), c.stream);
        const QStringList files = Listing();
        Box box;
        Answer(box);
        Unpack(Path("in.rle"), {});
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(Boxes(), shown);
        EXPECT_EQ(std::memcmp(&WorkArea, before.get(), sizeof WorkArea), 0) << "the work area changed";
        EXPECT_EQ(Listing(), files);
    }
}

TEST_F(Commands, UnpackWithCancelledDialogs) {
    Put(Path("good"), "good good good");
    Load(Path("good"));
    Go();
    Save(Path("good.rle"));
    const QStringList shown = Boxes();
    std::memset(&WorkArea, 0, sizeof WorkArea);
    Cancel();
    Form1->Unpack1->trigger();
    EXPECT_EQ(WorkArea.SourceSize, 0) << "a cancelled open changes nothing";
    EXPECT_EQ(Boxes(), shown);

    const QStringList files = Listing();
    Choose(Path("good.rle"), [] { Cancel(); });
    Form1->Unpack1->trigger();
    EXPECT_EQ(Listing(), files);
    EXPECT_EQ(WorkArea.SourceSize, 14) << "the work area keeps the unpacked file";
    EXPECT_EQ(std::memcmp(WorkArea.SourceBuffer, "good good good", 14), 0);
    EXPECT_EQ(Boxes(), shown);
}

// A file named at start goes through the very path of a Load after its
// dialog: the same boxes, the same work area, the same refusal and errors.
TEST_F(Commands, AFileNamedAtStartLoadsAsLoadDoes) {
    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/caf\xE9.bin";
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "zzzzzz", 6), 6);
    ::close(fd);
    PutSparse(Path("big"), 65536);
    Put(Path("notes.txt"), "aaaaaaaab");

    const struct {
        const char* what;
        QByteArray name;
        QStringList boxes;
        const char* caption;
        const char* message;  // or, when none, the bytes now in the work area:
        QByteArray content = {};
    } cases[] = {
        {"a file", QFile::encodeName(Path("notes.txt")), {"9", "", ""}, nullptr, nullptr, "aaaaaaaab"},
        {"a name that is not UTF-8", latin1, {"6", "", ""}, nullptr, nullptr, "zzzzzz"},
        {"a missing file", QFile::encodeName(Path("missing")), {"", "", ""}, "Tesmora v0.1", "File not found."},
        {"a file of 65536 bytes", QFile::encodeName(Path("big")), {"65536", "", ""}, "Yo Bro!",
         "Source file is too big (>64kb)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&WorkArea, 0, sizeof WorkArea);
        Box box;
        if (c.message)
            Answer(box);
        bool ran = false;
        Application->AtStart([&ran, name = c.name] {
            Form1->OpenFile(name);
            ran = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran || !box.text.isEmpty(); }, 5000));
        EXPECT_EQ(Boxes(), c.boxes);
        if (c.message) {
            EXPECT_EQ(box.caption, c.caption);
            EXPECT_EQ(box.text, c.message);
        } else {
            EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(WorkArea.SourceBuffer), WorkArea.SourceSize) ==
                        c.content);
        }
    }
    ::unlink(latin1.constData());  // QTemporaryDir cannot remove a name that is not UTF-8
}

// Drags urls onto the main window and drops them there, as a drag does: the
// drop only where the window took the drag. Returns whether it took it.
bool DragAndDrop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = Form1->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &drop);
    return drop.isAccepted();
}

// A drop of one local file loads it as Load does (a packed one: above);
// anything else is not
// taken (the cursor shows it while dragging), and nothing changes.
TEST_F(Commands, ADroppedFileLoadsAndNothingElseIsTaken) {
    Put(Path("one"), "aaaa");
    Put(Path("two"), "bb");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QUrl one = QUrl::fromLocalFile(Path("one"));
    const struct {
        const char* what;
        QList<QUrl> urls;
        bool taken;
    } cases[] = {
        {"two files", {one, QUrl::fromLocalFile(Path("two"))}, false},
        {"a folder", {QUrl::fromLocalFile(Path("folder"))}, false},
        {"a web address", {QUrl(QStringLiteral("https://example.org/file.bin"))}, false},
        {"one file", {one}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DragAndDrop(c.urls), c.taken);
        EXPECT_EQ(Boxes(), c.taken ? QStringList({"4", "", ""}) : QStringList({"", "", ""}));
        EXPECT_EQ(WorkArea.SourceSize, c.taken ? 4 : 0);
    }

    Box error;
    Answer(error);
    EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(Path("gone"))}));
    EXPECT_EQ(error.text, "File not found.");
    EXPECT_EQ(WorkArea.SourceSize, 4) << "a failed drop keeps the last file";
}

// A packed file from the desktop (the command line, as "Open With" starts
// the program, or a drop), in any case of its ending, is unpacked as
// Unpack (RLE) does after its open dialog: the figures, then where to write.
TEST_F(Commands, APackedFileFromTheDesktopIsUnpacked) {
    const QByteArray bytes = QByteArray("Minutes of the meeting.\n\n\n      Item one.\n").repeated(30);
    Put(Path("notes.txt"), bytes);
    Load(Path("notes.txt"));
    Go();
    Save(Path("Notes.RLE"));
    const QStringList shown = Boxes();
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "named at start");
        std::memset(&WorkArea, 0, sizeof WorkArea);
        Load(Path("notes.txt"));  // boxes that show another answer
        QFile::remove(Path("Notes"));
        QString proposed;
        WhenShown<QFileDialog>([&proposed](QFileDialog* dialog) {
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposed = QDir(dialog->directory()).filePath(edit->text());
            QTest::keyClick(edit, Qt::Key_Return);
        });
        if (dropped) {
            EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(Path("Notes.RLE"))}));
        } else {
            bool ran = false;
            Application->AtStart([&ran, name = QFile::encodeName(Path("Notes.RLE"))] {
                Form1->OpenFile(name);
                ran = true;
            });
            EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
        }
        EXPECT_EQ(proposed, Path("Notes"));
        EXPECT_TRUE(Contents(Path("Notes")) == bytes) << "not the file that was packed";
        EXPECT_EQ(Boxes(), shown);
    }
}

// Run as an unprivileged user by CTest (see tests/CMakeLists.txt): as root,
// permission bits stop nothing.
class Unprivileged : public Commands {
protected:
    void SetUp() override {
        if (::geteuid() == 0)
            GTEST_SKIP() << "needs a user whom permission bits stop";
        Commands::SetUp();
    }
};

TEST_F(Unprivileged, PermissionsAreRespectedAndReadOnlyFilesLoadAndSave) {
    Put(Path("secret"), "secret");
    ASSERT_EQ(::chmod(Path("secret").toLocal8Bit(), 0000), 0);
    Box error;
    Answer(error);
    Load(Path("secret"));
    EXPECT_EQ(error.text, "File access denied.");

    Put(Path("readonly"), "aaaa");
    ASSERT_EQ(::chmod(Path("readonly").toLocal8Bit(), 0444), 0);
    Load(Path("readonly"));
    EXPECT_EQ(Form1->Edit1->text(), "4") << "a file one may only read still packs";
    Go();
    EXPECT_EQ(Form1->Edit2->text(), "2");

    // A file one may write, in a folder one may not: saved in place.
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    Put(Path("locked/kept.rle"), "old");
    ASSERT_EQ(::chmod(Path("locked").toLocal8Bit(), 0555), 0);
    Save(Path("locked/kept.rle"));
    EXPECT_EQ(Contents(Path("locked/kept.rle")), QByteArray("\xC4" "a"));
    ::chmod(Path("locked").toLocal8Bit(), 0755);
}

// Run by CTest inside a private mount namespace with a small tmpfs at
// $TESMORA_FULL_DISK (see tests/CMakeLists.txt).
TEST_F(Commands, FullDiskKeepsTheOldFile) {
    const QString disk = qEnvironmentVariable("TESMORA_FULL_DISK");
    if (disk.isEmpty())
        GTEST_SKIP() << "needs a small file system of its own at $TESMORA_FULL_DISK";
    const QString kept = disk + "/kept.rle";
    Put(kept, "old content");
    {
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    Put(Path("source"), Noise(20000, 4));
    Load(Path("source"));
    Go();
    const QStringList open = OpenFiles();
    Box error;
    Answer(error);
    Save(kept);
    EXPECT_EQ(error.text, "Disk full.");
    EXPECT_EQ(Contents(kept), "old content");
    EXPECT_TRUE(QDir(disk).entryList({".tesmora-*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(OpenFiles(), open);
}

}  // namespace
