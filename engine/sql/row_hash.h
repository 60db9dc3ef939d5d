// Hashing of row keys for the relational operators: joins on equality
// keys, grouping, DISTINCT and the set operations find equal keys through a
// hash table while their rows are in memory, instead of sorting them.
//
// Two keys are equal here exactly where the operators' comparison
// (CompareRowValues) finds each pair of their values equal, provided every
// key column holds values of one kind only: integers of any width (by
// value), doubles and currencies (by value, 0 and -0 alike), singles, dates,
// times and date-times, narrow and wide texts (by their units up to the
// terminator: the comparison finds only identical texts equal), logicals
// (by truth); a null is a value of its own.  A NaN (which the comparison
// finds equal to every number), a value of any other type, or a column that
// meets two kinds (an integer and a double compare by value) cannot be
// hashed: the operator then sorts, which gives the same rows.
#pragma once

#include "engine/base/typed_value.h"

#include <cstdint>
#include <vector>

namespace engine {

// The value of an integer of any width, read from its bytes.
int64_t RawIntegerValue(const TDIZVariant& v);

// The kinds the key columns have met.
class TDIZKeyKinds {
public:
    explicit TDIZKeyKinds(size_t columns) : FKinds(columns, Unset) {}
    // Notes the value of key column column and adds it to hash; false when
    // it cannot be hashed or the column has met another kind.
    bool Add(size_t column, const TDIZVariant& value, uint64_t& hash);

private:
    static constexpr int Unset = -1;
    std::vector<int> FKinds;
};

// Two values that a TDIZKeyKinds admitted for the same column: equal as the
// comparison finds them.
bool SameKeyValue(const TDIZVariant& a, const TDIZVariant& b);

// The first hash step of a key.
constexpr uint64_t KeyHashSeed = 0x9e3779b97f4a7c15ULL;

// Keys numbered in the order they were first added (so their first rows
// rise with their numbers), each with the rows that have it chained in the
// order they were added (unless not chained).
class TDIZKeyTable {
public:
    // expected: about the number of rows to come.
    explicit TDIZKeyTable(size_t expected = 0, bool chained = true);
    // Room for the chains of rows 0 .. rows - 1 at once.
    void ReserveRows(size_t rows) { FNext.assign(rows, -1); }

    // The number of the key whose first row same(row) finds equal, or -1.
    template <typename Same> int64_t Find(uint64_t hash, const Same& same) const
    {
        for (size_t i = hash & FMask;; i = (i + 1) & FMask) {
            const int64_t key = FSlotKey[i];
            if (key < 0)
                return -1;
            if (FSlotHash[i] == hash && same(FFirstRow[static_cast<size_t>(key)]))
                return key;
        }
    }
    // Adds row (numbers rising from call to call) to its key, found as Find
    // finds it, or to a new key; true when the key is new.
    template <typename Same> bool Add(uint64_t hash, int64_t row, const Same& same)
    {
        size_t i = hash & FMask;
        for (;; i = (i + 1) & FMask) {
            const int64_t key = FSlotKey[i];
            if (key < 0)
                break;
            if (FSlotHash[i] == hash && same(FFirstRow[static_cast<size_t>(key)])) {
                Chain(static_cast<size_t>(key), row);
                return false;
            }
        }
        FSlotKey[i] = static_cast<int64_t>(FFirstRow.size());
        FSlotHash[i] = hash;
        FFirstRow.push_back(row);
        FLastRow.push_back(row);
        if (FFirstRow.size() * 2 > FSlotKey.size())
            Grow();
        return true;
    }

    size_t KeyCount() const { return FFirstRow.size(); }
    // The bytes the table holds.
    int64_t MemoryBytes() const
    {
        return int64_t((FSlotKey.capacity() + FSlotHash.capacity() + FFirstRow.capacity() + FLastRow.capacity() +
                        FNext.capacity()) *
                       8);
    }
    int64_t FirstRow(size_t key) const { return FFirstRow[key]; }
    // The next row of the same key, -1 after the last.
    int64_t NextRow(int64_t row) const
    {
        const auto r = static_cast<size_t>(row);
        return r < FNext.size() ? FNext[r] : -1;
    }

private:
    void Chain(size_t key, int64_t row);
    void Grow();

    bool FChained;
    size_t FMask = 0;
    std::vector<int64_t> FSlotKey;
    std::vector<uint64_t> FSlotHash;
    std::vector<int64_t> FFirstRow, FLastRow;
    std::vector<int64_t> FNext;
};

}  // namespace engine
