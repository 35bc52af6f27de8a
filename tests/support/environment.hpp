#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace varnel::testing {

// Where a run keeps its private undo copies: the variable that names that folder's base.
#ifdef _WIN32
inline constexpr const char* privateFolderBaseVariable = "LOCALAPPDATA";
#else
inline constexpr const char* privateFolderBaseVariable = "TMPDIR";
#endif

// The private folder of undo copies that the program makes under that base: per user on POSIX,
// where the base is shared; the base is the user's own on Windows.
inline std::filesystem::path undoFolderUnder(const std::filesystem::path& base) {
#ifdef _WIN32
    return base / "varnel-assistant";
#else
    return base / ("varnel-assistant-" + std::to_string(::getuid()));
#endif
}

// Sets (or, with nullopt, removes) an environment variable of this process and of the programs
// it starts, until the object goes; the old value comes back then. Values are UTF-8.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ~ScopedEnvironment() { set(saved_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const std::optional<std::string>& value) const {
#ifdef _WIN32
        // The wide form, so that a value outside the ANSI code page survives; "" removes it.
        const std::wstring wideName = std::filesystem::path(name_).wstring();
        const std::wstring wideValue =
            value ? std::filesystem::path(std::u8string(value->begin(), value->end())).wstring() : std::wstring();
        _wputenv_s(wideName.c_str(), wideValue.c_str());
#else
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace varnel::testing
