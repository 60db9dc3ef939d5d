/*
 * Runs one action over a buffer, stream, file or string in three steps: prepare, apply, finish.
 * CodeFile opens streams for CodeStream, and CodeString converts between text and bytes around
 * CodeBuffer. CodeBuffer and CodeStream call the virtual hooks, which in this base only hand the
 * call on to FProtection, so it travels down the chain of attached objects. SetProtection refuses
 * loops, because a loop would make that forwarding recurse without end.
 */
#include "engine/codec/protection.h"

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/codec/byte_utils.h"
#include "engine/codec/string_formats.h"
#include "platform/rtl/streams.h"

namespace engine {

void WipeBytes(void* Buffer, std::size_t Size, std::uint8_t Value)
{
    if (!Buffer || !Size)
        return;
    std::memset(Buffer, Value, Size);
    // Tells the compiler that the memory is read here, so the memset survives even when the buffer
    // is about to go out of scope.
    asm volatile("" : : "r"(Buffer) : "memory");
}

TProtection::TProtection(std::shared_ptr<TProtection> AProtection) : FProtection(std::move(AProtection)) {}

TProtection::~TProtection() = default;

std::uint16_t TProtection::Identity() const
{
    // ClassName is virtual, so the value follows the most derived class, and renaming a class
    // changes its identity.
    const char* name = ClassName();
    return std::uint16_t(~CalculateCRC16(0x1234, name, int(std::strlen(name))));
}

void TProtection::SetProtection(std::shared_ptr<TProtection> AProtection)
{
    // Walks the new chain before anything is stored, so a refusal leaves the old attachment in
    // place. If A holds B, B.SetProtection(A) visits A, then B, and raises.
    for (TProtection* p = AProtection.get(); p; p = p->FProtection.get())
        if (p == this)
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
    FProtection = std::move(AProtection);
}

void TProtection::PrepareAction(TPAction Action)
{
    if (FProtection)
        FProtection->PrepareAction(Action);
}

void TProtection::FinishAction(TPAction Action)
{
    if (FProtection)
        FProtection->FinishAction(Action);
}

void TProtection::ApplyAction(void* Buffer, int Size, TPAction Action)
{
    if (FProtection)
        FProtection->ApplyAction(Buffer, Size, Action);
}

int TProtection::CodeBuffer(void* Buffer, int BufferSize, TPAction Action)
{
    // Stands outside the try: when preparing raises, FinishAction is not called.
    PrepareAction(Action);
    try {
        ApplyAction(Buffer, BufferSize, Action);
    } catch (...) {  // not a guard: the protection's FinishAction may raise
        FinishAction(Action);
        throw;
    }
    FinishAction(Action);
    return BufferSize;
}

void TProtection::CodeStream(rtl::TStream* Source, rtl::TStream* Dest, std::int64_t DataSize, TPAction Action)
{
    if (!Source)
        return;
    if (!Dest)
        Dest = Source;
    constexpr std::int64_t kPiece = 4096;
    std::int64_t srcPos, dstPos;
    // All of Source is read from 0, but a separate Dest is still written from its current
    // position.
    if (DataSize < 0) {
        DataSize = Source->Size();
        srcPos = 0;
        dstPos = Dest == Source ? 0 : Dest->Position();
    } else {
        srcPos = Source->Position();
        dstPos = Dest == Source ? srcPos : Dest->Position();
    }
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(kPiece));
    PrepareAction(Action);
    try {
        while (DataSize > 0) {
            // With one stream for both ends, the previous write moved the position, so it is set
            // anew for each piece.
            Source->SetPosition(srcPos);
            const std::int64_t want = DataSize < kPiece ? DataSize : kPiece;
            // Read may deliver less than asked, so the counters advance by got. 10,000 bytes read
            // in full take pieces of 4,096, 4,096 and 1,808.
            const std::int64_t got = Source->Read(buf.data(), want);
            if (got <= 0)
                break;
            srcPos += got;
            DataSize -= got;
            ApplyAction(buf.data(), int(got), Action);
            if (Action != paCalc) {
                Dest->SetPosition(dstPos);
                Dest->WriteBuffer(buf.data(), got);
                dstPos += got;
            }
        }
    } catch (...) {  // not a guard: the protection's FinishAction may raise
        // Wiped before FinishAction, which could raise and leave the processed data in memory.
        WipeBytes(buf.data(), buf.size(), 0);
        FinishAction(Action);
        throw;
    }
    WipeBytes(buf.data(), buf.size(), 0);
    FinishAction(Action);
}

namespace {

// Two names of one file: equal names, or both naming the same inode.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa {
    }, sb {};
    // A file that cannot be examined, such as a Dest not yet created, counts as different.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsBlank(const std::string& s)
{
    return s.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

void TProtection::CodeFile(const std::string& Source, const std::string& Dest, TPAction Action)
{
    // A blank Dest means in place, except for paCalc, which has no output and can take the
    // read-only path below.
    const bool separate = !SameFile(Source, Dest) && (!IsBlank(Dest) || Action == paCalc);
    if (!separate) {
        rtl::TFileStream s(Source, rtl::fmOpenReadWrite | rtl::fmShareExclusive);
        CodeStream(&s, &s, -1, Action);
        return;
    }
    rtl::TFileStream s(Source, rtl::fmOpenRead | rtl::fmShareDenyNone);
    if (Action == paCalc) {
        CodeStream(&s, nullptr, -1, Action);
        return;
    }
    rtl::TFileStream d(Dest, rtl::fmCreate);
    CodeStream(&s, &d, -1, Action);
    // CodeStream leaves d just after its last write, so this cuts off anything beyond it.
    d.SetSize(d.Position());
}

std::string TProtection::CodeString(const std::string& Source, TPAction Action, int Format)
{
    if (Source.empty())
        return {};
    if (Action == paDecode) {
        std::string bytes = DecodeFormattedText(Source, Format);
        if (!bytes.empty())
            CodeBuffer(bytes.data(), CheckedByteCount(bytes.size()), Action);
        return bytes;
    }
    // Works on a copy, since CodeBuffer changes its buffer in place and Source is const.
    std::string bytes = Source;
    CodeBuffer(bytes.data(), CheckedByteCount(bytes.size()), Action);
    return EncodeFormattedText(bytes, Format);
}

}  // namespace engine
