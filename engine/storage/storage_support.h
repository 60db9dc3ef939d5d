// What the file layer of the storage engine takes from its neighbours, in
// one place: the engine's exception and types, the file records, CRC32 and
// the runtime's injectable waits, plus the message formatting of the file
// layer's raise sites.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "engine/base/engine_types.h"
#include "engine/base/errors.h"
#include "engine/base/file_records.h"
#include "engine/codec/crc32.h"
#include "platform/rtl/waits.h"

namespace engine {

// One argument of a message text: "%d" takes integers, "%s" text.
using MsgArg = std::variant<int64_t, std::string>;

// Fills "%d" and "%s" (and "%%") of a message text.  Arguments that do not
// fit the text give the text followed by " Arguments are invalid!".
std::string FormatMsg(const char* text, std::initializer_list<MsgArg> args);

[[noreturn]] void RaiseDIZ(int code, const char* text, std::initializer_list<MsgArg> args = {});

// Clock, sleeper and random source of every bounded wait.  Objects of the
// file layer take one at construction; none means the runtime's current
// instance at the time of each wait.
using WaitServices = rtl::WaitServices;
inline WaitServices* WaitsOrCurrent(WaitServices* waits)
{
    return waits ? waits : &rtl::CurrentWaits();
}

}  // namespace engine
