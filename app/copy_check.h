// What a copy between two tables would cut: the texts of the source record
// that do not fit the target's shorter fields (an invoice's PLZ holds 50
// bytes, an address's 5).  The copies of the pages say so after copying.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace data {
class TDataSet;
}

namespace app {

struct CutField {
    std::string name;  // the target field
    int size;  // what it holds, in bytes
};

// For each item of the field list ("*", "Name", "Source->Target"; constants
// "Name=text" are not copied from the source) whose target is a text field:
// the source's current text is longer than the target field.  Missing
// fields are left out, as the copy leaves them out.
std::vector<CutField> fieldsCut(data::TDataSet* source, data::TDataSet* target, std::string_view fieldList);

// "Gekürzt (Feld zu kurz): PLZ auf 5 Zeichen, Name auf 30 Zeichen"; "" for none.
std::string cutFieldsText(const std::vector<CutField>& cut);

}  // namespace app
