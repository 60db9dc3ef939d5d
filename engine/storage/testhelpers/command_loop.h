// The command loop the helper processes of the storage tests share: one
// command a line on standard input, one answer line on standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/base/errors.h"
#include "engine/storage/storage_support.h"

namespace helper_process {

// Waits on a clock of the helper's own: a sleep advances it at once and
// pauses only a moment (or just yields), so retries and bounded waits end
// quickly while the other processes still get their turn.
class QuickWaits : public engine::WaitServices {
public:
    explicit QuickWaits(std::chrono::microseconds pause = std::chrono::microseconds(200)) : FPause(pause) {}
    uint64_t NowMs() override { return FNow; }
    void SleepMs(uint32_t ms) override
    {
        FNow += ms;
        if (FPause.count() > 0)
            std::this_thread::sleep_for(FPause);
        else
            std::this_thread::yield();
    }
    uint32_t RandomBelow(uint32_t below) override { return below ? uint32_t(FNow % below) : 0; }
    void SetPause(std::chrono::microseconds pause) { FPause = pause; }

private:
    std::chrono::microseconds FPause;
    uint64_t FNow = 0;
};

enum class ErrorAnswer {
    Code,  // "error <code>"
    CodeAndMessage,  // "error <code> <message>"
};

// Reads commands until the input ends or "quit" (answered "ok").  handle
// gets the command word and the rest of the line, writes its own answer
// and returns false for a command it does not know ("error 0").  An
// engine error it raises is answered with its code, any other exception
// "error -1 <message>".
template <class Handle> void RunCommandLoop(Handle&& handle, ErrorAnswer errors = ErrorAnswer::Code)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit") {
            std::cout << "ok" << std::endl;
            return;
        }
        try {
            if (!handle(cmd, in))
                std::cout << "error 0" << std::endl;
            // A handler may leave its answer unflushed: it goes out once the
            // handler has returned and released what it used (cursors, table
            // locks), so the caller never sees an answer before that.
            std::cout.flush();
        } catch (const engine::EDIZException& e) {
            std::cout << "error " << e.NativeError;
            if (errors == ErrorAnswer::CodeAndMessage)
                std::cout << " " << e.what();
            std::cout << std::endl;
        } catch (const std::exception& e) {
            std::cout << "error -1 " << e.what() << std::endl;
        }
    }
}

}  // namespace helper_process
