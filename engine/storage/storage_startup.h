// Start-up of the storage engine.  RegisterStorageEngine is called before
// EngineStartup, by main (through RegisterEngine) and by every test or
// benchmark that runs tables and cursors: it gathers what the storage
// engine needs at start-up, so that none of it can be left out:
//
//   - the codec's modules (text formats, the cipher list),
//   - the database list module with "MEMORY" and "TEMP" (its start-up also
//     makes the storage record field routines those of every cursor),
//   - the key-path factory, without which a cursor keeps no index position
//     and finds its place in an index again by key at every step.
//
// The contract: it may be called any number of times (each call registers
// the same steps again); it raises while the engine is started and then
// changes nothing.  The single registrations stay available for tests that
// need less.
#pragma once

namespace engine {

void RegisterStorageEngine();

}  // namespace engine
