#pragma once

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <string>

// A directory of the test's own under the system's temporary directory, removed with everything
// in it when the object goes; links in it are removed, never followed.
class TemporaryDirectory {
public:
#ifdef _WIN32
    TemporaryDirectory()
    {
        // The first free name of ostrevan-<process>-<n>: creating it is what claims it.
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (unsigned n = 0;; n++) {
            std::filesystem::path candidate = base / ("ostrevan-" + std::to_string(_getpid()) + "-" + std::to_string(n));
            if (std::filesystem::create_directory(candidate)) {
                directory = candidate.string();
                return;
            }
        }
    }
#else
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrevan-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        directory = pattern;
    }
#endif

    ~TemporaryDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const char *path() const { return directory.c_str(); }

    // The path of an entry of the directory.
    std::string operator/(const std::string &name) const { return directory + "/" + name; }

#ifdef _WIN32
    // Puts a copy of target, a file or a whole directory, in the directory as name: symbolic links
    // need a privilege under Windows that tests do not have.
    void link(const std::string &name, const std::string &target) const
    {
        std::filesystem::copy(target, *this / name, std::filesystem::copy_options::recursive);
    }
#else
    // Makes name in the directory a symbolic link to target.
    void link(const std::string &name, const std::string &target) const
    {
        std::filesystem::create_symlink(target, *this / name);
    }
#endif

private:
    std::string directory;
};
