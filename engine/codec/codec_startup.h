// Start-up and shut-down of the codec.  RegisterCodecModules is called from
// main (and test set-ups) before EngineStartup: it registers the codec's
// module steps (text formats and the cipher list) with the engine.
#pragma once

namespace engine {

void RegisterCodecModules();

}  // namespace engine
