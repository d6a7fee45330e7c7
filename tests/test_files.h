// Reading, writing and listing files in tests, through the system's own
// calls, so that the file layer's tests need nothing else.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What path holds, or "<unreadable>" where it can't be opened.
inline std::string Contents(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

inline void Put(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << path;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(bytes.size())) << path;
}

// A file of size bytes that holds none: sizes past what the commands accept
// cost no disk.
inline void PutSparse(const std::string& path, off_t size) {
    Put(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

// Every name in folder, hidden ones too, sorted; none where it can't be read.
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view name = entry->d_name; name != "." && name != "..")
                names.emplace_back(name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether path names anything, a link to nowhere included.
inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A new folder under base (the system's temporary folder by default), gone
// with all it holds when the object goes.
class TTemporaryFolder {
public:
    explicit TTemporaryFolder(const std::string& base = std::filesystem::temp_directory_path()) {
        std::string name = base + "/tesmora-test-XXXXXX";
        if (::mkdtemp(name.data()))
            path_ = name;
    }
    ~TTemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

    // Empty where the folder could not be made.
    const std::string& Path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
