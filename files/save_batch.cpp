#include "files.h"

#include "held_signals.h"
#include "save_ways.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace files;

namespace {

// How many descriptors the process holds: the system's own list of them
// (its listing's descriptor counted out), or, where /proc is not there, a
// probe of each number below below.
long HeldDescriptors(long below) {
    long held = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            held += entry->d_name[0] != '.';
        ::closedir(fds);
        return held - 1;
    }
    for (int fd = 0; fd < below; ++fd)
        held += ::fcntl(fd, F_GETFD) != -1;
    return held;
}

// As many unnamed files as a batch holds: each holds two descriptors (the
// file, its folder). Those the process holds already, and the few one more
// save takes while the batch waits (the input, the target, its folder,
// links followed), stay free; under a low limit, one at a time.
std::size_t BatchCapacity() {
    constexpr long MaxCapacity = 256, OneSave = 8;
    rlimit limit{};
    const long allowed = ::getrlimit(RLIMIT_NOFILE, &limit) != 0 ? 256
                      : limit.rlim_cur == RLIM_INFINITY      ? 2 * MaxCapacity + 1024
                                                             : static_cast<long>(limit.rlim_cur);
    const long held = HeldDescriptors(std::min(allowed, 2 * MaxCapacity + 1024));
    return static_cast<std::size_t>(std::clamp((allowed - held - OneSave) / 2, 1L, MaxCapacity));
}

}  // namespace

struct TSaveBatch::TWaiting {
    std::string path;
    TSaveRules rules;
    TFileName name;
    std::pair<dev_t, ino_t> folder;  // the folder the name is in
    TNewFile file;
    bool replaces;
    std::optional<EInOutError> error;
};

namespace {

std::pair<dev_t, ino_t> Identity(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        FailErrno();
    return {st.st_dev, st.st_ino};
}

// A new name that someone made while its file waited, where the save may
// write over: saved anew, over what is there now, with the bytes the
// waiting file holds.
void SaveOver(int waiting, const std::string& path, const TSaveRules& rules) {
    struct stat st;
    if (::fstat(waiting, &st) != 0)
        FailErrno();
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    ReadAt(waiting, bytes.data(), st.st_size);
    SaveFile(path.c_str(), bytes.data(), st.st_size, rules);
}

}  // namespace

TSaveBatch::TSaveBatch() = default;

TSaveBatch::~TSaveBatch() = default;

std::size_t TSaveBatch::Write(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules) {
    const std::string_view data(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
    TTarget target = Open(path, rules);
    auto waiting = std::make_unique<TWaiting>();
    bool waits = false;
    switch (Choose(target)) {
    case TWay::Stream:
        WriteStream(target, data);
        break;
    case TWay::NewName:
        waits = WriteNewName(target, data, rules, waiting->file);
        break;
    case TWay::Replace:
        switch (WriteReplacement(target, data, rules, waiting->file)) {
        case TReplaced::Waits: waits = true; break;
        case TReplaced::Saved: break;
        case TReplaced::InPlaceAfterAll: WriteInPlace(target, data, rules); break;
        }
        break;
    case TWay::InPlace:
        WriteInPlace(target, data, rules);
        break;
    }
    results_.emplace_back();
    if (waits) {
        // Its write-back starts now, so that it is mostly done by the flush.
        ::sync_file_range(waiting->file.fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        waiting->path = path;
        waiting->rules = rules;
        waiting->folder = Identity(target.name.folder.Get());
        waiting->name = std::move(target.name);
        waiting->replaces = target.exists;
        waiting_.emplace_back(results_.size() - 1, std::move(waiting));
    }
    return results_.size() - 1;
}

bool TSaveBatch::Full() {
    // Counted once a save waits: a run that saves nothing pays nothing for it.
    if (waiting_.empty())
        return false;
    if (capacity_ == 0)
        capacity_ = BatchCapacity();
    return waiting_.size() >= capacity_;
}

bool TSaveBatch::Waits(const char* path) const {
    if (waiting_.empty())
        return false;
    try {
        const TFileName name = Follow(path);
        const std::pair<dev_t, ino_t> folder = Identity(name.folder.Get());
        return std::any_of(waiting_.begin(), waiting_.end(), [&](const auto& w) {
            return w.second->folder == folder && w.second->name.base == name.base;
        });
    } catch (const EInOutError&) {
        return false;  // a name that leads nowhere names no file that waits
    }
}

std::vector<std::optional<EInOutError>> TSaveBatch::Name() {
    // The bytes first, each file's own flush: syncfs would wait for all
    // that other programs wrote on the disk too. Several at once, so that the
    // journal commits them together; their write-back began as each was
    // written.
    constexpr std::size_t Flushers = 16;
    std::atomic<std::size_t> next{0};
    const auto flushEach = [this, &next] {
        for (std::size_t i; (i = next++) < waiting_.size();)
            if (TWaiting& w = *waiting_[i].second; ::fsync(w.file.fd.Get()) != 0)
                w.error.emplace(EInOutError::FromErrno(errno));
    };
    std::vector<std::thread> flushers;
    try {
        while (flushers.size() + 1 < std::min(Flushers, waiting_.size()))
            flushers.emplace_back(flushEach);
    } catch (const std::system_error&) {
        // No more threads to be had: this one flushes the rest.
    }
    flushEach();
    for (std::thread& flusher : flushers)
        flusher.join();
    // Then the names, in order; then each folder once, after the last name
    // made in it, so that every name is durable before any is reported. A
    // folder whose flush fails fails every name made in it.
    struct TFolder {
        std::pair<dev_t, ino_t> identity;
        int fd, file;
        std::vector<std::size_t> places;
    };
    std::vector<TFolder> folders;
    for (auto& [place, w] : waiting_) {
        if (!w->error) {
            try {
                if (w->replaces) {
                    const THeldSignals held;
                    GiveOldName(w->file, w->name.base);
                } else {
                    GiveNewName(w->file, w->name.base);
                }
            } catch (const EInOutError& e) {
                w->error.emplace(e);
            }
        }
        if (w->error && w->error->SystemError == EEXIST && w->rules.existing != TExisting::Refuse) {
            try {
                SaveOver(w->file.fd.Get(), w->path, w->rules);
                w->error.reset();
            } catch (const EInOutError& e) {
                w->error.emplace(e);
            }
        }
        if (w->error) {
            results_[place].emplace(*w->error);
            continue;
        }
        const std::pair<dev_t, ino_t> identity = w->folder;
        const auto same = [&identity](const TFolder& f) { return f.identity == identity; };
        if (const auto f = std::find_if(folders.begin(), folders.end(), same); f != folders.end())
            f->places.push_back(place);
        else
            folders.push_back({w->folder, w->name.folder.Get(), w->file.fd.Get(), {place}});
    }
    for (const TFolder& folder : folders) {
        try {
            SyncFolder(folder.fd, folder.file);
        } catch (const EInOutError& e) {
            for (const std::size_t place : folder.places)
                results_[place].emplace(e);
        }
    }
    waiting_.clear();
    return std::exchange(results_, {});
}

void SaveFile(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules) {
    TSaveBatch batch;
    batch.Write(path, bytes, count, rules);
    if (auto failed = batch.Name().front())
        throw *failed;
}
