// Test helpers of the toolkit: a private folder per test with the user's
// folders, the program path and the toolkit's globals set up in it, and put
// back afterwards.
#pragma once

#include "toolkit/application.h"
#include "toolkit/paths.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace toolkit::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();
    void set(const char* name, const std::string& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::map<std::string, std::optional<std::string>> FSaved;
};

// A temporary folder with HOME pointing into it ("home/"), no XDG variables,
// the program at "prog/ostrafin", the title and folders reset, and the
// current directory restored afterwards.
class ToolkitFolders : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a folder below the temporary folder and returns its path.
    std::string makeDir(const std::string& relative);
    // Writes a file below the temporary folder and returns its path.
    std::string writeFile(const std::string& relative, const std::string& content);
    static std::string readFile(const std::string& path);

    std::filesystem::path root;  // the temporary folder
    std::string home;  // root/home
    std::string prog;  // root/prog/ (the program folder)
    ScopedEnv env;

private:
    std::filesystem::path FOldCwd;
};

// ---- implementation ----

inline ScopedEnv::~ScopedEnv()
{
    for (const auto& [name, value] : FSaved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

inline void ScopedEnv::remember(const char* name)
{
    if (FSaved.count(name))
        return;
    const char* v = std::getenv(name);
    FSaved[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

inline void ScopedEnv::set(const char* name, const std::string& value)
{
    remember(name);
    ::setenv(name, value.c_str(), 1);
}

inline void ScopedEnv::unset(const char* name)
{
    remember(name);
    ::unsetenv(name);
}

inline void ToolkitFolders::SetUp()
{
    FOldCwd = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "toolkit-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    home = makeDir("home");
    prog = makeDir("prog") + "/";
    env.set("HOME", home);
    env.unset("XDG_CONFIG_HOME");
    env.unset("XDG_DOCUMENTS_DIR");
    setProgramFilePath(prog + "ostrafin");
    resetApplicationTitle();
    clearPaths();
}

inline void ToolkitFolders::TearDown()
{
    std::error_code ec;
    std::filesystem::current_path(FOldCwd, ec);
    clearPaths();
    resetApplicationTitle();
    setProgramFilePath("");
    std::filesystem::remove_all(root, ec);
}

inline std::string ToolkitFolders::makeDir(const std::string& relative)
{
    std::filesystem::path p = root / relative;
    std::filesystem::create_directories(p);
    return p.string();
}

inline std::string ToolkitFolders::writeFile(const std::string& relative, const std::string& content)
{
    std::filesystem::path p = root / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

inline std::string ToolkitFolders::readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace toolkit::testing
