/*
 * Runs the constraint manager against a small table kept in memory pages, with real record and
 * index managers under it. The fixture builds these layers in order of dependence. A test then
 * defines constraints directly or derives them from indexes, builds raw record buffers and passes
 * them to the check. A violation comes back as an error code and message that the test compares
 * with literal values. Uniqueness tests need a record both in the record manager and in the
 * indexes, so a row has to be stored before a duplicate of it can be found.
 */
#include "engine/storage/constraint_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;

struct Outcome {
    int Code = 0;
    std::string Message;
};

// Turns an engine exception into a comparable value; code 0 with an empty message means nothing
// was thrown. Other exception types pass through and fail the test.
template <class F> Outcome Try(F&& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return {e.NativeError, e.Message()};
    }
    return {};
}

class Constraints : public records_test::EngineMemory {
protected:
    void SetUp() override
    {
        records_test::EngineMemory::SetUp();
        DefineFields(FM.FieldDefs(),
                     {{"Id", aftInteger}, {"Name", aftString, 20}, {"Menge", aftInteger}, {"Nr", aftInteger}});
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 3);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 4);
        RM->CreateRecordPageIndex(S);
        // Both managers draw from the one counter, so an index and a constraint never get the same
        // id.
        IM = std::make_unique<TDIZBaseIndexManager>(TDIZIndexTable {&PM, &FM, RM.get(), RM.get()}, nullptr,
                                                    [this] { return NextId++; });
        // The random source is a fixed sequence that keeps generated names repeatable: Seed goes
        // 1, 8, 15, so draws with n = 10 would give 8, then 5.
        CM = std::make_unique<TDIZBaseConstraintManager>(
            &FM, IM.get(), [this] { return NextId++; }, [this](uint32_t n) { return (Seed += 7) % n; });
    }
    // Users go before what they use: the constraint manager holds a pointer to the index manager,
    // which was built on the record manager. All three must be gone before the base class tears
    // down.
    void TearDown() override
    {
        CM.reset();
        IM.reset();
        RM.reset();
        records_test::EngineMemory::TearDown();
    }
    // The constraint is made from the index manager's own definition, looked up by the id
    // CreateIndex returned, not from the local one. That id is also what
    // DeleteConstraintForIndexID takes.
    int32_t Index(const char* name, std::vector<std::string> cols, bool unique, bool primary)
    {
        TDIZIndexDef def;
        def.SetName(name);
        def.SetUnique(unique);
        def.SetPrimary(primary);
        def.SetColumnCount(int32_t(cols.size()));
        for (size_t i = 0; i < cols.size(); ++i)
            def.GetColumn(int32_t(i)) = {cols[i], false, false, 20};
        int32_t id = IM->CreateIndex(S, def);
        CM->AddConstraintFromIndex(*static_cast<TDIZIndexDef*>(IM->IndexDefs().GetDefByObjectId(id)));
        return id;
    }
    // Null pointers for id, name or menge mark that field null; nr is always given a value.
    std::vector<uint8_t> Rec(const int32_t* id, const char* name, const int32_t* menge, int32_t nr = 1)
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        const TDIZFieldDefs& d = FM.FieldDefs();
        if (id)
            PutI32(r.data() + d.GetFieldDef(0)->MemoryOffset(), *id);
        else
            SetFieldNull(r.data(), 0, true);
        // Copies no terminator: the zero-filled buffer supplies it, so the name must be shorter
        // than its field.
        if (name)
            std::memcpy(r.data() + d.GetFieldDef(1)->MemoryOffset(), name, std::strlen(name));
        else
            SetFieldNull(r.data(), 1, true);
        if (menge)
            PutI32(r.data() + d.GetFieldDef(2)->MemoryOffset(), *menge);
        else
            SetFieldNull(r.data(), 2, true);
        PutI32(r.data() + d.GetFieldDef(3)->MemoryOffset(), nr);
        return r;
    }
    // AddRecord comes first because it fills in the id under which the indexes enter the record.
    // No constraint is checked here.
    void Store(const std::vector<uint8_t>& r)
    {
        TDIZPageItemID id;
        RM->AddRecord(S, r.data(), id);
        IM->InsertRecord(S, id, r.data());
    }
    // Without an old record the check runs as an insert, with one as an update. The record count
    // is read at each call, so it follows earlier Store calls.
    Outcome Check(const std::vector<uint8_t>& r, const std::vector<uint8_t>* old = nullptr, bool unique = true)
    {
        return Try([&] {
            CM->CheckConstraints(S, r.data(), old ? old->data() : nullptr, old == nullptr, RM->RecordCount(), true,
                                 unique);
        });
    }

    TDIZBaseFieldManager FM;
    MemoryPages PM {512};
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBaseIndexManager> IM;
    std::unique_ptr<TDIZBaseConstraintManager> CM;
    int32_t NextId = 500;
    uint32_t Seed = 1;
};

TEST_F(Constraints, NotNullAndValueBounds)
{
    TDIZConstraintDefNotNull* nn = CM->ConstraintDefs().AddNotNull();
    nn->SetNames("Name", "Artikel", "");
    TDIZConstraintDefCheck* ck = CM->ConstraintDefs().AddCheck();
    ck->SetNames("Menge", "Artikel", "");
    ck->MinValue().SetAsInteger(1);
    ck->MaxValue().SetAsInteger(999);
    // The definitions name their column only by text so far; linking ties them to the field's
    // object id.
    CM->LinkObjectIds();
    CM->FillConstraintAutoNames();
    EXPECT_EQ(nn->Name(), "$C_NotNull$Artikel$Name");
    EXPECT_EQ(ck->Name(), "$C_Check$Artikel$Menge");

    // The bounds are 1 and 999: one sits on the lower bound and passes, while zero and big lie
    // just outside on either side.
    int32_t one = 1, zero = 0, big = 1000, id = 1;
    struct Row {
        const char* Name;
        const int32_t* Menge;
        int Code;
        const char* Message;
    } rows[] = {
        {"Schraube", &one, 0, ""},
        {"Schraube", nullptr, 0, ""},  // a null value passes a CHECK
        {nullptr, &one, 30026,
         "Constraint '$C_NotNull$Artikel$Name' violated. Value in field 'Name' cannot be null - Native error: 30026"},
        {"Mutter", &zero, 30029,
         "Constraint '$C_Check$Artikel$Menge' violated. Value in field 'Menge' cannot be lower than '1' - Native "
         "error: 30029"},
        {"Mutter", &big, 30030,
         "Constraint '$C_Check$Artikel$Menge' violated. Value in field 'Menge' cannot be greater than '999' - "
         "Native error: 30030"},
    };
    for (const Row& r : rows) {
        Outcome o = Check(Rec(&id, r.Name, r.Menge));
        EXPECT_EQ(o.Code, r.Code) << r.Message;
        if (r.Code) {
            EXPECT_EQ(o.Message, r.Message);
        }
    }
    // Without raising: false and no exception.
    auto bad = Rec(&id, nullptr, &one);
    EXPECT_FALSE(CM->CheckConstraints(S, bad.data(), nullptr, true, 0, false, true));

    // A second unnamed NOT NULL on the same column: same base, a suffix.
    TDIZConstraintDefNotNull* again = CM->ConstraintDefs().AddNotNull();
    again->SetNames("Name", "Artikel", "");
    CM->FillConstraintAutoNames();
    // A match at position 0 is a prefix test; the suffix itself is left open.
    EXPECT_EQ(again->Name().rfind("$C_NotNull$Artikel$Name", 0), 0u);
    EXPECT_GT(again->Name().size(), nn->Name().size());
    TDIZConstraintDefNotNull* missing = CM->ConstraintDefs().AddNotNull();
    missing->SetNames("Gibtsnicht", "Artikel", "");
    EXPECT_EQ(Try([&] { CM->LinkObjectId(*missing); }).Code, 30027);
}

TEST_F(Constraints, UniqueAndPrimaryKeysThroughTheirIndexes)
{
    int32_t pk = Index("PK", {"Id", "Name"}, true, true);
    int32_t uq = Index("UQ", {"Nr"}, true, false);
    ASSERT_EQ(CM->ConstraintDefs().Count(), 2);
    EXPECT_EQ(CM->ConstraintDefs().GetConstraintDef(0)->Name(), "C_PK$Id$Name");
    EXPECT_EQ(CM->ConstraintDefs().GetConstraintDef(1)->Name(), "C_Unique$Nr");
    int32_t one = 1, two = 2;
    // An empty table never reports a duplicate.
    EXPECT_EQ(Check(Rec(&one, "A", nullptr, 7)).Code, 0);
    Store(Rec(&one, "A", nullptr, 7));
    // Nr 8 is new, so only the pair (1, "A") can be the duplicate.
    EXPECT_EQ(Check(Rec(&one, "A", nullptr, 8)).Code, 30319);
    // The reverse case: (2, "A") is a new pair although "A" repeats, and Nr 7 is taken.
    Outcome dupNr = Check(Rec(&two, "A", nullptr, 7));
    EXPECT_EQ(dupNr.Code, 30320);
    EXPECT_EQ(dupNr.Message, "Constraint unique 'C_Unique$Nr' violated. Duplicate found. - Native error: 30320");
    EXPECT_EQ(Check(Rec(&two, "A", nullptr, 8)).Code, 0);
    // One key column null passes the null test, both null do not.
    EXPECT_EQ(Check(Rec(nullptr, "B", nullptr, 9)).Code, 0);
    Outcome bothNull = Check(Rec(nullptr, nullptr, nullptr, 9));
    EXPECT_EQ(bothNull.Code, 30330);
    EXPECT_EQ(bothNull.Message,
              "Constraint 'C_PK$Id$Name' violated. Value in field 'Id,Name' cannot be null - Native error: 30330");
    // An update that keeps the key reports nothing.
    auto stored = Rec(&one, "A", nullptr, 7);
    // Only Menge differs from the stored row. The key (1, "A") and Nr 7 are both in the indexes
    // already, so as an insert this record would be a duplicate.
    auto same = Rec(&one, "A", &two, 7);
    EXPECT_EQ(Check(same, &stored).Code, 0);
    // Unique checks off.
    EXPECT_EQ(Check(Rec(&one, "A", nullptr, 7), nullptr, false).Code, 0);
    // Deleting the unique index removes its constraint.
    CM->DeleteConstraintForIndexID(uq);
    ASSERT_EQ(CM->ConstraintDefs().Count(), 1);
    EXPECT_EQ(CM->ConstraintDefs().GetConstraintDef(0)->ConstraintType(), TDIZConstraintType::ctPK);
    (void)pk;
    PM.CancelChanges(S);
}

}  // namespace
