// Engine start-up and shut-down.  The engine's process-wide objects are
// created by EngineStartup, called first thing from main (and by test
// fixtures), and released by EngineShutdown, called last, after every
// dataset is closed.  Nothing is created by static constructors.
//
// The modules start in the fixed order of TEngineModule and shut down in
// the order of EngineShutdownOrder.  The base layer's own steps (the memory
// manager, the wide-string routines) are built in; every other layer
// registers its steps explicitly before start-up:
//
//   engine::RegisterEngineModule(engine::TEngineModule::DatabaseList,
//                                {CreateDatabaseDataList, FreeDatabaseDataList});
//
// A module without registered steps is passed over.  Start-up and shut-down
// run on the main thread while no other thread uses the engine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace engine {

// In start-up order.
enum class TEngineModule : uint8_t {
    CipherUtilities,  // text formats of the cipher framework
    Cipher,  // the default cipher in the cipher list
    Security,  // names of the crypto algorithms
    Constants,  // reserved words, page-type names (constant data)
    Memory,  // EngineMemoryManager (built in)
    Compression,  // the compression lock, algorithm names
    StringUtilities,  // wide compare and case routines (built in)
    Lexer,  // the SQL lexer's string tables
    DateFormat,  // date-format tokens and their longest length
    DecimalRounding,  // names of the rounding modes
    DataTypes,  // the SQL type table (constant data)
    DatabaseList,  // the database object list with "MEMORY" and "TEMP"
    DesignMode,  // the process-wide design-mode flag, cleared
    Sessions,  // the session list and the "Default" session
    WideStringHolders,  // wide-string holders of calculated fields
};
inline constexpr int EngineModuleCount = 15;

// Shut-down order: sessions first, then the database objects (which may
// still hold engine memory), ..., the memory manager near the end.
inline constexpr std::array<TEngineModule, EngineModuleCount> EngineShutdownOrder = {
    TEngineModule::Sessions,    TEngineModule::DatabaseList, TEngineModule::WideStringHolders,
    TEngineModule::DesignMode,  TEngineModule::DataTypes,    TEngineModule::DecimalRounding,
    TEngineModule::DateFormat,  TEngineModule::Lexer,        TEngineModule::StringUtilities,
    TEngineModule::Compression, TEngineModule::Memory,       TEngineModule::Constants,
    TEngineModule::Security,    TEngineModule::Cipher,       TEngineModule::CipherUtilities,
};

struct TEngineModuleSteps {
    std::function<void()> StartUp;  // may be empty
    std::function<void()> ShutDown;  // may be empty
};

// Sets the steps of a module; a later registration replaces an earlier one.
// Registering while the engine is started raises (the step could not run
// in its place any more).  The built-in modules cannot be replaced.
void RegisterEngineModule(TEngineModule module, TEngineModuleSteps steps);
// Forgets a module's registered steps (not allowed while started).
void UnregisterEngineModule(TEngineModule module);

// Runs the start-up steps in module order.  A second call while started
// does nothing and answers false.  When a step fails, the modules already
// started are shut down again (in shut-down order) and the error passes on.
bool EngineStartup();

// Runs the shut-down steps of the started modules in shut-down order.  A
// failing step does not stop the others; the first error passes on after
// all have run.  Answers false when the engine was not started.
bool EngineShutdown();

bool IsEngineStarted();

}  // namespace engine
