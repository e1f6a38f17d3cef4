// A small tmpfs (or a ramfs) mounted on a folder of its own for the length of a test, so that the
// file code meets a real file system that runs out of room or of inodes, or cannot reserve room.
// Used by the file-system and the save tests; only root may mount, and Mount says why when it
// cannot.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn_test {

class SmallDisk {
  public:
    SmallDisk() = default;
    ~SmallDisk() { Unmount(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Mounts a tmpfs with the given options (say "size=4m,nr_inodes=16") on a new folder in
    // parent; type "ramfs" gives a file system that cannot reserve space. Answers an empty
    // text, or the reason it could not (for GTEST_SKIP).
    std::string Mount(const std::string& parent, const std::string& options,
                      const char* type = "tmpfs") {
        if (geteuid() != 0)
            return std::string("not running as root: no ") + type + " can be mounted";
        path_ = parent + "/disk";
        if (mkdir(path_.c_str(), 0755) != 0) return "cannot make " + path_ + ": " + Error();
        if (mount(type, path_.c_str(), type, MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            std::string why =
                std::string("cannot mount a ") + type + " (" + options + "): " + Error();
            rmdir(path_.c_str());
            path_.clear();
            return why;
        }
        mounted_ = true;
        return "";
    }

    // Safe to call more than once; a busy file system is detached instead.
    void Unmount() {
        if (mounted_ && umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
        if (mounted_) rmdir(path_.c_str());
        mounted_ = false;
    }

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Creates empty files until no inode is left; answers how many were made, or -1 when
    // creation failed for another reason.
    int UseUpInodes() {
        for (int n = 0;; ++n) {
            std::string name = *this / ("inode" + std::to_string(n));
            int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) return errno == ENOSPC ? n : -1;
            close(fd);
        }
    }

    // Appends to file (which must exist when no inodes are left) until not one more byte fits.
    // Answers whether the disk is full now.
    bool UseUpSpace(const std::string& file) {
        int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return false;
        static const char zeros[65536] = {};
        size_t chunk = sizeof zeros;
        bool full = false;
        while (!full) {
            ssize_t n = write(fd, zeros, chunk);
            if (n >= 0) continue;
            if (errno != ENOSPC) break;
            if (chunk == 1)
                full = true;
            else
                chunk /= 2;
        }
        return close(fd) == 0 && full;
    }

  private:
    static std::string Error() { return std::strerror(errno); }

    std::string path_;
    bool mounted_ = false;
};

} // namespace varn_test
