/*
 * Works out the program's path and title anew on each call from two file-level variables, so
 * changing the path also changes a title that was not set.
 */
#include "toolkit/application.h"

#include "toolkit/paths.h"

#include <unistd.h>

#include <optional>
#include <vector>

namespace toolkit {

namespace {

std::string gProgramPath;  // empty: ask the process
std::optional<std::string> gTitle;  // empty: the program's name

std::string readOwnExecutable()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        // readlink cuts a long path without an error, so a result that fills the buffer counts as
        // cut and is read again at double size.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string programFilePath()
{
    if (!gProgramPath.empty())
        return gProgramPath;
    return readOwnExecutable();
}

void setProgramFilePath(std::string path)
{
    gProgramPath = std::move(path);
}

std::string programName()
{
    return changeFileExt(extractFileName(programFilePath()), "");
}

std::string applicationTitle()
{
    // A title set to "" still counts as set.
    return gTitle ? *gTitle : programName();
}

void setApplicationTitle(std::string title)
{
    gTitle = std::move(title);
}

void resetApplicationTitle()
{
    gTitle.reset();
}

}  // namespace toolkit
