#include "files.h"

#include "held_signals.h"
#include "save_ways.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace files;

namespace {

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
    long held = 0;
    for (int fd = 0; fd < std::min(allowed, 2 * MaxCapacity + 1024); ++fd)
        held += ::fcntl(fd, F_GETFD) != -1;
    return static_cast<std::size_t>(std::clamp((allowed - held - OneSave) / 2, 1L, MaxCapacity));
}

}  // namespace

struct TSaveBatch::TWaiting {
    TFileName name;
    TNewFile file;
    bool replaces;
    std::optional<EInOutError> error;
};

TSaveBatch::TSaveBatch() : capacity_(BatchCapacity()) {}

TSaveBatch::~TSaveBatch() = default;

std::size_t TSaveBatch::Write(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules) {
    const std::string_view data(static_cast<const char*>(bytes), count);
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
        waiting->name = std::move(target.name);
        waiting->replaces = target.exists;
        waiting_.emplace_back(results_.size() - 1, std::move(waiting));
    }
    return results_.size() - 1;
}

bool TSaveBatch::Full() const { return waiting_.size() >= capacity_; }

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
    // made in it, so that every name is durable before any is reported.
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<int> folders;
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
        if (w->error)
            results_[place].emplace(*w->error);
        struct stat folder;
        if (!results_[place] && ::fstat(w->name.folder.Get(), &folder) == 0 &&
            std::find(seen.begin(), seen.end(), std::pair{folder.st_dev, folder.st_ino}) == seen.end()) {
            seen.emplace_back(folder.st_dev, folder.st_ino);
            folders.push_back(w->name.folder.Get());
        }
    }
    for (const int folder : folders)
        SyncFolder(folder);
    waiting_.clear();
    return std::exchange(results_, {});
}

void SaveFile(const char* path, const void* bytes, std::int64_t count, const TSaveRules& rules) {
    TSaveBatch batch;
    batch.Write(path, bytes, count, rules);
    if (auto failed = batch.Name().front())
        throw *failed;
}
