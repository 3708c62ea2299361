#pragma once

#include <glib.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

// What the engine's defaults and the system's module loader read like, as this system spells them.

// A file of a directory as the engine and the bitbase library name it: one system separator
// between them, whether or not the directory ends in one.
inline std::string fileInDirectory(std::string directory, const std::string &name)
{
    while (!directory.empty() && G_IS_DIR_SEPARATOR(directory.back()))
        directory.pop_back();
    return directory + G_DIR_SEPARATOR_S + name;
}

#ifdef _WIN32
inline const std::string DefaultBookPath = ".\\performance.bin";
inline const std::string DefaultBitbasesPath = ".\\egbb\\";

// The bitbase library's file name, and the file the engine opens for a bitbase directory.
inline const std::string LibraryName = "egbbdll.dll";
inline std::string libraryFile(const std::string &directory)
{
    return directory + "\\" + LibraryName;
}

// The system's words for an error code, as GLib's loader reports it.
inline std::string systemMessage(DWORD code)
{
    gchar *text = g_win32_error_message(code);
    std::string message = text;
    g_free(text);
    return message;
}

// Stands for the engine's working directory in an expected line, until the test that knows the
// directory fills it in (inWorkingDirectory).
inline const std::string WorkingDirectoryMark = "C:\\working-directory";

// The loader's report of a library file that is not there. The engine opens a library by its full
// path, from its working directory when the name is relative.
inline std::string missingLibraryError(const std::string &library,
                                       const std::string &workingDirectory = WorkingDirectoryMark)
{
    gchar *full = g_canonicalize_filename(library.c_str(), workingDirectory.c_str());
    std::string error = "'" + std::string(full) + "': " + systemMessage(ERROR_MOD_NOT_FOUND);
    g_free(full);
    return error;
}

// The loader's report of an entry point the library lacks.
inline std::string missingSymbolError(const std::string &name)
{
    return "'" + name + "': " + systemMessage(ERROR_PROC_NOT_FOUND);
}
#else
inline const std::string DefaultBookPath = "./performance.bin";
inline const std::string DefaultBitbasesPath = "./egbb/";

// The bitbase library's file name, and the file the engine opens for a bitbase directory.
inline const std::string LibraryName = "libegbbdll.so";
inline std::string libraryFile(const std::string &directory)
{
    return directory + "/" + LibraryName;
}

inline const std::string WorkingDirectoryMark = "<working directory>";

// The loader's report of a library file that is not there, named as the engine named it.
inline std::string missingLibraryError(const std::string &library, const std::string & = WorkingDirectoryMark)
{
    return library + ": cannot open shared object file: No such file or directory";
}

// The loader's report of an entry point the library lacks.
inline std::string missingSymbolError(const std::string &name)
{
    return "undefined symbol: " + name;
}
#endif

// The lines with the working directory's mark replaced by the directory, as the engine names it.
inline std::vector<std::string> inWorkingDirectory(std::vector<std::string> lines, const std::string &directory)
{
    gchar *canonical = g_canonicalize_filename(directory.c_str(), nullptr);
    for (std::string &line : lines)
        for (size_t at; (at = line.find(WorkingDirectoryMark)) != std::string::npos;)
            line.replace(at, WorkingDirectoryMark.size(), canonical);
    g_free(canonical);
    return lines;
}
