// A filter condition tested on a record as it is stored, without copying
// the record out or evaluating the expression tree.
//
// The comparisons of a column with a constant, and IS [NOT] NULL of a
// column, that the condition's AND chain starts with are compiled into
// tests on the record's bytes at the column's stored offset; the null
// flags stand where a record buffer has them.  Each test compares as the comparison node does (CompareValues
// with the node's null logic, letter case and partial-key settings), so a
// record the tests refuse is one the expression refuses, with the same
// errors in the same order.  A condition made only of such comparisons is
// decided by the tests alone (Complete); for any other the tests only
// thin out the records the expression must still see.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/engine_types.h"

namespace engine {

class TDIZExpression;
class TDIZExprNode;
class TDIZFieldDefs;

class TDIZStoredRecordFilter {
public:
    // Compiles the expression's tests for records of the layout of
    // fieldDefs (the table the expression's fields are bound to).  A null
    // or empty expression compiles to no test and is complete.  The
    // constants are copied: the expression may change afterwards, the
    // tests keep the values they were compiled with.
    // With memoryLayout the tests read records in the memory layout (the
    // buffer the expression's fields read) instead.
    void Compile(TDIZExpression* expression, const TDIZFieldDefs& fieldDefs, bool memoryLayout = false);
    void Clear();

    // The tests decide the condition alone.
    bool Complete() const { return FComplete; }
    int32_t TestCount() const { return int32_t(FTests.size()); }
    // False when a test refuses the stored record.
    bool Accepts(const uint8_t* stored) const;

private:
    struct Test {
        TDIZDataOperator Operator = TDIZDataOperator::doUNDEFINED;
        bool FieldOnLeft = true;
        bool ThreeValued = true;
        bool CaseInsensitive = false;
        bool BothIntegers = false;
        // A column of a double type beside a constant of its own type:
        // compared as doubles in place.
        bool BothDoubles = false;
        // An equality of two texts of one narrow type with letter case
        // counting: decided by their bytes.
        bool TextEquality = false;
        int32_t ConstTextSize = 0;  // the constant's bytes before its terminator
        int32_t Length = -1;  // characters of a partial comparison
        int32_t FieldNo = -1;
        int32_t Offset = 0;
        int32_t Size = 0;
        TDIZBaseFieldType FieldType = TDIZBaseFieldType::bftUnknown;
        TDIZBaseFieldType ConstType = TDIZBaseFieldType::bftUnknown;
        bool ConstNull = false;
        int64_t ConstInteger = 0;
        double ConstDouble = 0;
        std::vector<uint8_t> Const;
        // Bit r set: the test holds where the comparison's result is r
        // (a TDIZCompareResult, the null rules applied); NumberAnswers is
        // the same for the order of the column against the constant that
        // the number branch finds (turned round where the constant stands
        // on the left).
        uint8_t Answers = 0;
        uint8_t NumberAnswers = 0;
    };
    // Appends the test of node; false when node is no comparison the
    // tests can take.
    bool AddTest(TDIZExprNode* node, const TDIZFieldDefs& fieldDefs, bool memoryLayout);
    static bool Holds(const Test& test, const uint8_t* stored);
    static void ConvertConstToFieldType(Test& test);

    std::vector<Test> FTests;
    bool FComplete = true;
};

}  // namespace engine
