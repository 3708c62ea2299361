#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// A directory of the test's own under the system's temporary directory, removed with everything
// in it when the object goes; links in it are removed, never followed.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrevan-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        directory = pattern;
    }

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

    // Makes name in the directory a symbolic link to target.
    void link(const std::string &name, const std::string &target) const
    {
        std::filesystem::create_symlink(target, *this / name);
    }

private:
    std::string directory;
};
