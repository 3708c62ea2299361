#pragma once

#include <string>

#ifdef _WIN32
#include <glib.h>
#include <windows.h>
#endif

// What the engine's defaults and the system's module loader read like, as this system spells them.

#ifdef _WIN32
inline const std::string DefaultBookPath = ".\\performance.bin";
inline const std::string DefaultBitbasesPath = ".\\egbb\\";

// The file the engine opens for a bitbase directory.
inline std::string libraryFile(const std::string &directory)
{
    return directory + "\\egbbdll.dll";
}

// The system's words for an error code, as GLib's loader reports it.
inline std::string systemMessage(DWORD code)
{
    gchar *text = g_win32_error_message(code);
    std::string message = text;
    g_free(text);
    return message;
}

// The loader's report of a library file that is not there.
inline std::string missingLibraryError(const std::string &library)
{
    return "'" + library + "': " + systemMessage(ERROR_MOD_NOT_FOUND);
}

// The loader's report of an entry point the library lacks.
inline std::string missingSymbolError(const std::string &name)
{
    return "'" + name + "': " + systemMessage(ERROR_PROC_NOT_FOUND);
}
#else
inline const std::string DefaultBookPath = "./performance.bin";
inline const std::string DefaultBitbasesPath = "./egbb/";

// The file the engine opens for a bitbase directory.
inline std::string libraryFile(const std::string &directory)
{
    return directory + "/libegbbdll.so";
}

// The loader's report of a library file that is not there.
inline std::string missingLibraryError(const std::string &library)
{
    return library + ": cannot open shared object file: No such file or directory";
}

// The loader's report of an entry point the library lacks.
inline std::string missingSymbolError(const std::string &name)
{
    return "undefined symbol: " + name;
}
#endif
