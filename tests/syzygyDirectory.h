#pragma once

#include "platformTexts.h"
#include "temporaryDirectory.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// A bitbase directory of a test's own: a link to the build's bitbase library and links to the
// Syzygy WDL tables the tests ship, but for those named in copies, which are copied instead so that
// the test can change them.
class SyzygyDirectory : public TemporaryDirectory {
public:
    // The shipped tables: all 35 materials of 3 and 4 men.
    static inline const std::string Tables = std::string(OSTREVAN_TEST_DATA) + "/syzygy";
    static constexpr int Materials = 35;

    explicit SyzygyDirectory(const std::vector<std::string> &copies = {})
    {
        link(LibraryName, build + "/" + LibraryName);
        for (const auto &entry : std::filesystem::directory_iterator(Tables)) {
            std::string name = entry.path().filename().string();
            if (std::find(copies.begin(), copies.end(), name) != copies.end())
                std::filesystem::copy_file(entry.path(), *this / name);
            else
                link(name, entry.path().string());
        }
    }

    // Makes name a link to the Gaviota table of that name in the build's bitbase directory.
    void linkGaviota(const std::string &name) const { link(name, build + "/" + name); }

private:
    const std::string build = OSTREVAN_EGBB;
};
