// Services the file layer of the storage engine takes from its neighbours.
//
// INTERIM: the engine's exception, the CRC32 routine and the runtime's
// injectable waits are being written elsewhere in the engine and runtime.
// Until they are in place this header declares the narrowest form the file
// layer needs; the declarations move to those modules unchanged in meaning.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "platform/rtl/exceptions.h"

namespace engine {

// The engine's exception: the message ends with " - Native error: " and the
// five-digit code.
class EDIZException : public rtl::Exception {
public:
    EDIZException(int nativeError, const std::string& message);
    const char* ClassName() const noexcept override { return "EDIZException"; }
    int NativeError() const noexcept { return FNativeError; }

private:
    int FNativeError;
};

// One argument of a message text: "%d" takes integers, "%s" text.
using MsgArg = std::variant<int64_t, std::string>;

// Fills "%d" and "%s" (and "%%") of a message text.  Arguments that do not
// fit the text give the text followed by " Arguments are invalid!".
std::string FormatMsg(const char* text, std::initializer_list<MsgArg> args);

[[noreturn]] void RaiseDIZ(int code, const char* text, std::initializer_list<MsgArg> args = {});

// CRC-32 of the reflected polynomial 0xEDB88320, continued from crc, without
// initial or final inversion.
uint32_t CalculateCRC32(uint32_t crc, const void* buffer, int64_t size);

// Clock, sleeper and random source of every bounded wait, injectable so
// tests run long waits at once and count the tries.
class WaitServices {
public:
    virtual ~WaitServices() = default;
    virtual uint64_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Uniform in [0, below); 0 when below is 0.
    virtual uint32_t Random(uint32_t below) = 0;
};

// The real clock (steady), sleep and a seeded generator.
WaitServices& SystemWaits();

// INTERIM: engine-wide enumerations and records of the engine foundation.
enum TDIZLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };

enum TDIZCryptoAlgorithm : uint8_t {
    craRijndael_128,
    craRijndael_256,
    craDES_Single,
    craDES_Triple,
    craBlowfish,
    craTwofish_128,
    craTwofish_256,
    craSquare
};

// Record identifier: 6 bytes packed in the file (page number, item number).
struct TDIZPageItemID {
    int32_t PageNo = -1;
    uint16_t PageItemNo = 0;
    friend bool operator==(const TDIZPageItemID&, const TDIZPageItemID&) = default;
};

struct TDIZPassword {
    std::string Password;  // the password's bytes as hashed for the key
    TDIZCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
};

enum TDIZDBFileType : uint8_t { dbftUnknown, dbftTablesList, dbftActiveSessionsList };

// INTERIM: buffer compression of the codec (zlib only here).
enum TDIZCompressionAlgorithm : uint8_t { acaNone, acaZLIB, acaBZIP, acaPPM };
bool CompressBuffer(TDIZCompressionAlgorithm algorithm, int mode, const void* in, int32_t inSize,
                    std::string& out);
// outSize: the expected size on entry, the size produced on return.
bool DecompressBuffer(TDIZCompressionAlgorithm algorithm, const void* in, int32_t inSize, std::string& out,
                      int32_t& outSize);

}  // namespace engine
