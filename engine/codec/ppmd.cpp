/*
 * Compresses and expands byte buffers with a context model (PPM) that drives a range coder.
 * Compression writes a 4-byte header with the order and heap size, codes the bytes one at a time
 * and closes with an escape out of the shortest context; expansion reads the header and repeats
 * the same steps. Coding a symbol starts in the current context, falls back along the suffix links
 * on an escape, then updates counts and adds contexts. Encoder and decoder stay in step because
 * both make the same model changes, allocations included, in the same order. A model that runs out
 * of memory restarts from its initial state.
 */
#include "engine/codec/ppmd.h"

#ifdef OSTRAFIN_PPMD_PROBES
#include "engine/codec/testhelpers/ppmd_probes.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// The coder emits a byte once low and low + range agree above this bit, as later narrowing can no
// longer change it.
constexpr uint32_t kTop = 1u << 24;
// Normalising leaves the range at this value or more, so shifting it right by kTotBits still gives
// at least 2 and a binary step has a non-zero unit to multiply.
constexpr uint32_t kBot = 1u << 15;
constexpr uint32_t kUnitSize = 12;
// Block size classes: 1 to 4 units in steps of 1, 6 to 12 in steps of 2, 15 to 24 in steps of 3
// and 28 to 128 in steps of 4, which makes 4 + 4 + 4 + 26 = 38. The largest class holds the 256
// states of a full context.
constexpr int kNumIndexes = 38;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = 14;
constexpr int kInterval = 1 << 7;
constexpr int kBinScale = 1 << kTotBits;
// Counts are bytes. One that passes this limit is halved by Rescale at once, so adding 4 gives 128
// at most and cannot wrap.
constexpr int kMaxFreq = 124;
// A state of the shorter context gains no more once its count reaches this.
constexpr unsigned kSuffixFreqLimit = 108;
// The header stores the order less one in 4 bits, so 16 is also the largest order a stream can
// name.
constexpr int kMaxOrder = 16;
constexpr uint32_t kVariant = 6;  // 'G' - 'A'
constexpr uint32_t kReserveUnits = 16384;
// Units past the end of the heap that the model may still take once the heap
// has run out (see AllocUnitsRare); at most one below the maximum order.
constexpr uint32_t kSpillUnits = kMaxOrder;

// Both tables are indexed by mode 1 to 9; entry 0 is a filler, since PPMParametersForMode refuses
// mode 0. Mode 5, for example, gives order 7 with 22 MB.
const uint8_t kModeOrder[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
const uint8_t kModeMemory[10] = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};

const uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                  0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
// Indexed by the top 4 bits of a 14-bit binary probability. The less likely the single symbol was,
// the larger the value, which becomes the escape share of a context that grows from one state to
// two.
const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Model records inside the heap.  A state is 6 bytes, a context 12 (one
// unit); a context with a single state keeps it in place of SummFreq and
// Stats.  All links are 32-bit offsets from the heap base.
//
// The heap holds units only.  The text the model has seen lies beside it,
// and a successor that still points into the text (a context not yet made)
// holds, in a state below the maximum order, one unit of the heap: the
// context it will become.  So the heap runs out exactly where the published
// coder's does.
struct State {
    uint8_t Symbol;
    uint8_t Freq;
    // The link is split into two 16-bit halves so that the state needs 2-byte alignment and packs
    // into 6 bytes. A 32-bit member would pad it to 8, and two states would no longer fit one
    // unit.
    uint16_t SuccessorLow;
    uint16_t SuccessorHigh;
};
static_assert(sizeof(State) == 6);

struct Context {
    uint16_t NumStats;
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
};
static_assert(sizeof(Context) == 12);

// Adaptive estimate of the escape count for a group of similar contexts. Summ holds the estimate
// scaled by 2^Shift. Init(10) gives Shift 3 and Summ 80, so the first Mean returns 10 and leaves
// 70.
struct See {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;

    void Init(int initVal)
    {
        Shift = kPeriodBits - 4;
        Summ = uint16_t(initVal << Shift);
        Count = 3;
    }
    // This changes the estimate as well as reading it, so it must run exactly once per coding step
    // on both sides. The caller adds the step's total back to Summ after an escape. A result of 0
    // becomes 1, which keeps the escape interval from being empty.
    unsigned Mean()
    {
        unsigned r = unsigned(Summ >> Shift);
        Summ = uint16_t(Summ - r);
        r &= 0x3FF;
        return r + (r == 0);
    }
    void Update()
    {
        // After Count successes the scale doubles and the estimate adapts more slowly: the first
        // period is 3, the next 3 << 3 = 24. Count must be set before Shift grows. At kPeriodBits
        // this stops, so the largest count, 3 << 6 = 192, fits a byte.
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = uint16_t(Summ * 2);
            Count = uint8_t(3 << Shift);
            ++Shift;
        }
    }
};

inline uint32_t Successor(const State* s)
{
    return uint32_t(s->SuccessorLow) | (uint32_t(s->SuccessorHigh) << 16);
}
inline void SetSuccessor(State* s, uint32_t v)
{
    s->SuccessorLow = uint16_t(v);
    s->SuccessorHigh = uint16_t(v >> 16);
}
// The single state covers bytes 2 to 7 of the context, on top of SummFreq and Stats, and leaves
// Suffix alone. Writing either of those fields destroys the state, so it has to be copied out
// before a context gets a state array.
inline State* OneState(Context* c)
{
    return reinterpret_cast<State*>(&c->SummFreq);
}

// Tables shared by every model; built once.
struct StaticTables {
    uint8_t Indx2Units[kNumIndexes];
    uint8_t Units2Indx[128];
    uint8_t NS2Indx[256];
    uint8_t NS2BSIndx[256];

    StaticTables()
    {
        int i, k;
        for (i = 0, k = 0; i < kNumIndexes; ++i) {
            k += (i < 4) ? 1 : (i < 8) ? 2 : (i < 12) ? 3 : 4;
            Indx2Units[i] = uint8_t(k);
        }
        // Gives the smallest class that holds k + 1 units. For 5 units, k is 4 and the class of 4
        // units is too small, so the entry is class 4, which has 6 units.
        for (k = 0, i = 0; k < 128; ++k) {
            i += (Indx2Units[i] < k + 1);
            Units2Indx[k] = uint8_t(i);
        }
        // The column values are even, which leaves the low bit for FPrevSuccess. A shorter context
        // with 3 symbols reads entry 2, so the binary table uses column 4 or 5.
        for (i = 0; i < 6; ++i)
            NS2BSIndx[i] = uint8_t(2 * i);
        for (; i < 50; ++i)
            NS2BSIndx[i] = 12;
        for (; i < 256; ++i)
            NS2BSIndx[i] = 14;
        // Secondary-escape rows by the number of unmasked symbols n: one
        // row each for n = 1..4, then rows of 2 counts up to n = 12, of 4 up
        // to n = 44 and of 8 beyond, which ends in row 42 at n = 255.
        for (i = 0; i < 256; ++i) {
            int m = i < 4 ? i : i < 12 ? 4 + (i - 4) / 2 : i < 44 ? 8 + (i - 12) / 4 : 16 + (i - 44) / 8;
            NS2Indx[i] = uint8_t(m);
        }
    }
};

const StaticTables& Tables()
{
    static const StaticTables t;
    return t;
}

// Carry-less range coder, encoder side.
class RangeEncoder {
public:
    RangeEncoder(uint8_t* out, uint8_t* end) : FOut(out), FEnd(end) {}

    // Narrows the range to the part [start, start + size) of total. The division inside the first
    // statement must come first, because the second multiplies the already divided range. With
    // start 2, size 3 and total 10, low moves up by two tenths and the range becomes three tenths.
    void Encode(uint32_t start, uint32_t size, uint32_t total)
    {
        FLow += start * (FRange /= total);
        FRange *= size;
        Normalize();
    }
    // The false bit means that the single symbol of a binary context matched and takes the lower
    // size0 parts of 16384; true is the escape and takes the rest.
    void EncodeBin(uint32_t size0, bool bit)
    {
        FRange >>= kTotBits;
        if (!bit) {
            FRange *= size0;
        } else {
            FLow += FRange * size0;
            FRange *= uint32_t(kBinScale) - size0;
        }
        Normalize();
    }
    // Writes the whole low register, matching the four bytes the decoder reads ahead when it
    // starts.
    void Flush()
    {
        for (int i = 0; i < 4; ++i) {
            Put(uint8_t(FLow >> 24));
            FLow <<= 8;
        }
    }
#ifdef OSTRAFIN_PPMD_PROBES
    // Ends the output with the given code value in place of the low
    // register (see PPMProbeStream).
    void FlushValue(uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            Put(uint8_t(value >> 24));
            value <<= 8;
        }
    }
#endif
    uint32_t Low() const
    {
        return FLow;
    }
    uint32_t Range() const
    {
        return FRange;
    }
    bool Overflow() const
    {
        return FOverflow;
    }
    uint8_t* Position() const
    {
        return FOut;
    }

private:
    void Normalize()
    {
        for (;;) {
            if ((FLow ^ (FLow + FRange)) >= kTop) {
                if (FRange >= kBot)
                    break;
                // Low and low + range differ in the top byte although the range is small, so a
                // carry could still reach bytes already settled. The range is cut to end at the
                // next multiple of kBot. For low 0x12FFFFF0 and range 0x100 it becomes 0x10, and
                // the byte 0x12 can go out.
                FRange = (0u - FLow) & (kBot - 1);
            }
            Put(uint8_t(FLow >> 24));
            FRange <<= 8;
            FLow <<= 8;
        }
    }
    void Put(uint8_t b)
    {
        // A full buffer drops the byte and sets a flag that stays set. Coding goes on without a
        // write past the end, so the caller has to ask Overflow before it uses the output.
        if (FOut == FEnd) {
            FOverflow = true;
            return;
        }
        *FOut++ = b;
    }

    uint8_t* FOut;
    uint8_t* FEnd;
    uint32_t FLow = 0;
    uint32_t FRange = 0xFFFFFFFFu;
    bool FOverflow = false;
};

// Carry-less range coder, decoder side.  A read past the end of the input
// gives all one bits.
class RangeDecoder {
public:
    RangeDecoder(const uint8_t* in, const uint8_t* end) : FIn(in), FEnd(end)
    {
        for (int i = 0; i < 4; ++i)
            FCode = (FCode << 8) | Get();
    }

    // Returns where the code value lies among total parts and leaves the range divided. Decode
    // must follow with the chosen interval and does not divide again. The result can reach total
    // or more, as the division drops a remainder, so the model tests for that.
    uint32_t GetThreshold(uint32_t total) { return (FCode - FLow) / (FRange /= total); }
    void Decode(uint32_t start, uint32_t size)
    {
        FLow += start * FRange;
        FRange *= size;
        Normalize();
    }
    bool DecodeBin(uint32_t size0)
    {
        FRange >>= kTotBits;
        bool bit = (FCode - FLow) / FRange >= size0;
        if (!bit) {
            FRange *= size0;
        } else {
            FLow += FRange * size0;
            FRange *= uint32_t(kBinScale) - size0;
        }
        Normalize();
        return bit;
    }

private:
    uint32_t Get() { return FIn < FEnd ? *FIn++ : 0xFFFFFFFFu; }
    void Normalize()
    {
        for (;;) {
            if ((FLow ^ (FLow + FRange)) >= kTop) {
                if (FRange >= kBot)
                    break;
                // Must cut the range exactly as the encoder does; otherwise the two registers
                // drift apart from this byte on.
                FRange = (0u - FLow) & (kBot - 1);
            }
            FCode = (FCode << 8) | Get();
            FRange <<= 8;
            FLow <<= 8;
        }
    }

    const uint8_t* FIn;
    const uint8_t* FEnd;
    uint32_t FLow = 0;
    uint32_t FRange = 0xFFFFFFFFu;
    uint32_t FCode = 0;
};

// The context tree, its memory and the statistics for one stream. Allocate has to succeed before a
// symbol is coded. Between symbols FMinContext and FMaxContext are the same context; during a
// symbol FMinContext moves to shorter ones on escapes, while FMaxContext stays to mark where the
// update starts.
class Model {
public:
    // textCapacity: at least one more than the number of symbols the call
    // codes, since each symbol adds at most one byte to the text.
    Model(int maxOrder, uint32_t size, uint32_t textCapacity)
        : FT(Tables()), FMaxOrder(maxOrder), FSize(size), FTextCapacity(textCapacity)
    {
    }
    ~Model() { std::free(FBase); }

    bool Allocate()
    {
        // The base offset keeps every reference non-zero and every unit
        // 4-byte aligned; the spill units and the text follow the heap, so
        // every reference still fits 32 bits.
        const uint64_t bytes = uint64_t(FSize) + U2B(kSpillUnits) + FTextCapacity + kUnitSize + 4;
        if (bytes > UINT32_MAX)
            return false;
        FBase = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
        if (FBase == nullptr)
            return false;
        // Starting 4 bytes in leaves offset 0 unused, so 0 can mean no successor, no suffix or an
        // empty free list.
        FHeapStart = FBase + 4;
        FSpillStart = FHeapStart + FSize;
        FTextStart = FSpillStart + U2B(kSpillUnits);
        FTextEnd = FTextStart + FTextCapacity;
        Restart();
        return true;
    }

    bool EncodeSymbol(RangeEncoder& rc, int symbol);
    int DecodeSymbol(RangeDecoder& rc);
#ifdef OSTRAFIN_PPMD_PROBES
    std::string Describe();
    std::string DescribeContext(uint32_t ref);
#endif

private:
    // --- references ---
    uint32_t Ref(const void* p) const
    {
        return uint32_t(static_cast<const uint8_t*>(p) - FBase);
    }
    uint8_t* Ptr(uint32_t r) const
    {
        return FBase + r;
    }
    Context* Ctx(uint32_t r) const
    {
        return reinterpret_cast<Context*>(FBase + r);
    }
    State* Stats(const Context* c) const
    {
        return reinterpret_cast<State*>(FBase + c->Stats);
    }
    Context* Suffix(const Context* c) const
    {
        return Ctx(c->Suffix);
    }

    // --- sub-allocator ---
    uint32_t U2B(unsigned nu) const
    {
        return nu * kUnitSize;
    }
    unsigned I2U(unsigned i) const
    {
        return FT.Indx2Units[i];
    }
    // Takes 1 to 128 units; 0 would read before the table.
    unsigned U2I(unsigned nu) const
    {
        return FT.Units2Indx[nu - 1];
    }

    // A free block keeps the offset of the next free one in its first 4 bytes, so whatever the
    // caller still needs from the block must be copied out before it is inserted.
    void InsertNode(void* node, unsigned indx)
    {
        std::memcpy(node, &FFreeList[indx], 4);
        FFreeList[indx] = Ref(node);
    }
    void* RemoveNode(unsigned indx)
    {
        uint8_t* node = Ptr(FFreeList[indx]);
        std::memcpy(&FFreeList[indx], node, 4);
        return node;
    }
    void SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx)
    {
        unsigned nu = I2U(oldIndx) - I2U(newIndx);
        uint8_t* p = static_cast<uint8_t*>(ptr) + U2B(I2U(newIndx));
        unsigned i = U2I(nu);
        // The tail may not match a class. Cutting 1 unit from a block of 28 leaves 27: the next
        // class down takes 24, and the other 3 go to class 27 - 24 - 1 = 2. That index works
        // because classes are at most 4 units apart and the first four hold 1 to 4 units.
        if (I2U(i) != nu) {
            unsigned k = I2U(--i);
            InsertNode(p + U2B(k), nu - k - 1);
        }
        InsertNode(p, i);
    }
    void InitSubAllocator()
    {
        std::memset(FFreeList, 0, sizeof(FFreeList));
        // State arrays are taken upwards from FLoUnit and contexts downwards from FHiUnit. The gap
        // between the two is the part of the heap not yet used.
        FHiUnit = FHeapStart + FSize / kUnitSize * kUnitSize;
        FLoUnit = FHeapStart;
        FText = FTextStart;
        FPending = 0;
        FSpillUsed = 0;
        FSpillCredit = 0;
        FReserve = nullptr;
        // Sets aside 16384 units, 196608 bytes, when that is less than half of the heap.
        // AllocUnitsRare releases them once the free lists and the gap can no longer serve a
        // request.
        if (U2B(kReserveUnits) < uint32_t(FHiUnit - FLoUnit) / 2) {
            FReserve = FLoUnit;
            FLoUnit += U2B(kReserveUnits);
        }
    }
    void* AllocUnitsRare(unsigned indx)
    {
        for (;;) {
            unsigned i = indx;
            while (++i < kNumIndexes)
                if (FFreeList[i] != 0) {
                    void* r = RemoveNode(i);
                    SplitBlock(r, i, indx);
                    return r;
                }
            if (FReserve == nullptr)
                return TakeSpillUnits(I2U(indx));
            // The unit area has run out for the first time: hand the
            // reserve over to the largest class.
            for (uint32_t k = 0; k < kReserveUnits; k += 128)
                InsertNode(FReserve + U2B(k), kNumIndexes - 1);
            // Cleared so that the reserve is handed over once per restart; the next failure goes
            // on to the spill units.
            FReserve = nullptr;
            // The search above starts one class higher than the one wanted, so a request for the
            // largest class would miss the blocks just added.
            if (FFreeList[indx] != 0)
                return RemoveNode(indx);
        }
    }
    // The heap is used up.  The model still gets a few units past its end
    // while it has been running below the maximum order: as many as the
    // symbols coded since the restart, capped at each symbol by one more than
    // the orders it starts below the maximum, and never more than one less
    // than the orders it is below the maximum now.  This is where the reference decoder
    // restarts for text of few distinct letters at high orders; without it
    // the model restarts a few symbols too early.
    void* TakeSpillUnits(unsigned nu)
    {
        // The limit covers the total since the restart, because FSpillUsed is cleared there and
        // not per call. With a credit of 10 and an order fall of 4, three units may be out at
        // once. The test for 0 keeps the unsigned subtraction from wrapping.
        const uint32_t allowed = std::min<uint32_t>(FSpillCredit, FOrderFall > 0 ? FOrderFall - 1 : 0);
        if (FSpillUsed + nu > allowed)
            return nullptr;
        void* r = FSpillStart + U2B(FSpillUsed);
        FSpillUsed += nu;
        return r;
    }
    // Called before each symbol is coded.
    void CountSymbol()
    {
        FSpillCredit = std::min<uint32_t>(FSpillCredit + 1, FOrderFall + 1);
    }
    // Tries the free list of the class, then the gap, then the slower search. Null means the
    // memory is used up and the caller must restart the model. The order of these sources decides
    // when that happens, so changing it makes existing streams undecodable.
    void* AllocUnits(unsigned indx)
    {
        if (FFreeList[indx] != 0)
            return RemoveNode(indx);
        uint32_t numBytes = U2B(I2U(indx));
        if (numBytes <= uint32_t(FHiUnit - FLoUnit)) {
            void* r = FLoUnit;
            FLoUnit += numBytes;
            return r;
        }
        return AllocUnitsRare(indx);
    }
    Context* AllocContext()
    {
        if (FHiUnit != FLoUnit)
            return reinterpret_cast<Context*>(FHiUnit -= kUnitSize);
        if (FFreeList[0] != 0)
            return static_cast<Context*>(RemoveNode(0));
        return static_cast<Context*>(AllocUnitsRare(0));
    }
    // Makes room for one more unit. Going from 5 to 6 units stays in the same class and keeps the
    // block; going from 4 to 5 copies it to a block of 6. The caller must store the returned
    // pointer, since the old block is then on a free list.
    void* ExpandUnits(void* oldPtr, unsigned oldNU)
    {
        unsigned i0 = U2I(oldNU), i1 = U2I(oldNU + 1);
        if (i0 == i1)
            return oldPtr;
        void* p = AllocUnits(i1);
        if (p != nullptr) {
            std::memcpy(p, oldPtr, U2B(oldNU));
            InsertNode(oldPtr, i0);
        }
        return p;
    }
    // Moves to a free block of the smaller class when there is one, which frees the old block
    // whole; otherwise the tail is cut off in place. The returned pointer can differ from the one
    // passed in.
    void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU)
    {
        unsigned i0 = U2I(oldNU), i1 = U2I(newNU);
        if (i0 == i1)
            return oldPtr;
        if (FFreeList[i1] != 0) {
            void* p = RemoveNode(i1);
            std::memcpy(p, oldPtr, U2B(newNU));
            InsertNode(oldPtr, i0);
            return p;
        }
        SplitBlock(oldPtr, i0, i1);
        return oldPtr;
    }

    // --- text and the units held for contexts still to be made ---
    bool IsText(uint32_t r) const
    {
        // The text lies above the heap and the spill units, so one comparison tells the two kinds
        // of successor apart. A successor of 0 is not text.
        return r >= Ref(FTextStart);
    }
    // A state of a context of this order has just been given a successor in
    // the text: below the maximum order it holds a unit for that context.
    bool HoldUnit(int order)
    {
        if (order >= FMaxOrder)
            return true;
        Context* u = AllocContext();
        if (u == nullptr)
            return false;
        // Held units form a chain through their first 4 bytes, as free blocks do. Which state a
        // unit was held for does not matter, as the units are interchangeable.
        std::memcpy(u, &FPending, 4);
        FPending = Ref(u);
        return true;
    }
    // The unit for a context made from the text.
    Context* TakeHeldUnit()
    {
        if (FPending == 0)
            return AllocContext();
        Context* c = Ctx(FPending);
        std::memcpy(&FPending, c, 4);
        return c;
    }
    // A state below the maximum order that still led into the text is gone.
    void ReleaseHeldUnit(int order)
    {
        if (order >= FMaxOrder || FPending == 0)
            return;
        uint8_t* u = Ptr(FPending);
        std::memcpy(&FPending, u, 4);
        InsertNode(u, 0);
    }

    // --- model ---
    void Restart();
    Context* CreateSuccessors(bool skip, State* p1);
    void UpdateModel();
    void Rescale();
    void NextContext()
    {
        const uint32_t succ = Successor(FFoundState);
        // At the maximum order with the next context already made, nothing has to be added and the
        // model just steps there. After an escape the longer contexts still have to learn the
        // symbol, so UpdateModel runs even if the successor exists.
        if (FOrderFall == 0 && succ != 0 && !IsText(succ))
            FMinContext = FMaxContext = Ctx(succ);
        else
            UpdateModel();
    }
    void Update1(State* s)
    {
        FFoundState = s;
        s->Freq = uint8_t(s->Freq + 4);
        FMinContext->SummFreq = uint16_t(FMinContext->SummFreq + 4);
        // One swap with the neighbour keeps the states roughly sorted by count. Without a swap the
        // count is no higher than that of its predecessor, which is within kMaxFreq, so the limit
        // needs testing just after a swap.
        if (s[0].Freq > s[-1].Freq) {
            std::swap(s[0], s[-1]);
            FFoundState = --s;
            if (s->Freq > kMaxFreq)
                Rescale();
        }
        NextContext();
    }
    void Update1First(State* s)
    {
        // Taken before the counts rise: set when the first symbol held more than half of the
        // total, as with 6 of 11. It picks the binary column for the next symbol.
        FPrevSuccess = (2u * s->Freq > FMinContext->SummFreq);
        FFoundState = s;
        s->Freq = uint8_t(s->Freq + 4);
        FMinContext->SummFreq = uint16_t(FMinContext->SummFreq + 4);
        if (s->Freq > kMaxFreq)
            Rescale();
        NextContext();
    }
    void Update2(State* s)
    {
        FFoundState = s;
        s->Freq = uint8_t(s->Freq + 4);
        FMinContext->SummFreq = uint16_t(FMinContext->SummFreq + 4);
        if (s->Freq > kMaxFreq)
            Rescale();
        // This path follows at least one escape, so FOrderFall is above 0 and the short cut in
        // NextContext could not apply.
        UpdateModel();
    }
    void UpdateBin(State* s)
    {
        FFoundState = s;
        // The count stops at 128, which keeps Freq - 1 inside the 128 rows of FBinSumm.
        s->Freq = uint8_t(s->Freq + (s->Freq < 128));
        FPrevSuccess = 1;
        NextContext();
    }
    uint16_t& BinSumm()
    {
        State* s = OneState(FMinContext);
        // A binary context has a suffix to read here: the order-0 context keeps its 256 states,
        // because Rescale rounds counts up below the maximum order and so drops none of them.
        return FBinSumm[s->Freq - 1][FT.NS2BSIndx[Suffix(FMinContext)->NumStats - 1] + FPrevSuccess];
    }
    See* MakeEscFreq(unsigned numMasked, uint32_t& escFreq)
    {
        unsigned ns = FMinContext->NumStats;
        if (ns != 256) {
            unsigned diff = ns - numMasked;
            // The row follows the number of unmasked symbols, at least 1 as the callers skip
            // contexts that add none. With 6 symbols, 2 masked, 20 in the suffix and SummFreq 50,
            // the row is that of 4 symbols; 4 < 14 adds 1, 50 < 66 adds 2 and 2 > 4 adds nothing,
            // so the column is 3.
            See* s = &FSee[FT.NS2Indx[diff - 1]][(diff < unsigned(Suffix(FMinContext)->NumStats) - ns) +
                                                 2 * (FMinContext->SummFreq < 11 * ns) + 4 * (numMasked > diff)];
            escFreq = s->Mean();
            return s;
        }
        // With all 256 byte values present, an escape can only lead to the end of the stream, so
        // it gets the smallest share. The dummy record takes the updates without affecting an
        // estimate.
        escFreq = 1;
        return &FDummySee;
    }

    const StaticTables& FT;
    int FMaxOrder;
    uint32_t FSize;
    uint8_t* FBase = nullptr;
    uint8_t* FHeapStart = nullptr;
    uint32_t FTextCapacity;
    uint8_t* FSpillStart = nullptr;
    uint32_t FSpillUsed = 0;  // units taken past the end of the heap
    uint32_t FSpillCredit = 0;  // symbols coded since the restart, capped
    uint8_t* FTextStart = nullptr;
    uint8_t* FTextEnd = nullptr;
    uint8_t* FText = nullptr;
    uint32_t FPending = 0;  // chain of the units held for contexts to be made
    uint8_t* FLoUnit = nullptr;
    uint8_t* FHiUnit = nullptr;
    uint8_t* FReserve = nullptr;
    uint32_t FFreeList[kNumIndexes];

    Context* FMinContext = nullptr;
    Context* FMaxContext = nullptr;
    State* FFoundState = nullptr;
    // How far the order of FMinContext lies below the maximum: FMaxOrder - FOrderFall is its
    // order. The update code and the unit bookkeeping rely on this.
    unsigned FOrderFall = 0;
    unsigned FInitEsc = 0;
    unsigned FPrevSuccess = 0;
    // 0xFF for a byte value still possible, 0 for one ruled out by an escape, so that Freq & mask
    // gives the count or 0 without a branch.
    uint8_t FCharMask[256];

    uint16_t FBinSumm[128][16];
    See FSee[43][8];
    See FDummySee;
};

// Drops the whole model and rebuilds the starting state. It can run in the middle of an update,
// after which the contexts and states held before are invalid, so the callers return without using
// them.
void Model::Restart()
{
    InitSubAllocator();
    std::memset(FCharMask, 0, sizeof(FCharMask));
    FPrevSuccess = 0;
    FInitEsc = 0;

    // The order-0 context holds every byte value once.
    Context* c = reinterpret_cast<Context*>(FHiUnit -= kUnitSize);
    c->Suffix = 0;
    c->NumStats = 256;
    // One more than the 256 counts, which leaves an escape share of 1 for the end of the stream.
    c->SummFreq = 256 + 1;
    State* stats = reinterpret_cast<State*>(FLoUnit);
    FLoUnit += U2B(256 / 2);
    c->Stats = Ref(stats);
    for (int i = 0; i < 256; ++i) {
        State* s = &stats[i];
        s->Symbol = uint8_t(i);
        s->Freq = 1;
        SetSuccessor(s, 0);
    }
    // Above it a chain of binary contexts on the byte 0 up to one below the
    // maximum order, as if the text had started with zeros; the state of the
    // top one leads to the start of the text, so the context above is made
    // from the text when it is first needed.
    State* s = stats;
    for (int i = 1; i < FMaxOrder; ++i) {
        Context* c1 = AllocContext();
        c1->NumStats = 1;
        c1->Suffix = Ref(c);
        SetSuccessor(s, Ref(c1));
        s = OneState(c1);
        s->Symbol = 0;
        s->Freq = 1;
        SetSuccessor(s, 0);
        c = c1;
    }
    SetSuccessor(s, Ref(FText));
    HoldUnit(FMaxOrder - 1);
    FMaxContext = c;
    FMinContext = c;
    // The longest context built here is one below the maximum order.
    FOrderFall = 1;
    FFoundState = nullptr;
    // A longer run of the single symbol starts with a higher probability. Row 0, column 0 is 16384
    // - 15581 / 2 = 8594, a little over one half.
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 16; ++k)
            FBinSumm[i][k] = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
    for (int i = 0; i < 43; ++i)
        for (int k = 0; k < 8; ++k)
            FSee[i][k].Init(4 * i + 10);
    FDummySee.Summ = 0;
    FDummySee.Shift = kPeriodBits;
    FDummySee.Count = 64;
}

// Makes the contexts that follow the found symbol where states still lead into the text. It
// collects those states along the suffix links, then builds one binary context per state. With
// skip the found state is left out and the caller links it; p1, if given, is its state in the next
// shorter context and saves a search. Returns the longest context made, or null when memory has
// run out.
Context* Model::CreateSuccessors(bool skip, State* p1)
{
    State upState;
    Context* c = FMinContext;
    int order = FMaxOrder - int(FOrderFall);  // the order of c
    uint32_t upBranch = Successor(FFoundState);
    State* ps[kMaxOrder + 1];
    unsigned numPs = 0;
    if (!skip) {
        ps[numPs++] = FFoundState;
        if (c->Suffix == 0)
            goto noLoop;
    }
    {
        State* s;
        if (p1 != nullptr) {
            s = p1;
            c = Suffix(c);
            --order;
            goto loopEntry;
        }
        do {
            c = Suffix(c);
            --order;
            if (c->NumStats != 1) {
                s = Stats(c);
                while (s->Symbol != FFoundState->Symbol)
                    ++s;
            } else {
                s = OneState(c);
            }
        loopEntry:
            // This state leads to a context that already exists, so the shorter ones need no work.
            // That context is one symbol longer than the one the state belongs to, hence the
            // higher order, and it becomes the first suffix.
            if (Successor(s) != upBranch) {
                c = Ctx(Successor(s));
                ++order;
                break;
            }
            ps[numPs++] = s;
        } while (c->Suffix != 0);
    }
noLoop:
    if (numPs == 0)
        return c;
    // The text byte at upBranch is the symbol that came next, and it is the one symbol the new
    // contexts know. Their own successor points one byte further on.
    upState.Symbol = *Ptr(upBranch);
    SetSuccessor(&upState, upBranch + 1);
    if (c->NumStats != 1) {
        State* s = Stats(c);
        while (s->Symbol != upState.Symbol)
            ++s;
        unsigned cf = s->Freq - 1u;
        unsigned s0 = c->SummFreq - c->NumStats - cf;
        // Derives the starting count from the share of the symbol in the shorter context. With
        // count 5, SummFreq 20 and 4 symbols, cf is 4 and s0 is 12: 8 <= 12 and 20 > 12, so the
        // count is 2. With cf 10 and s0 4 it is 1 + 31 / 8 = 4.
        upState.Freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
        upState.Freq = OneState(c)->Freq;
    }
    // Runs from the shortest context to the longest, as each one needs the context made before it
    // as its suffix.
    do {
        Context* c1 = TakeHeldUnit();
        if (c1 == nullptr)
            return nullptr;
        c1->NumStats = 1;
        *OneState(c1) = upState;
        c1->Suffix = Ref(c);
        SetSuccessor(ps[--numPs], Ref(c1));
        c = c1;
        // The new context's state again leads into the text, so it has to hold a unit in turn.
        if (!HoldUnit(++order))
            return nullptr;
    } while (numPs != 0);
    return c;
}

// Teaches the model the symbol just coded: raises its count in the next shorter context, finds or
// makes the context to continue in, and adds the symbol to the contexts that escaped, from
// FMaxContext down to FMinContext. An allocation that fails at any step ends in a restart, which
// the other side reaches at the same symbol.
void Model::UpdateModel()
{
    State* fs = FFoundState;
    const int minOrder = FMaxOrder - int(FOrderFall);
    State* p = nullptr;
    if (fs->Freq < kMaxFreq / 4 && FMinContext->Suffix != 0) {
        // The symbol gains in the shorter context too, unless it was found
        // in the longest context and its state in the shorter one already
        // leads elsewhere than the found state does.
        Context* c = Suffix(FMinContext);
        if (c->NumStats != 1) {
            p = Stats(c);
            while (p->Symbol != fs->Symbol)
                ++p;
            if (FOrderFall != 0 || Successor(p) == Successor(fs)) {
                if (p != Stats(c) && p[0].Freq >= p[-1].Freq) {
                    std::swap(p[0], p[-1]);
                    --p;
                }
                if (p->Freq < kSuffixFreqLimit) {
                    p->Freq = uint8_t(p->Freq + 2);
                    c->SummFreq = uint16_t(c->SummFreq + 2);
                }
            }
        } else {
            p = OneState(c);
            if (FOrderFall != 0 || Successor(p) == Successor(fs))
                p->Freq = uint8_t(p->Freq + (p->Freq < 32));
        }
    }
    if (FOrderFall == 0) {
        // The found state sits in a context of the maximum order, and a context one longer must
        // not be made. So it is skipped here and linked to the context made from its shorter
        // relatives.
        FMinContext = FMaxContext = CreateSuccessors(true, p);
        if (FMinContext == nullptr)
            goto restart;
        SetSuccessor(fs, Ref(FMinContext));
        return;
    }
    {
        if (FText >= FTextEnd)
            goto restart;
        *FText++ = fs->Symbol;
        uint32_t successor = Ref(FText);
        uint32_t fSuccessor = Successor(fs);
        if (fSuccessor != 0) {
            if (IsText(fSuccessor)) {
                Context* cs = CreateSuccessors(false, p);
                if (cs == nullptr)
                    goto restart;
                fSuccessor = Ref(cs);
                SetSuccessor(fs, fSuccessor);
            }
            // The next context is one order longer than the one the symbol was found in. When that
            // reaches the maximum order, the added states can lead straight to it. The text byte
            // just stored is then given back if there are such states, as none of them points to
            // it.
            if (--FOrderFall == 0) {
                successor = fSuccessor;
                FText -= (FMaxContext != FMinContext);
            }
        } else {
            // The symbol has had no successor so far, so it gets a place in the text. The model
            // continues in the present context, and FOrderFall stays as it is because the order
            // has not changed.
            SetSuccessor(fs, successor);
            fSuccessor = Ref(FMinContext);
            if (!HoldUnit(minOrder))
                goto restart;
        }

        unsigned ns = FMinContext->NumStats;
        // The counts of the other symbols beyond one apiece, used below to judge how strongly the
        // found symbol stands out.
        unsigned s0 = FMinContext->SummFreq - ns - (fs->Freq - 1u);
        int order = minOrder;
        for (Context* c = FMaxContext; c != FMinContext; c = Suffix(c))
            ++order;
        for (Context* c = FMaxContext; c != FMinContext; c = Suffix(c), --order) {
            if (IsText(successor) && !HoldUnit(order))
                goto restart;
            unsigned ns1 = c->NumStats;
            if (ns1 != 1) {
                // A unit holds two states, so an even number means that the last unit is full.
                // With 6 states in 3 units the seventh needs a fourth.
                if ((ns1 & 1) == 0) {
                    void* ptr = ExpandUnits(Stats(c), ns1 >> 1);
                    if (ptr == nullptr)
                        goto restart;
                    c->Stats = Ref(ptr);
                }
                // Raises the escape share of a context that knows few of the symbols of the
                // shorter one. With 2 symbols against 10 and SummFreq 12, both tests hold and the
                // sum gains 1 + 2 = 3.
                c->SummFreq = uint16_t(c->SummFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
            } else {
                State* s = static_cast<State*>(AllocUnits(0));
                if (s == nullptr)
                    goto restart;
                *s = *OneState(c);
                // The state had to be copied first, because this assignment and the one to
                // SummFreq overwrite the place it came from.
                c->Stats = Ref(s);
                if (s->Freq < kMaxFreq / 4 - 1)
                    s->Freq = uint8_t(s->Freq * 2);
                else
                    s->Freq = kMaxFreq - 4;
                c->SummFreq = uint16_t(s->Freq + FInitEsc + (ns > 3));
            }
            // Sets the new state's count by comparing cf with multiples of sf. For count 5,
            // SummFreq 14 and s0 10, cf is 200 and sf 24: 200 is at least 144 but below 216, so
            // the count is 4 and SummFreq 18. For count 1, cf is 40 and the count 2, while
            // SummFreq gains 3; the difference goes to the escape.
            uint32_t cf = 2u * fs->Freq * (c->SummFreq + 6u);
            uint32_t sf = s0 + c->SummFreq;
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                c->SummFreq = uint16_t(c->SummFreq + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                c->SummFreq = uint16_t(c->SummFreq + cf);
            }
            State* s = Stats(c) + ns1;
            SetSuccessor(s, successor);
            s->Symbol = fs->Symbol;
            s->Freq = uint8_t(cf);
            c->NumStats = uint16_t(ns1 + 1);
        }
        FMaxContext = FMinContext = Ctx(fSuccessor);
        return;
    }
restart:
    Restart();
}

// Halves the counts of FMinContext when one has passed the limit, sorts its states again and drops
// those that reach 0. The found state may move, so callers must go on with FFoundState and not
// with their own pointer.
void Model::Rescale()
{
    State* stats = Stats(FMinContext);
    State* s = FFoundState;
    {
        // Moves the found state to the front. It is above kMaxFreq and gains 4 more, so it stays
        // ahead of the others after halving, and FFoundState can be set to the first state at the
        // end.
        State tmp = *s;
        for (; s != stats; --s)
            s[0] = s[-1];
        *s = tmp;
    }
    // Subtracting the old counts one by one leaves what SummFreq held beyond them, the escape
    // share.
    unsigned escFreq = FMinContext->SummFreq - s->Freq;
    s->Freq = uint8_t(s->Freq + 4);
    // Below the maximum order the halving rounds up, so a count of 1 survives. At the maximum
    // order it rounds down, and symbols with a count of 1 fall to 0 and are removed.
    unsigned adder = (FOrderFall != 0);
    s->Freq = uint8_t((s->Freq + adder) >> 1);
    unsigned sumFreq = s->Freq;
    unsigned i = FMinContext->NumStats - 1u;
    do {
        escFreq -= (++s)->Freq;
        s->Freq = uint8_t((s->Freq + adder) >> 1);
        sumFreq += s->Freq;
        if (s[0].Freq > s[-1].Freq) {
            State* s1 = s;
            State tmp = *s1;
            do
                s1[0] = s1[-1];
            while (--s1 != stats && tmp.Freq > s1[-1].Freq);
            *s1 = tmp;
        }
    } while (--i);
    if (s->Freq == 0) {
        unsigned numStats = FMinContext->NumStats;
        const int order = FMaxOrder - int(FOrderFall);
        for (State* z = s; z->Freq == 0; --z)
            if (IsText(Successor(z)))
                ReleaseHeldUnit(order);
        // The states are sorted, so those with count 0 are at the end. The scan stops at the
        // latest at the found state, and each symbol dropped adds 1 to the escape share.
        do
            ++i;
        while ((--s)->Freq == 0);
        escFreq += i;
        FMinContext->NumStats = uint16_t(FMinContext->NumStats - i);
        if (FMinContext->NumStats == 1) {
            // Copied out before the array goes to the free list, which overwrites its first bytes.
            // The count then shrinks along with the escape share: 64 with a share of 5 becomes 32
            // with 2, then 16 with 1.
            State tmp = *stats;
            do {
                tmp.Freq = uint8_t(tmp.Freq - (tmp.Freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            InsertNode(stats, U2I((numStats + 1) >> 1));
            *(FFoundState = OneState(FMinContext)) = tmp;
            return;
        }
        unsigned n0 = (numStats + 1) >> 1, n1 = (FMinContext->NumStats + 1u) >> 1;
        if (n0 != n1)
            FMinContext->Stats = Ref(ShrinkUnits(stats, n0, n1));
    }
    // About half of the escape share is kept, rounded up, in line with the halved counts: 5
    // becomes 3.
    FMinContext->SummFreq = uint16_t(sumFreq + escFreq - (escFreq >> 1));
    FFoundState = Stats(FMinContext);
}

// Codes one symbol, or with symbol -1 the end of the stream.
bool Model::EncodeSymbol(RangeEncoder& rc, int symbol)
{
    CountSymbol();
    std::memset(FCharMask, 0xFF, sizeof(FCharMask));
    unsigned numMasked;
    if (FMinContext->NumStats != 1) {
        State* s = Stats(FMinContext);
        // The end symbol -1 equals no byte value, so it takes the escape path in every context and
        // leaves through the test for a missing suffix.
        if (s->Symbol == symbol) {
            rc.Encode(0, s->Freq, FMinContext->SummFreq);
            Update1First(s);
            return true;
        }
        FPrevSuccess = 0;
        uint32_t sum = s->Freq;
        unsigned i = FMinContext->NumStats - 1u;
        do {
            if ((++s)->Symbol == symbol) {
                rc.Encode(sum, s->Freq, FMinContext->SummFreq);
                Update1(s);
                return true;
            }
            sum += s->Freq;
        } while (--i);
        // The escape takes the part of SummFreq above the counts of the symbols.
        rc.Encode(sum, FMinContext->SummFreq - sum, FMinContext->SummFreq);
        FCharMask[s->Symbol] = 0;
        i = FMinContext->NumStats - 1u;
        do
            FCharMask[(--s)->Symbol] = 0;
        while (--i);
        numMasked = FMinContext->NumStats;
    } else {
        uint16_t& bs = BinSumm();
        State* s = OneState(FMinContext);
        if (s->Symbol == symbol) {
            rc.EncodeBin(bs, false);
            // Moves the probability up by about 1/128 of the distance to 16384: 8594 becomes 8594
            // + 128 - 67 = 8655, and an escape would make it 8527. The rounding stops it at 16352
            // above and 95 below, so neither outcome gets an empty interval.
            bs = uint16_t(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
            UpdateBin(s);
            return true;
        }
        rc.EncodeBin(bs, true);
        bs = uint16_t(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        FInitEsc = kExpEscape[bs >> 10];
        FCharMask[s->Symbol] = 0;
        FPrevSuccess = 0;
        numMasked = 1;
    }
    for (;;) {
        // A shorter context holds the symbols of the longer ones too. If it has as many as are
        // masked, it offers nothing new and is passed over without coding an escape; the decoder
        // does the same.
        do {
            ++FOrderFall;
            if (FMinContext->Suffix == 0)
                return false;  // end of stream coded
            FMinContext = Suffix(FMinContext);
        } while (FMinContext->NumStats == numMasked);
        uint32_t escFreq;
        See* see = MakeEscFreq(numMasked, escFreq);
        State* s = Stats(FMinContext);
        uint32_t sum = 0;
        unsigned i = FMinContext->NumStats;
        do {
            int cur = s->Symbol;
            if (cur == symbol) {
                uint32_t low = sum;
                State* s1 = s;
                // The total has to cover the unmasked symbols after the match as well, so the sum
                // runs on to the end while low keeps the start of the interval.
                do {
                    sum += (s->Freq & int(FCharMask[s->Symbol]));
                    ++s;
                } while (--i);
                rc.Encode(low, s1->Freq, sum + escFreq);
                see->Update();
                Update2(s1);
                return true;
            }
            sum += (s->Freq & int(FCharMask[cur]));
            // Masked on the way through, so that after an escape the next shorter context leaves
            // this symbol out.
            FCharMask[cur] = 0;
            ++s;
        } while (--i);
        rc.Encode(sum, escFreq, sum + escFreq);
        // Adds the step's total to the estimate, which raises the escape count for similar
        // contexts. A success does not add anything, so there the part taken by Mean stays
        // removed.
        see->Summ = uint16_t(see->Summ + sum + escFreq);
        numMasked = FMinContext->NumStats;
    }
}

// Decodes one symbol; -1 at the end of the stream.
int Model::DecodeSymbol(RangeDecoder& rc)
{
    // From here on the steps mirror EncodeSymbol; a change to one that the other does not get
    // breaks the format.
    CountSymbol();
    std::memset(FCharMask, 0xFF, sizeof(FCharMask));
    unsigned numMasked;
    if (FMinContext->NumStats != 1) {
        State* s = Stats(FMinContext);
        uint32_t count = rc.GetThreshold(FMinContext->SummFreq);
        uint32_t hiCnt = s->Freq;
        if (count < hiCnt) {
            rc.Decode(0, s->Freq);
            // Read before the update, which may swap the state away or restart the model.
            int sym = s->Symbol;
            Update1First(s);
            return sym;
        }
        FPrevSuccess = 0;
        unsigned i = FMinContext->NumStats - 1u;
        do {
            if ((hiCnt += (++s)->Freq) > count) {
                rc.Decode(hiCnt - s->Freq, s->Freq);
                int sym = s->Symbol;
                Update1(s);
                return sym;
            }
        } while (--i);
        // No encoder step produces such a value, so the input is damaged. It gets a code of its
        // own, apart from the regular end at -1.
        if (count >= FMinContext->SummFreq)
            return -2;
        rc.Decode(hiCnt, FMinContext->SummFreq - hiCnt);
        FCharMask[s->Symbol] = 0;
        i = FMinContext->NumStats - 1u;
        do
            FCharMask[(--s)->Symbol] = 0;
        while (--i);
        numMasked = FMinContext->NumStats;
    } else {
        uint16_t& bs = BinSumm();
        State* s = OneState(FMinContext);
        if (!rc.DecodeBin(bs)) {
            bs = uint16_t(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
            int sym = s->Symbol;
            UpdateBin(s);
            return sym;
        }
        bs = uint16_t(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
        FInitEsc = kExpEscape[bs >> 10];
        FCharMask[s->Symbol] = 0;
        FPrevSuccess = 0;
        numMasked = 1;
    }
    for (;;) {
        do {
            ++FOrderFall;
            if (FMinContext->Suffix == 0)
                return -1;
            FMinContext = Suffix(FMinContext);
        } while (FMinContext->NumStats == numMasked);
        uint32_t escFreq;
        See* see = MakeEscFreq(numMasked, escFreq);
        State* ps[256];
        unsigned n = 0;
        uint32_t hiCnt = 0;
        {
            State* s = Stats(FMinContext);
            // The number left to visit is the difference because the masked symbols are all
            // present here too. The inner search relies on that to stay inside the array.
            unsigned i = FMinContext->NumStats - numMasked;
            do {
                while (FCharMask[s->Symbol] == 0)
                    ++s;
                hiCnt += s->Freq;
                ps[n++] = s++;
            } while (--i);
        }
        uint32_t total = hiCnt + escFreq;
        uint32_t count = rc.GetThreshold(total);
        if (count < hiCnt) {
            uint32_t acc = 0;
            unsigned k = 0;
            // Finds the state whose interval contains count. With counts 3, 2 and 5 and a count of
            // 4, the sum passes 4 at the second state, whose interval starts at 5 - 2 = 3.
            while ((acc += ps[k]->Freq) <= count)
                ++k;
            State* s = ps[k];
            rc.Decode(acc - s->Freq, s->Freq);
            see->Update();
            int sym = s->Symbol;
            Update2(s);
            return sym;
        }
        if (count >= total)
            return -2;
        rc.Decode(hiCnt, escFreq);
        see->Summ = uint16_t(see->Summ + total);
        for (unsigned k = 0; k < n; ++k)
            FCharMask[ps[k]->Symbol] = 0;
        numMasked = FMinContext->NumStats;
    }
}

// Room for the text of a call coding up to symbols bytes: one byte per
// symbol, the end symbol and one to spare.
uint32_t TextCapacity(int32_t symbols)
{
    return uint32_t(symbols > 0 ? symbols : 0) + 2;
}

#ifdef OSTRAFIN_PPMD_PROBES
std::string Model::DescribeContext(uint32_t ref)
{
    std::string out;
    char line[64];
    const uint32_t heapEnd = Ref(FSpillStart + U2B(kSpillUnits));
    // Checked before anything is read, since the caller may pass an arbitrary offset.
    if (ref < Ref(FHeapStart) || ref > heapEnd - kUnitSize)
        return "outside the heap";
    Context* c = Ctx(ref);
    if (c->NumStats == 0)
        return "empty";
    if (c->NumStats == 1) {
        State* s = OneState(c);
        std::snprintf(line, sizeof line, "binary %02X:%u", s->Symbol, s->Freq);
        return line;
    }
    if (c->NumStats > 256 || c->Stats < Ref(FHeapStart) || c->Stats > heapEnd - c->NumStats * 6u)
        return "not a context";
    std::snprintf(line, sizeof line, "ns=%u sum=%u:", c->NumStats, c->SummFreq);
    out += line;
    State* s = Stats(c);
    for (unsigned i = 0; i < c->NumStats; ++i) {
        std::snprintf(line, sizeof line, " %02X:%u", s[i].Symbol, s[i].Freq);
        out += line;
    }
    return out;
}

std::string Model::Describe()
{
    std::string out;
    char line[160];
    auto orderOf = [this](Context* c) {
        int d = 0;
        while (c->Suffix != 0) {
            c = Suffix(c);
            ++d;
        }
        return d;
    };
    std::snprintf(line, sizeof line, "OrderFall=%u PrevSuccess=%u InitEsc=%u\n", FOrderFall, FPrevSuccess, FInitEsc);
    out += line;
    for (Context* c = FMinContext;; c = Suffix(c)) {
        std::snprintf(line, sizeof line, "order %d @%u: ", orderOf(c), Ref(c));
        out += line;
        if (c->NumStats == 1) {
            State* s = OneState(c);
            unsigned col = FT.NS2BSIndx[Suffix(c)->NumStats - 1];
            std::snprintf(line, sizeof line, "binary %02X:%u succ=%u bin[%u][%u+ps]=%u/%u\n", s->Symbol, s->Freq,
                          Successor(s), s->Freq - 1u, col, FBinSumm[s->Freq - 1][col], FBinSumm[s->Freq - 1][col + 1]);
            out += line;
        } else {
            std::snprintf(line, sizeof line, "ns=%u sum=%u:", c->NumStats, c->SummFreq);
            out += line;
            State* s = Stats(c);
            for (unsigned i = 0; i < c->NumStats; ++i) {
                std::snprintf(line, sizeof line, " %02X:%u", s[i].Symbol, s[i].Freq);
                out += line;
            }
            out += "\n";
        }
        if (c->Suffix == 0)
            break;
    }
    out += "secondary escape contexts in use (row,col: mean/shift/count):";
    for (int i = 0; i < 43; ++i)
        for (int k = 0; k < 8; ++k) {
            const See& e = FSee[i][k];
            // Records that still have their starting values are left out, so the list shows those
            // the stream has changed.
            if (e.Summ == uint16_t((4 * i + 10) << (kPeriodBits - 4)) && e.Count == 3)
                continue;
            std::snprintf(line, sizeof line, " %d,%d:%u/%u/%u", i, k, unsigned(e.Summ >> e.Shift), e.Shift, e.Count);
            out += line;
        }
    out += "\n";
    return out;
}
#endif

}  // namespace

#ifdef OSTRAFIN_PPMD_PROBES
// Codes Count bytes without an end symbol and closes the stream at a chosen point of the final
// range, followed by Padding bytes of 0xFF. A Fraction of 0x80000000 with a range of 1000 ends 500
// above low.
std::vector<uint8_t> PPMProbeStream(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint32_t Fraction,
                                    size_t Padding)
{
    std::vector<uint8_t> out(size_t(PPMCompressBound(Count)) + 8 + Padding);
    const uint32_t header = uint32_t(MaxOrder - 1) | (uint32_t(MemoryMB - 1) << 4) | (kVariant << 12);
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(header >> (8 * i));
    Model model(MaxOrder, uint32_t(MemoryMB) << 20, TextCapacity(Count));
    if (!model.Allocate())
        return {};
    RangeEncoder rc(out.data() + 4, out.data() + out.size());
    const auto* in = static_cast<const uint8_t*>(In);
    for (int32_t i = 0; i < Count; ++i)
        model.EncodeSymbol(rc, in[i]);
    rc.FlushValue(rc.Low() + uint32_t((uint64_t(rc.Range()) * Fraction) >> 32));
    uint8_t* end = rc.Position();
    std::memset(end, 0xFF, Padding);
    out.resize(size_t(end - out.data()) + Padding);
    return out;
}

// Returns up to Limit bytes and keeps what was decoded before an end or an error, without telling
// the two apart. A bad header gives an empty string.
std::string PPMDecodePrefix(const void* InBuf, int32_t InSize, int32_t Limit)
{
    const auto* in = static_cast<const uint8_t*>(InBuf);
    if (InSize < 4)
        return {};
    const uint32_t header =
        uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
    if ((header >> 12) != kVariant)
        return {};
    Model model(int(header & 0xF) + 1, uint32_t(((header >> 4) & 0xFF) + 1) << 20, TextCapacity(Limit));
    if (!model.Allocate())
        return {};
    RangeDecoder rc(in + 4, in + InSize);
    std::string out;
    while (int32_t(out.size()) < Limit) {
        int sym = model.DecodeSymbol(rc);
        if (sym < 0)
            break;
        out.push_back(char(sym));
    }
    return out;
}

// Codes Count bytes and then measures the interval of the byte after them, so In must hold Count +
// 1 bytes. Low and High are fractions of the range before that byte, scaled by 2^32.
bool PPMSymbolInterval(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint64_t& Low, uint64_t& High)
{
    const auto* in = static_cast<const uint8_t*>(In);
    std::vector<uint8_t> out(size_t(PPMCompressBound(Count + 1)) + 8);
    Model model(MaxOrder, uint32_t(MemoryMB) << 20, TextCapacity(Count + 1));
    if (!model.Allocate())
        return false;
    RangeEncoder rc(out.data(), out.data() + out.size());
    for (int32_t i = 0; i < Count; ++i)
        model.EncodeSymbol(rc, in[i]);
    const uint32_t low0 = rc.Low(), range0 = rc.Range();
    const uint8_t* mark = rc.Position();
    model.EncodeSymbol(rc, in[Count]);
    const size_t n = size_t(rc.Position() - mark);
    if (n > 8)
        return false;
    // The bytes shifted out while coding the symbol, followed by the new low
    // register, against the old low register scaled to the same length.
    using u128 = unsigned __int128;
    u128 v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | mark[i];
    v = (v << 32) | rc.Low();
    const u128 base = u128(low0) << (8 * n);
    const u128 scale = u128(range0) << (8 * n);
    Low = uint64_t(((v - base) << 32) / scale);
    High = uint64_t(((v + rc.Range() - base) << 32) / scale);
    return true;
}

std::string PPMDescribeModel(const void* In, int32_t Count, int MaxOrder, int MemoryMB)
{
    std::vector<uint8_t> out(size_t(PPMCompressBound(Count)) + 8);
    Model model(MaxOrder, uint32_t(MemoryMB) << 20, TextCapacity(Count));
    if (!model.Allocate())
        return {};
    RangeEncoder rc(out.data(), out.data() + out.size());
    const auto* in = static_cast<const uint8_t*>(In);
    for (int32_t i = 0; i < Count; ++i)
        model.EncodeSymbol(rc, in[i]);
    return model.Describe();
}

// Replays the input and logs the context at offset Ref whenever its description differs from the
// one after the previous byte.
std::string PPMWatchContext(const void* In, int32_t Count, int MaxOrder, int MemoryMB, uint32_t Ref)
{
    std::vector<uint8_t> out(size_t(PPMCompressBound(Count)) + 8);
    Model model(MaxOrder, uint32_t(MemoryMB) << 20, TextCapacity(Count));
    if (!model.Allocate())
        return {};
    RangeEncoder rc(out.data(), out.data() + out.size());
    const auto* in = static_cast<const uint8_t*>(In);
    std::string log, last;
    for (int32_t i = 0; i < Count; ++i) {
        model.EncodeSymbol(rc, in[i]);
        std::string now = model.DescribeContext(Ref);
        if (now != last) {
            char line[48];
            std::snprintf(line, sizeof line, "after byte %d (%02X): ", i, in[i]);
            log += line + now + "\n";
            last = now;
        }
    }
    return log;
}
#endif

bool PPMParametersForMode(int Mode, PPMModeParameters& Parameters)
{
    if (Mode < 1 || Mode > 9)
        return false;
    Parameters.MaxOrder = kModeOrder[Mode];
    Parameters.MemoryMB = kModeMemory[Mode];
    return true;
}

int64_t PPMCompressBound(int32_t InSize)
{
    int64_t n = InSize > 0 ? InSize : 0;
    // Input length plus 5 percent plus 50 bytes: 1000 gives 1100. PPMCompressBuffer takes this as
    // the size of OutBuf, so the caller has to provide that much.
    return n + n / 20 + 50;
}

int32_t PPMCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int MaxOrder, int MemoryMB)
{
    if (InBuf == nullptr || OutBuf == nullptr || InSize < 0 || MaxOrder < 1 || MaxOrder > kMaxOrder || MemoryMB < 1 ||
        MemoryMB > 256)
        return 0;
    const int64_t bound = PPMCompressBound(InSize);
    if (bound > INT32_MAX)
        return 0;
    auto* out = static_cast<uint8_t*>(OutBuf);
    // Order less one in bits 0 to 3, megabytes less one in bits 4 to 11, variant above, stored low
    // byte first. Order 7 with 22 MB gives 0x6156.
    const uint32_t header = uint32_t(MaxOrder - 1) | (uint32_t(MemoryMB - 1) << 4) | (kVariant << 12);
    out[0] = uint8_t(header);
    out[1] = uint8_t(header >> 8);
    out[2] = uint8_t(header >> 16);
    out[3] = uint8_t(header >> 24);

    auto model = std::make_unique<Model>(MaxOrder, uint32_t(MemoryMB) << 20, TextCapacity(InSize));
    if (!model->Allocate())
        return 0;
    RangeEncoder rc(out + 4, out + bound);
    const auto* in = static_cast<const uint8_t*>(InBuf);
    for (int32_t i = 0; i < InSize; ++i) {
        model->EncodeSymbol(rc, in[i]);
        if (rc.Overflow())
            return 0;
    }
    // The header has no length, so this end symbol is what tells the decoder where to stop.
    model->EncodeSymbol(rc, -1);
    rc.Flush();
    // Tested again because the end symbol and the flush write bytes after the last test in the
    // loop.
    if (rc.Overflow())
        return 0;
    return int32_t(rc.Position() - out);
}

int32_t PPMDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutCapacity)
{
    if (InBuf == nullptr || OutBuf == nullptr || InSize < 4 || OutCapacity < 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(InBuf);
    const uint32_t header =
        uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
    // Compares the upper 20 bits as a whole, so the bits above the variant must be zero.
    if ((header >> 12) != kVariant)
        return 0;
    const int maxOrder = int(header & 0xF) + 1;
    const int memoryMB = int((header >> 4) & 0xFF) + 1;

    auto model = std::make_unique<Model>(maxOrder, uint32_t(memoryMB) << 20, TextCapacity(OutCapacity));
    if (!model->Allocate())
        return 0;
    RangeDecoder rc(in + 4, in + InSize);
    auto* out = static_cast<uint8_t*>(OutBuf);
    int32_t n = 0;
    for (;;) {
        int sym = model->DecodeSymbol(rc);
        // A regular end gives the byte count and damaged input gives 0. An empty stream gives 0 as
        // well, so the result alone does not tell those two apart.
        if (sym < 0)
            return sym == -1 ? n : 0;
        // Tested after decoding, so a stream that fills the buffer exactly still gets to its end
        // symbol.
        if (n == OutCapacity)
            return 0;
        out[n++] = uint8_t(sym);
    }
}

}  // namespace engine
