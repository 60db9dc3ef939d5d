/*
 * Turns the error list of the header into a constant, sorted table and answers questions about it.
 * The table is built from the same list macro that gives the raise sites their constants, so the
 * two cannot drift apart. A compile-time check proves that the codes rise strictly, and the binary
 * search by code depends on that order. The kinds get their meaning from a second list macro,
 * expanded into a switch. Nothing is built at run time and nothing changes afterwards, so lookups
 * need no set-up call and no locking.
 */
#include "engine/base/error_codes.h"

#include <algorithm>
#include <iterator>

namespace engine {

namespace {

// Maps one list line to one record by position, so the order here must follow the member order of
// TDIZErrorCodeInfo. Name, message and raisedBy all become string views, and swapping two of them
// would still compile and give wrong data. #name turns the constant's identifier into text, so
// ParseInsertFieldNameExpected with 2156 yields Code 2156 and Name "ParseInsertFieldNameExpected".
// The comma at the end of each record separates it from the next, and the last one is allowed in a
// braced list.
#define DIZ_ERROR_CODE_INFO(name, code, message, raisedBy, kind, origin)                                               \
    TDIZErrorCodeInfo {code, #name, message, raisedBy, TDIZErrorKind::kind, TDIZErrorCodeOrigin::origin},
// A plain array: deducing std::array's size from a thousand initialisers
// exceeds clang's template nesting limit.
constexpr TDIZErrorCodeInfo Table[] {DIZ_ENGINE_ERROR_CODES(DIZ_ERROR_CODE_INFO)};
#undef DIZ_ERROR_CODE_INFO

// Compares each entry with its predecessor only, which is enough because "less than" carries over
// from pair to pair. Being constexpr, it can run inside the static_assert below and costs nothing
// at run time.
constexpr bool InCodeOrder()
{
    // Starts at 1 because entry 0 has no predecessor. The test is >= and not >, so a repeated code
    // is refused as well as a misplaced one: 2011 followed by 2156 passes, while 10003 followed by
    // 10003 or by 10002 fails.
    for (size_t i = 1; i < std::size(Table); ++i)
        if (Table[i - 1].Code >= Table[i].Code)
            return false;
    return true;
}
// Stops the build when a new line is put in the wrong place or reuses a number. Without it a
// misordered entry would compile and FindErrorCode could miss codes that are in the table.
static_assert(InCodeOrder(), "error codes must be unique and in code order");

}  // namespace

// Hands out a view of the array itself, not a copy. The array has static storage, so the span and
// the entries it shows stay valid for the whole run.
std::span<const TDIZErrorCodeInfo> ErrorCodeTable()
{
    // The span takes its length from the array type, so it grows with the list and no count has to
    // be maintained.
    return Table;
}

// Binary search, so a lookup among a thousand entries takes about ten comparisons. It is correct
// only while the table is sorted, which the static_assert guarantees. The pointer refers into the
// static table: the caller must not free it, and must test it for null before use.
const TDIZErrorCodeInfo* FindErrorCode(int32_t code)
{
    // Finds the first entry whose code is not below the wanted one. The comparison takes a record
    // on the left and a plain number on the right, the argument order lower_bound uses, so no
    // dummy record has to be made for the search.
    auto it = std::lower_bound(std::begin(Table), std::end(Table), code,
                               [](const TDIZErrorCodeInfo& info, int32_t c) { return info.Code < c; });
    // lower_bound also returns a position when the code is absent, so the entry found has to be
    // compared. For 10001 it stops at 10002, which differs, and the result is null. For a code
    // above the last entry, such as 30945, it returns the end, which must be ruled out first
    // because it cannot be dereferenced.
    return it != std::end(Table) && it->Code == code ? &*it : nullptr;
}

// Returns a view of a string literal, so the text stays valid for the whole run and the caller
// owns nothing.
std::string_view ErrorKindMeaning(TDIZErrorKind kind)
{
    // There is no default label, because the cases come from the same list as the enumerators and
    // so cover each named kind. A kind added to that list gets its case here without an edit.
    switch (kind) {
#define DIZ_KIND_MEANING(name, meaning)                                                                                \
    case TDIZErrorKind::name:                                                                                          \
        return meaning;
        // Expands to one case per kind, for example the case for Locked returning the text that
        // stands beside Locked in the list.
        DIZ_ENGINE_ERROR_KINDS(DIZ_KIND_MEANING)
#undef DIZ_KIND_MEANING
    }
    // Reached only with a value that is no named kind, such as a number cast to the enum. The list
    // names twelve kinds, numbered 0 to 11, so a cast 12 ends here and gives an empty view instead
    // of undefined behaviour.
    return {};
}

}  // namespace engine
