/*
 * Hands the engine one module entry pairing cipher start-up with its matching shut-down.
 */
#include "engine/codec/codec_startup.h"

#include "engine/base/engine_modules.h"
#include "engine/codec/cipher.h"

namespace engine {

void RegisterCodecModules()
{
    RegisterEngineModule(TEngineModule::CipherUtilities, {StartUpCiphers, ShutDownCiphers});
}

}  // namespace engine
