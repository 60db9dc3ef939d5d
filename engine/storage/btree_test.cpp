/*
 * Runs a B-tree over in-memory 256-byte pages and checks it against simple models held in standard
 * containers. The fixture stores a record under a reference derived from a small id, has the key
 * object turn it into a short key, and passes key and reference to the tree. Changes stay pending
 * in the session until ApplyChanges commits them or CancelChanges drops them, so each check of
 * committed pages comes after one of the two. The pages are read back byte by byte without the
 * tree's own code, and some tests damage those bytes or make page accesses fail to see which error
 * code comes out.
 */
#include "engine/storage/btree.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/field_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using enum TDIZSearchCondition;
using records_test::CodeOf;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;  // session

// The records of the test table, by identifier.
class Rows : public TDIZRecordSource {
public:
    // Keyed by page number and item number, the two parts of a record reference. An entry has to
    // outlive the index entry pointing to it, since both inserting and deleting build the key from
    // the record.
    std::map<std::pair<int32_t, uint16_t>, std::vector<uint8_t>> Map;
    bool ReadRecord(int32_t, const TDIZPageItemID& id, uint8_t* buf) override
    {
        auto it = Map.find({id.PageNo, id.PageItemNo});
        if (it == Map.end())
            return false;
        // Copies as many bytes as were stored, so buf must hold a whole record buffer.
        std::memcpy(buf, it->second.data(), it->second.size());
        return true;
    }
};

// Gives each non-negative id its own reference, seven to a page from page 1000 on: id 9 becomes
// page 1001, item 2. Layout is the page number in 4 bytes, then the item number in 2.
std::array<uint8_t, 6> RefOf(int32_t id)
{
    std::array<uint8_t, 6> r {};
    PutI32(r.data(), 1000 + id / 7);
    PutU16(r.data() + 4, uint16_t(id % 7));
    return r;
}

// What an independent reader finds in the committed pages: the leaf
// entries in link order and the depth of the tree.
struct Walk {
    std::vector<std::vector<uint8_t>> Keys;
    std::vector<std::array<uint8_t, 6>> Refs;
    // Counts pages from the root down to a leaf, both included, so a lone root leaf gives 1.
    int Depth = 0;
};

// Goes down through entry 0 of each node to the leftmost leaf, then follows the next links at h +
// 6 until -1. Nothing here stops a circle of links, so it is meant for undamaged trees.
Walk ReadTree(const MemoryPages& pm, int32_t root, int refSize)
{
    Walk w;
    const size_t h = kDiskPageHeaderSize;
    int32_t no = root;
    for (;;) {
        const std::vector<uint8_t>& p = pm.Image(no);
        ++w.Depth;
        if (p[h + 1] == 1)
            break;
        // At h + 12 stands the key size; entries start at h + 18. A node entry is the key followed
        // by a 4-byte child page number, hence the child of entry 0 at h + 18 + kps.
        uint16_t kps = GetU16(&p[h + 12]);
        no = GetI32(&p[h + 18 + kps]);  // child of entry 0
    }
    while (no != -1) {
        const std::vector<uint8_t>& p = pm.Image(no);
        EXPECT_EQ(GetU16(&p[8]), ptTableIndex);  // page type in the page header
        uint16_t kps = GetU16(&p[h + 12]);
        uint16_t n = GetU16(&p[h + 14]);
        // A leaf entry is the key followed by the reference, without padding, so entry i starts at
        // i * e.
        size_t e = kps + size_t(refSize);
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t* at = &p[h + 18 + i * e];
            w.Keys.emplace_back(at, at + kps);
            // Zero-filled first, so that a reference shorter than 6 bytes still compares in a
            // defined way.
            std::array<uint8_t, 6> r {};
            std::memcpy(r.data(), at + kps, size_t(refSize));
            w.Refs.push_back(r);
        }
        no = GetI32(&p[h + 6]);
    }
    return w;
}

class BTreeFixture : public records_test::EngineMemory {
protected:
    // Has to run before the other helpers: it defines the fields, binds the key to the index
    // columns and commits an empty root. A further call starts a new tree and moves Root to it;
    // the pages of the former tree are not freed here.
    void Build(const std::vector<TDIZIndexColumn>& columns)
    {
        DefineFields(FM.FieldDefs(), {{"Name", aftString, 40}, {"Nr", aftInteger}});
        TDIZIndexDef def;
        def.SetColumnCount(int32_t(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            def.GetColumn(int32_t(i)) = columns[i];
        Key.Assign(def, FM, &Records);
        Root = Tree.CreateRoot(S);
        PM.ApplyChanges(S);
    }
    // Starts from zeroes, so the bytes behind a shorter name are defined. A null pointer marks
    // field 0 as null, which differs from an empty name. The name must fit its field, as the copy
    // goes by the length of the name alone.
    std::vector<uint8_t> Record(const std::string* name, int32_t nr)
    {
        std::vector<uint8_t> rec(size_t(FM.MemoryRecordBufferSize()), 0);
        if (name)
            std::memcpy(rec.data() + FM.FieldDefs().GetFieldDef(0)->MemoryOffset(), name->data(), name->size());
        else
            SetFieldNull(rec.data(), 0, true);
        PutI32(rec.data() + FM.FieldDefs().GetFieldDef(1)->MemoryOffset(), nr);
        return rec;
    }
    // The record must have been added before: at() throws for an unknown id.
    TDIZKeyBuffer KeyOf(int32_t id)
    {
        TDIZKeyBuffer k = Key.AllocShortKeyBuffer();
        auto r = RefOf(id);
        Key.MakeShortKeyFromRecordBuffer(Records.Map.at({GetI32(r.data()), GetU16(r.data() + 4)}).data(), k.data());
        return k;
    }
    void AddRecord(int32_t id, const std::string* name, int32_t nr)
    {
        auto r = RefOf(id);
        Records.Map[{GetI32(r.data()), GetU16(r.data() + 4)}] = Record(name, nr);
    }
    // Leaves the change pending; the caller commits or cancels it. The path the tree fills in is
    // not needed here.
    void Insert(int32_t id)
    {
        TDIZKeyBuffer k = KeyOf(id);
        auto r = RefOf(id);
        TDIZKeyPath path;
        Tree.InsertEntry(S, Root, k.data(), r.data(), path);
    }
    // Returns false if the tree has no entry with this key and reference.
    bool Delete(int32_t id)
    {
        TDIZKeyBuffer k = KeyOf(id);
        auto r = RefOf(id);
        return Tree.DeleteEntry(S, Root, k.data(), r.data());
    }
    // The committed tree holds exactly the model's entries, in full-key
    // order, and passes the integrity check.
    int Verify(const std::set<int32_t>& model)
    {
        Tree.CheckIntegrity(S, Root);
        Walk w = ReadTree(PM, Root, 6);
        // Multisets rather than sets, so that an entry stored twice shows up as a difference.
        std::multiset<std::array<uint8_t, 6>> seen(w.Refs.begin(), w.Refs.end()), want;
        for (int32_t id : model)
            want.insert(RefOf(id));
        EXPECT_EQ(seen, want);
        std::vector<uint8_t> rec(size_t(FM.MemoryRecordBufferSize()));
        // Written as i + 1 < size because size - 1 would wrap around for an empty tree.
        for (size_t i = 0; i + 1 < w.Refs.size(); ++i) {
            TDIZKeyBuffer a = Key.AllocFullKeyBuffer(), b = Key.AllocFullKeyBuffer();
            // Order is judged by full keys made from the records, as shortened keys in the pages
            // may be equal where the records differ. Equal full keys are ordered by reference, so
            // two neighbours can't compare as 0 unless an entry is doubled.
            Key.MakeFullKeyFromRecordID(w.Refs[i].data(), a.data(), S);
            Key.MakeFullKeyFromRecordID(w.Refs[i + 1].data(), b.data(), S);
            int c = Key.CompareFullKeys(a.data(), b.data());
            if (c == 0)
                c = TDIZBTreeKeyRef::CompareReferences(w.Refs[i].data(), w.Refs[i + 1].data(), 6);
            EXPECT_LT(c, 0) << "entries " << i << " and " << i + 1 << " out of order";
            if (c >= 0)
                break;
        }
        EXPECT_EQ(PM.DirtyPageCount(S), 0);
        return w.Depth;
    }

    MemoryPages PM {256};
    TDIZBaseFieldManager FM;
    Rows Records;
    TDIZRecordKeyRef Key;
    // Keeps working with Key and PM by address, which is why Build can assign new columns to Key
    // without making a new tree, and why both are declared before it.
    TDIZBTree Tree {&PM, &Key};
    int32_t Root = -1;
};

// The first three names agree in their first 20 characters, the length the string columns below
// are built with, so shortened keys alone can't tell them apart. Others differ only in case or in
// how an umlaut or ß is written.
const std::string Names[] = {
    "Musterfirma GmbH & Co. KG Nord",
    "Musterfirma GmbH & Co. KG Süd",
    "Musterfirma GmbH & Co. KG",
    "musterfirma gmbh & co. kg süd",
    "Müller",
    "Mueller",
    "Müller-Lüdenscheidt",
    "Straße",
    "Strasse",
    "Abc",
    "abc",
    "Zahnarztpraxis Dr. Schäfer-Öztürk",
};

TEST_F(BTreeFixture, FreshRootAndRootSplitLayout)
{
    Build({{"Nr", false, false, 0}});
    const size_t h = kDiskPageHeaderSize;
    {
        const std::vector<uint8_t>& p = PM.Image(Root);
        EXPECT_EQ(GetU16(&p[8]), ptTableIndex);
        EXPECT_EQ(p[h + 0], 1);  // root
        EXPECT_EQ(p[h + 1], 1);  // leaf
        EXPECT_EQ(GetI32(&p[h + 2]), -1);
        EXPECT_EQ(GetI32(&p[h + 6]), -1);
        EXPECT_EQ(p[h + 10], 1);  // HasKeys
        EXPECT_EQ(p[h + 11], 0);  // HasSuffixes
        // One byte for null or not null, then the 4 bytes of the integer.
        EXPECT_EQ(GetU16(&p[h + 12]), 5);
        EXPECT_EQ(GetU16(&p[h + 14]), 0);
        EXPECT_EQ(GetU16(&p[h + 16]), 0);
    }
    TDIZKeyPath pos;
    EXPECT_FALSE(Tree.GetFirstPosition(S, Root, pos));
    // Even without a condition, where any entry would do, an empty tree has nothing to find.
    EXPECT_FALSE(Tree.FindByCondition(S, Root, true, nullptr, scNone, pos));

    // INTEGER key: 5 key bytes + 6 reference bytes; (216 - 18) div 11 = 18
    // entries fit the leaf, the 19th splits it into 9 and 10 when it lands
    // inside the page (at the end it would leave the left page full).
    for (int32_t i = 0; i < 19; ++i)
        AddRecord(i, nullptr, 100 + i);
    // Id 9 comes last on purpose. The full leaf holds 100 to 108 and 110 to 118, so key 109 lands
    // in the middle, giving 9 entries on the left and 109 to 118 on the right.
    for (int32_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 9})
        Insert(i);
    PM.ApplyChanges(S);
    const std::vector<uint8_t>& root = PM.Image(Root);
    EXPECT_EQ(root[h + 0], 1);
    EXPECT_EQ(root[h + 1], 0);
    ASSERT_EQ(GetU16(&root[h + 14]), 2);
    // Size of a node entry: 5 key bytes and 4 bytes of child page number.
    size_t e = 5 + 4;
    for (size_t b = 0; b < 5; ++b)
        EXPECT_EQ(root[h + 18 + b], 0) << "entry 0 has an all-zero key";
    int32_t a = GetI32(&root[h + 18 + 5]);
    int32_t bNo = GetI32(&root[h + 18 + e + 5]);
    EXPECT_EQ(root[h + 18 + e], 0);  // not null
    // Skips the null byte of entry 1 to reach its integer, the separator between the two leaves.
    EXPECT_EQ(GetI32(&root[h + 18 + e + 1]), 100 + 9);  // first key of the right half
    const std::vector<uint8_t>& left = PM.Image(a);
    const std::vector<uint8_t>& right = PM.Image(bNo);
    EXPECT_EQ(GetU16(&left[h + 14]), 9);
    EXPECT_EQ(GetU16(&right[h + 14]), 10);
    EXPECT_EQ(GetI32(&left[h + 6]), bNo);
    EXPECT_EQ(GetI32(&right[h + 2]), a);
    EXPECT_EQ(GetI32(&left[h + 2]), -1);
    EXPECT_EQ(GetI32(&right[h + 6]), -1);
    EXPECT_EQ(left[h + 0], 0);
    EXPECT_EQ(GetI32(&left[h + 18 + 11 + 1]), 101);  // entry 1 of the left half: key 101
    // Compares the low bytes of the page number of reference 1. Its fourth byte is 0 for page
    // 1000, so three bytes are enough.
    EXPECT_EQ(GetI32(&left[h + 18 + 11 + 5]), RefOf(1)[0] | RefOf(1)[1] << 8 | RefOf(1)[2] << 16);

    // A reference that is not there: false and no page changed.
    std::array<uint8_t, 6> other = RefOf(500);
    TDIZKeyBuffer k = KeyOf(3);
    EXPECT_FALSE(Tree.DeleteEntry(S, Root, k.data(), other.data()));
    EXPECT_EQ(PM.DirtyPageCount(S), 0);
}

// Keys arriving in order (autoincrement numbers, ascending or descending)
// leave every page they passed full, leaves and nodes alike; keys in random
// order still split in the middle.  The tree stays whole either way.
TEST_F(BTreeFixture, KeysInOrderLeaveFullPagesBehind)
{
    struct Case {
        const char* Name;
        bool Descending;  // the index
        int Order;  // 0 ascending, 1 descending, 2 random, 3 six values taking turns
    };
    const Case cases[] = {
        {"ascending keys", false, 0},
        {"descending keys", false, 1},
        {"ascending keys, descending index", true, 0},
        {"random keys", false, 2},
        {"six values taking turns (a non-unique index)", false, 3},
    };
    constexpr int32_t kRows = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Build({{"Nr", c.Descending, false, 0}});
        std::vector<int32_t> order(kRows);
        // Counts down from 2999 for the descending case; the other cases start from rising ids.
        for (int32_t i = 0; i < kRows; ++i)
            order[size_t(i)] = c.Order == 1 ? kRows - 1 - i : i;
        // The fixed seed gives the generator the same numbers on each run.
        if (c.Order == 2)
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::set<int32_t> model;
        for (int32_t i : order) {
            // With six values in turn, the keys run 0 to 5 and start again, so each value gets 500
            // entries and new ones land at six places in the tree.
            AddRecord(i, nullptr, c.Order == 3 ? i % 6 : 1000 + i);
            Insert(i);
            model.insert(i);
        }
        PM.ApplyChanges(S);
        Verify(model);
        // Every page of a level but its first and last is full: leaves
        // completely, nodes but for one entry (a node's first entry stays
        // with it when keys arrive in falling order).
        const size_t h = kDiskPageHeaderSize;
        int32_t first = Root;
        int levels = 0, notFull = 0, pages = 0;
        for (;;) {
            ++levels;
            const std::vector<uint8_t>& p = PM.Image(first);
            const bool leaf = p[h + 1] == 1;
            const size_t entrySize = GetU16(&p[h + 12]) + (leaf ? 6u : 4u);
            // From the 256-byte page, 198 bytes remain for entries: 18 of 11 bytes in a leaf, 22
            // of 9 bytes in a node. A node may therefore hold 21 and still count as full.
            const int32_t capacity = int32_t((p.size() - h - 18) / entrySize);
            for (int32_t no = first; no != -1;) {
                const std::vector<uint8_t>& q = PM.Image(no);
                const int32_t next = GetI32(&q[h + 6]);
                ++pages;
                // Skips the first and last page of a level, which may be partly filled whichever
                // way the keys arrive.
                if (next != -1 && no != first && GetU16(&q[h + 14]) < capacity - (leaf ? 0 : 1))
                    ++notFull;
                no = next;
            }
            if (leaf)
                break;
            first = GetI32(&p[h + 18 + GetU16(&p[h + 12])]);
        }
        // 3000 entries need at least 167 leaves, and with 22 children a node these need at least 8
        // nodes, so a third level has to exist. Without it the check of nodes would say little.
        EXPECT_GE(levels, 3);
        if (c.Order == 2)
            EXPECT_GT(notFull, pages / 3) << "random keys fill pages about three quarters";
        else if (c.Order == 3)
            EXPECT_LT(notFull, pages / 10) << "of " << pages << " pages (splits in the middle leave about two thirds "
                                           << "half empty)";
        else
            EXPECT_EQ(notFull, 0) << "of " << pages << " pages";
        Records.Map.clear();
    }
}

struct ModelCase {
    const char* Name;
    std::vector<TDIZIndexColumn> Columns;
    uint32_t Seed;
};

TEST_F(BTreeFixture, RandomChangesAgainstAModel)
{
    const ModelCase cases[] = {
        {"shortened string, case and umlauts", {{"Name", false, false, 20}}, 11},
        {"string descending + integer", {{"Name", true, true, 20}, {"Nr", false, false, 0}}, 12},
        {"integer with heavy duplicates", {{"Nr", false, false, 0}}, 13},
        {"integer descending", {{"Nr", true, false, 0}}, 14},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Records.Map.clear();
        Build(c.Columns);
        std::mt19937 rng(c.Seed);
        std::set<int32_t> model;
        int32_t nextId = 0;
        int maxDepth = 0;
        for (int step = 0; step < 1500; ++step) {
            // Grows for 900 steps with three inserts to one delete, then shrinks with one insert
            // to two deletes, so pages both split and empty out under the same tree.
            bool grow = step < 900 ? rng() % 4 != 0 : rng() % 3 == 0;
            if (grow || model.empty()) {
                int32_t id = nextId++;
                // One number more than there are names; the extra one stands for a null name.
                int which = int(rng() % (std::size(Names) + 1));
                const std::string* name = which < int(std::size(Names)) ? &Names[which] : nullptr;
                // The cast comes before the subtraction, as the generator's result is unsigned and
                // would wrap below zero. Values run from -5 to 19, so duplicates and negative keys
                // both occur.
                AddRecord(id, name, int32_t(rng() % 25) - 5);
                Insert(id);
                model.insert(id);
            } else {
                auto it = model.begin();
                std::advance(it, rng() % model.size());
                ASSERT_TRUE(Delete(*it)) << "step " << step;
                model.erase(it);
            }
            PM.ApplyChanges(S);
            ASSERT_NO_THROW(maxDepth = std::max(maxDepth, Verify(model))) << "step " << step;
            // A failed EXPECT inside Verify doesn't stop the test, so it is stopped here, at the
            // first step that went wrong.
            if (HasFailure())
                return;
        }
        // 256-byte pages: 6 string entries or 18 integer entries a leaf.
        EXPECT_GE(maxDepth, c.Columns[0].FieldName == "Name" ? 4 : 3);
        // Takes out what is left, lowest id first, to lead the tree through each smaller size down
        // to none.
        while (!model.empty()) {
            ASSERT_TRUE(Delete(*model.begin()));
            model.erase(model.begin());
            PM.ApplyChanges(S);
            Verify(model);
        }
        EXPECT_EQ(Verify(model), 1);  // back to one empty root leaf
        // Pages emptied on the way must have been given back; only the root is left.
        EXPECT_EQ(PM.Store.size(), 1u);
        // Removes the last root too, so the page count of the next case starts from nothing.
        PM.Store.clear();
    }
}

TEST_F(BTreeFixture, ConditionSearchesFindTheFirstAndLastMatch)
{
    Build({{"Nr", false, false, 0}});
    std::mt19937 rng(5);
    std::vector<std::pair<int32_t, int32_t>> model;  // (key, id) in index order
    for (int32_t id = 0; id < 400; ++id) {
        int32_t nr = int32_t(rng() % 40) * 2;  // even keys, many duplicates
        AddRecord(id, nullptr, nr);
        Insert(id);
        model.push_back({nr, id});
    }
    PM.ApplyChanges(S);
    // Equal keys are ordered by the tree's own comparison of references, so the model doesn't rely
    // on ids and references sorting alike.
    auto refLess = [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
        if (a.first != b.first)
            return a.first < b.first;
        auto ra = RefOf(a.second), rb = RefOf(b.second);
        return TDIZBTreeKeyRef::CompareReferences(ra.data(), rb.data(), 6) < 0;
    };
    std::sort(model.begin(), model.end(), refLess);
    auto matches = [](TDIZSearchCondition op, int32_t k, int32_t v) {
        switch (op) {
        case scEqual:
            return k == v;
        case scLower:
            return k < v;
        case scGreater:
            return k > v;
        case scLowerEqual:
            return k <= v;
        case scGreaterEqual:
            return k >= v;
        default:
            // scNone sets no bound, so the expected entry is the first or last of the whole index.
            return true;
        }
    };
    std::vector<uint8_t> rec = Record(nullptr, 0);
    // Stored keys are even and lie within 0 to 78, so this range also tries odd values between
    // them and values beyond both ends. For 7, scEqual finds nothing, scLower from the end gives
    // the last entry with 6, and scGreater from the start the first with 8.
    for (int32_t v = -3; v <= 82; ++v) {
        PutI32(rec.data() + FM.FieldDefs().GetFieldDef(1)->MemoryOffset(), v);
        TDIZKeyBuffer key = Key.AllocShortKeyBuffer();
        Key.MakeShortKeyFromRecordBuffer(rec.data(), key.data());
        for (TDIZSearchCondition op : {scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
            for (bool first : {true, false}) {
                const std::pair<int32_t, int32_t>* want = nullptr;
                // Leaves the loop at the first match when the first is wanted; otherwise runs on,
                // so that want ends up at the last match.
                for (const auto& m : model)
                    if (matches(op, m.first, v)) {
                        want = &m;
                        if (first)
                            break;
                    }
                TDIZKeyPath pos;
                bool found = Tree.FindByCondition(S, Root, first, key.data(), op, pos);
                ASSERT_EQ(found, want != nullptr) << "op " << int(op) << " value " << v << " first " << first;
                if (!found)
                    continue;
                std::array<uint8_t, 6> ref {};
                // Passing nullptr for the key asks for the reference alone.
                Tree.ReadEntry(S, pos, nullptr, ref.data());
                EXPECT_EQ(ref, RefOf(want->second)) << "op " << int(op) << " value " << v << " first " << first;
            }
        // The exact entry of every record is found by key and reference.
    }
    for (const auto& m : model) {
        TDIZKeyPath pos;
        TDIZKeyBuffer k = KeyOf(m.second);
        auto r = RefOf(m.second);
        ASSERT_TRUE(Tree.FindEntry(S, Root, k.data(), r.data(), pos));
        std::array<uint8_t, 6> got {};
        Tree.ReadEntry(S, pos, nullptr, got.data());
        EXPECT_EQ(got, r);
    }
    EXPECT_EQ(PM.DirtyPageCount(S), 0);
}

// A bound searched from a leaf position (a cursor's kept place) finds the
// entry the descent finds, or nothing where the descent finds nothing, or
// leaves it to the descent, which it does only where the edge lies outside
// the leaf it starts from; from some places it finds it in the leaf beside.
TEST_F(BTreeFixture, ABoundSearchedNearAKeptPlaceFindsWhatTheDescentFinds)
{
    using enum TDIZBTree::TNearSearch;
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending index" : "ascending index");
        Build({{"Nr", descending, false, 0}});
        std::mt19937 rng(11);
        for (int32_t id = 0; id < 300; ++id) {
            AddRecord(id, nullptr, int32_t(rng() % 60) * 2);  // even keys, many duplicates
            Insert(id);
        }
        PM.ApplyChanges(S);
        // Collected by stepping through the whole index, and used below as starting points for
        // each bound.
        std::vector<TDIZKeyPath> places;  // every leaf position, in order
        TDIZKeyPath at;
        for (bool more = Tree.GetFirstPosition(S, Root, at); more; more = Tree.GetNextPosition(S, at))
            places.push_back(at);
        // Three items mean two levels of nodes above the leaves, so neighbouring leaves can hang
        // under different parents.
        ASSERT_GE(places.front().Count, 3);
        auto leafOf = [](const TDIZKeyPath& p) { return p.Items[size_t(p.Count - 1)].PageNo; };
        // Compares the path on each level, not just the leaf, and only the items in use below
        // Count.
        auto same = [](const TDIZKeyPath& a, const TDIZKeyPath& b) {
            if (a.Count != b.Count)
                return false;
            for (int32_t i = 0; i < a.Count; ++i)
                if (a.Items[size_t(i)].PageNo != b.Items[size_t(i)].PageNo ||
                    a.Items[size_t(i)].EntryNo != b.Items[size_t(i)].EntryNo)
                    return false;
            return true;
        };
        std::vector<uint8_t> rec = Record(nullptr, 0);
        int inLeafBeside = 0;
        for (int32_t v = -1; v <= 121; ++v) {
            PutI32(rec.data() + FM.FieldDefs().GetFieldDef(1)->MemoryOffset(), v);
            TDIZKeyBuffer key = Key.AllocShortKeyBuffer();
            Key.MakeShortKeyFromRecordBuffer(rec.data(), key.data());
            for (const auto& [op, first] : {std::pair {scGreaterEqual, true}, std::pair {scGreater, true},
                                            std::pair {scLowerEqual, false}, std::pair {scLower, false}}) {
                // The full descent supplies the expected result, so the same loop serves both
                // index directions without a model of its own.
                TDIZKeyPath want;
                const bool any = Tree.FindByCondition(S, Root, first, key.data(), op, want);
                for (size_t i = 0; i < places.size(); ++i) {
                    SCOPED_TRACE("value " + std::to_string(v) + " op " + std::to_string(int(op)) + " from place " +
                                 std::to_string(i));
                    TDIZKeyPath got;
                    std::array<uint8_t, 6> ref {}, wantRef {};
                    const TDIZBTree::TNearSearch r =
                        Tree.FindByConditionNear(S, places[i], first, key.data(), op, got, ref.data());
                    if (r == None) {
                        EXPECT_FALSE(any);
                    } else if (r == Undecided) {
                        // Leaving the answer open is allowed only when there is no match or the
                        // match lies in another leaf.
                        EXPECT_TRUE(!any || leafOf(want) != leafOf(places[i])) << "the edge lies in its own leaf";
                    } else {
                        ASSERT_TRUE(any);
                        EXPECT_TRUE(same(got, want)) << "found elsewhere than the descent";
                        Tree.ReadEntry(S, want, nullptr, wantRef.data());
                        EXPECT_EQ(ref, wantRef);
                        inLeafBeside += leafOf(got) != leafOf(places[i]);
                    }
                }
            }
        }
        // Makes sure that the step into a neighbouring leaf was really taken at least once.
        EXPECT_GT(inLeafBeside, 0);
        Records.Map.clear();
    }
    EXPECT_EQ(PM.DirtyPageCount(S), 0);
}

TEST_F(BTreeFixture, AFailedChangeLeavesNothingBehindOnceCancelled)
{
    // Every page access of an insert or delete fails once in turn; after
    // the session's changes are cancelled the committed tree is unchanged,
    // every page was given back, and the change then succeeds.
    Build({{"Name", false, false, 20}});
    std::mt19937 rng(21);
    std::set<int32_t> model;
    int32_t nextId = 0;
    int64_t injected = 0;
    for (int step = 0; step < 160; ++step) {
        bool grow = step < 110 || rng() % 3 == 0;
        int32_t id = -1;
        if (grow || model.empty()) {
            id = nextId++;
            AddRecord(id, &Names[rng() % std::size(Names)], 0);
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            id = *it;
        }
        // Raises the number of the failing access by one each round until the change gets through,
        // which means it needed fewer than k accesses.
        for (int64_t k = 1;; ++k) {
            PM.Accesses = 0;
            PM.FailAt = k;
            int code = CodeOf([&] {
                // The model stays as it was until the change succeeds, so each round repeats the
                // same insert or delete.
                if (grow || model.empty() || !model.count(id))
                    Insert(id);
                else
                    ASSERT_TRUE(Delete(id));
            });
            // Switched off before anything else, since cancelling and verifying access pages too
            // and must not fail.
            PM.FailAt = -1;
            if (code == 0)
                break;
            ASSERT_EQ(code, 10469);
            ++injected;
            PM.CancelChanges(S);
            Verify(model);
            if (HasFailure())
                return;
        }
        // An id already in the model was a delete, a new one an insert, so switching its
        // membership follows the change.
        if (model.count(id))
            model.erase(id);
        else
            model.insert(id);
        PM.ApplyChanges(S);
        Verify(model);
        if (HasFailure())
            return;
    }
    // Guards against a run in which hardly a failure was raised and the checks above proved
    // nothing.
    EXPECT_GT(injected, 500);
}

TEST_F(BTreeFixture, EmptyDropAndKeysTooLong)
{
    Build({{"Nr", false, false, 0}});
    for (int32_t i = 0; i < 100; ++i) {
        AddRecord(i, nullptr, i);
        Insert(i);
    }
    PM.ApplyChanges(S);
    // 100 entries at 18 a leaf take at least 6 leaves, and a root above them.
    EXPECT_GT(PM.Store.size(), 5u);
    // Empty gives back all pages but the root, which stays usable under the same number; Drop
    // below gives back the root as well.
    Tree.Empty(S, Root);
    PM.ApplyChanges(S);
    EXPECT_EQ(PM.Store.size(), 1u);
    EXPECT_EQ(Verify({}), 1);
    Tree.Drop(S, Root);
    PM.ApplyChanges(S);
    EXPECT_TRUE(PM.Store.empty());

    // A key that leaves room for fewer than three entries a page.
    DefineFields(FM.FieldDefs(), {{"Name", aftString, 80}});
    TDIZIndexDef def;
    def.SetColumnCount(1);
    def.GetColumn(0) = {"Name", false, false, 0};
    Key.Assign(def, FM, &Records);
    // Three entries in 198 bytes leave 66 each, or 60 for the key beside its 6 reference bytes. A
    // key over the 80-character field is too long, so the root is refused.
    EXPECT_EQ(CodeOf([&] { Tree.CreateRoot(S); }), 20019);
    PM.CancelChanges(S);
}

TEST_F(BTreeFixture, IntegrityCheckFindsDamage)
{
    Build({{"Nr", false, false, 0}});
    for (int32_t i = 0; i < 60; ++i) {
        AddRecord(i, nullptr, i);
        Insert(i);
    }
    PM.ApplyChanges(S);
    Walk w = ReadTree(PM, Root, 6);
    ASSERT_GE(w.Depth, 2);
    const size_t h = kDiskPageHeaderSize;
    // Swap two keys inside a leaf.
    int32_t leafNo = GetI32(&PM.Image(Root)[h + 18 + 5]);
    std::vector<uint8_t> saved = PM.Store[leafNo];
    std::vector<uint8_t>& leaf = PM.Store[leafNo];
    // Exchanges the integers of entries 0 and 1 but leaves null bytes and references in place, so
    // just the key order is wrong.
    std::swap_ranges(&leaf[h + 18 + 1], &leaf[h + 18 + 5], &leaf[h + 18 + 11 + 1]);
    PM.SetCacheCapacity(0);  // read the damaged images, not cached copies
    TDIZPageManager& base = PM;
    base.CancelChanges(S);
    // Checks a copy of the stored pages through a new page manager, so nothing held from earlier
    // reads can hide the damage. The copy is made at each call and so includes the latest change
    // to the store.
    auto fresh = [&] {
        MemoryPages copy(256);
        copy.Store = PM.Store;
        TDIZBTree t(&copy, &Key);
        t.CheckIntegrity(S, Root);
    };
    EXPECT_EQ(CodeOf(fresh), 20028);
    PM.Store[leafNo] = saved;
    // Shows that the restored page passes again, so the next code comes from the next damage
    // alone.
    EXPECT_EQ(CodeOf(fresh), 0);
    // A broken sibling link.
    PutI32(&PM.Store[leafNo][h + 6], 9999);
    // The next link at h + 6 now names page 9999 instead of the neighbouring leaf.
    EXPECT_EQ(CodeOf(fresh), 20034);
    PM.Store[leafNo] = saved;
    // A separator above the next child's entries.
    std::vector<uint8_t> rootSaved = PM.Store[Root];
    // Overwrites the integer in entry 1 of the root, past entry 0 of 9 bytes and the null byte.
    // The keys below it go no higher than 59.
    PutI32(&PM.Store[Root][h + 18 + 9 + 1], 1000000);
    EXPECT_EQ(CodeOf(fresh), 20031);
    PM.Store[Root] = rootSaved;
}

}  // namespace

namespace {

// Links of a damaged file that lead back: a walk along the leaves ends
// with a code instead of going round, and the drop of the tree ends.
TEST_F(BTreeFixture, WalksAndDropsOverLinksThatLeadBackEnd)
{
    Build({{"Nr", false, false, 0}});
    for (int32_t i = 0; i < 60; ++i) {
        AddRecord(i, nullptr, i);
        Insert(i);
    }
    PM.ApplyChanges(S);
    ASSERT_GE(ReadTree(PM, Root, 6).Depth, 2);
    const size_t h = kDiskPageHeaderSize;
    const int32_t firstLeaf = GetI32(&PM.Image(Root)[h + 18 + 5]);
    const std::vector<uint8_t> leafSaved = PM.Store[firstLeaf], rootSaved = PM.Store[Root];
    PM.SetCacheCapacity(0);  // read the damaged images, not cached copies
    // Returns the number of steps after the first entry, so 60 entries give 59. Going on past 1000
    // steps can only mean a circle, reported as -1 so that the test itself ends.
    auto walk = [&] {
        TDIZKeyPath p;
        int steps = 0;
        if (Tree.GetFirstPosition(S, Root, p))
            while (Tree.GetNextPosition(S, p))
                if (++steps > 1000)
                    return -1;
        return steps;
    };
    EXPECT_EQ(walk(), 59);
    // Damage writes straight into the stored pages, past the page manager. Walk and Drop are the
    // codes expected from the two operations, 0 meaning that it ends without an error.
    struct Case {
        const char* What;
        std::function<void()> Damage;
        int Walk, Drop;
    };
    // The first two cases change the next link of the first leaf. The other two leave the leaf
    // links alone and change the second child number in the root, and the walk has to report these
    // as well.
    const Case cases[] = {
        {"a leaf linked to itself", [&] { PutI32(&PM.Store[firstLeaf][h + 6], firstLeaf); }, 20100, 0},
        {"a leaf linked past its neighbour", [&] { PutI32(&PM.Store[firstLeaf][h + 6], Root); }, 20100, 0},
        {"a node leading to one child twice", [&] { PutI32(&PM.Store[Root][h + 18 + 9 + 5], firstLeaf); }, 20100, 0},
        {"a node leading back to itself", [&] { PutI32(&PM.Store[Root][h + 18 + 9 + 5], Root); }, 20100, 0},
    };
    for (const Case& c : cases) {
        c.Damage();
        EXPECT_EQ(CodeOf([&] { EXPECT_GE(walk(), 0); }), c.Walk) << c.What;
        // The drop ends too (it met the root again below itself before).
        EXPECT_EQ(CodeOf([&] { Tree.Drop(S, Root); }), c.Drop) << c.What;
        TDIZPageManager& base = PM;
        // Cancelling undoes the pending drop, but not the damage, which was no change of the
        // session. The saved images are therefore put back by hand before the next case.
        base.CancelChanges(S);
        PM.Store[firstLeaf] = leafSaved;
        PM.Store[Root] = rootSaved;
    }
    // The full walk works again, so no case has left anything behind in the tree.
    EXPECT_EQ(walk(), 59);
}

}  // namespace
