/*
 * Keeps one table of module steps, indexed by TEngineModule, and walks it in two orders: start-up
 * goes up the indices, shut-down follows EngineShutdownOrder. A flag per module records whose
 * start-up got through, so a failed start-up and a normal shut-down can share ShutDownStarted. The
 * engine-wide flag closes registration, so steps must be set before EngineStartup and can change
 * again once shut-down has ended.
 */
#include "engine/base/engine_modules.h"

#include "engine/base/data_types.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

#include <exception>

namespace engine {

namespace {

struct ModuleState {
    TEngineModuleSteps Steps;
    bool BuiltIn = false;
    bool Started = false;
};

struct Registry {
    std::array<ModuleState, EngineModuleCount> Modules;
    bool Started = false;

    Registry()
    {
        // The table is indexed directly because StateOf would call TheRegistry again while its
        // static is still being initialised.
        ModuleState& memory = Modules[static_cast<size_t>(TEngineModule::Memory)];
        memory.Steps = {CreateEngineMemoryManager, FreeEngineMemoryManager};
        memory.BuiltIn = true;
        ModuleState& strings = Modules[static_cast<size_t>(TEngineModule::StringUtilities)];
        strings.Steps = {InitWideStringRoutines, DoneWideStringRoutines};
        strings.BuiltIn = true;
    }
};

// Constructed on first use (no work happens before main).
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

ModuleState& StateOf(TEngineModule module)
{
    auto index = static_cast<size_t>(module);
    // Valid indices are 0 to 14; a value of 15 cast to the enum raises here instead of reading
    // past the array.
    if (index >= EngineModuleCount)
        throw rtl::EInvalidArgument("Unknown engine module " + std::to_string(index));
    return TheRegistry().Modules[index];
}

void CheckChangeable(TEngineModule module, const char* what)
{
    if (TheRegistry().Started)
        throw rtl::Exception(std::string("Cannot ") + what + " engine module " +
                             std::to_string(static_cast<int>(module)) + " while the engine is started");
    if (StateOf(module).BuiltIn)
        throw rtl::Exception(std::string("Cannot ") + what + " built-in engine module " +
                             std::to_string(static_cast<int>(module)));
}

// Shuts down the started modules; gives the first failure, if any.
std::exception_ptr ShutDownStarted()
{
    std::exception_ptr first;
    for (TEngineModule module : EngineShutdownOrder) {
        ModuleState& state = StateOf(module);
        if (!state.Started)
            continue;
        // Cleared before the step runs, so a step that throws is not run again by a later
        // shut-down.
        state.Started = false;
        try {
            if (state.Steps.ShutDown)
                state.Steps.ShutDown();
        } catch (...) {  // held: every module shuts down; the first failure is given back
            if (!first)
                first = std::current_exception();
        }
    }
    TheRegistry().Started = false;
    return first;
}

}  // namespace

void RegisterEngineModule(TEngineModule module, TEngineModuleSteps steps)
{
    CheckChangeable(module, "register");
    StateOf(module).Steps = std::move(steps);
}

void UnregisterEngineModule(TEngineModule module)
{
    CheckChangeable(module, "unregister");
    StateOf(module).Steps = {};
}

bool EngineStartup()
{
    Registry& registry = TheRegistry();
    if (registry.Started)
        return false;
    // Set before the first step, so a step that tries to register a module is refused and a nested
    // EngineStartup answers false.
    registry.Started = true;
    for (int i = 0; i < EngineModuleCount; ++i) {
        ModuleState& state = registry.Modules[static_cast<size_t>(i)];
        // The modules started so far shut down again (the start-up failure
        // is the one reported).
        auto undo = rtl::ScopeExit([] { ShutDownStarted(); });
        if (state.Steps.StartUp)
            state.Steps.StartUp();
        // Reached without a start-up step too, so a module with only a shut-down step still gets
        // it run. A throwing step leaves the flag false: if Lexer (7) fails, modules 0 to 6 shut
        // down but Lexer's own shut-down step does not run.
        state.Started = true;
        undo.Dismiss();
    }
    return true;
}

bool EngineShutdown()
{
    if (!TheRegistry().Started)
        return false;
    if (std::exception_ptr failure = ShutDownStarted())
        std::rethrow_exception(failure);
    return true;
}

bool IsEngineStarted()
{
    return TheRegistry().Started;
}

}  // namespace engine
