// The keys of the operators' hash tables: a narrow text is hashed and
// compared up to its terminator, whatever the size of the buffer it stands
// in and whatever follows the terminator there.
#include "engine/sql/row_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

// The text in a buffer of size bytes (at least its own): the terminator
// after it where there is room, then bytes that are no part of it.  The
// value reads the buffer (no copy).
struct TTextValue {
    std::vector<char> Bytes;
    TDIZVariant Value;
};

std::unique_ptr<TTextValue> Text(const std::string& text, size_t size)
{
    auto v = std::make_unique<TTextValue>();
    v->Bytes.assign(size, 'x');
    std::copy(text.begin(), text.end(), v->Bytes.begin());
    if (text.size() < size)
        v->Bytes[text.size()] = 0;
    v->Value.SetData(v->Bytes.data(), static_cast<int32_t>(size), TDIZBaseFieldType::bftVarchar, false);
    return v;
}

uint64_t Hash(const TDIZVariant& v)
{
    TDIZKeyKinds kinds(1);
    uint64_t hash = KeyHashSeed;
    EXPECT_TRUE(kinds.Add(0, v, hash));
    return hash;
}

TEST(RowHash, ANarrowTextHashesAndComparesUpToItsTerminatorInBuffersOfAnySize)
{
    // Lengths around the eight bytes the hash reads at a time.
    for (const std::string text :
         {"", "N", "Normal", "sieben!", "genau 8!", "neun Byte", "Mehrwertsteuer 19 %", "0123456789abcdef"}) {
        SCOPED_TRACE("'" + text + "'");
        // Without a terminator (the empty text needs one byte for it).
        const auto exact = Text(text, std::max<size_t>(text.size(), 1));
        for (size_t size = text.size() + 1; size <= text.size() + 17; ++size) {
            const auto inBuffer = Text(text, size);
            EXPECT_EQ(Hash(inBuffer->Value), Hash(exact->Value)) << size << " bytes";
            EXPECT_TRUE(SameKeyValue(inBuffer->Value, exact->Value)) << size << " bytes";
            EXPECT_TRUE(SameKeyValue(exact->Value, inBuffer->Value)) << size << " bytes";
        }
        // One byte more, one less, the last one changed: another key.
        std::vector<std::string> others = {text + "a"};
        if (!text.empty()) {
            others.push_back(text.substr(0, text.size() - 1));
            others.push_back(text.substr(0, text.size() - 1) + "#");
        }
        for (const std::string& other : others) {
            const auto o = Text(other, 24);
            EXPECT_FALSE(SameKeyValue(o->Value, exact->Value)) << other;
            EXPECT_FALSE(SameKeyValue(exact->Value, o->Value)) << other;
            EXPECT_NE(Hash(o->Value), Hash(exact->Value)) << other;
        }
    }
}

}  // namespace
}  // namespace engine
