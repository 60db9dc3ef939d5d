/*
 * Checks that the cipher list holds one entry, "Rijndael", between engine start-up and shut-down,
 * and is empty afterwards; the final unregister keeps this registration from reaching other tests.
 */
#include "engine/codec/codec_startup.h"

#include "engine/base/engine_modules.h"
#include "engine/codec/cipher.h"
#include "engine/codec/string_formats.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(CodecStartup, EngineStartupFillsAndShutdownEmptiesTheCipherList)
{
    RegisterCodecModules();
    ASSERT_TRUE(EngineStartup());
    EXPECT_EQ(CipherList().size(), 1u);
    EXPECT_EQ(CipherList().front().Name, "Rijndael");
    ASSERT_TRUE(EngineShutdown());
    EXPECT_TRUE(CipherList().empty());
    UnregisterEngineModule(TEngineModule::CipherUtilities);
}

}  // namespace
}  // namespace engine
