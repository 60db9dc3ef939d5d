// The print parameters of the company record (field Firma.Param): how an
// invoice is laid out on paper, shared by every workstation of the
// database.
//
// Stored text (lines end with CR LF):
//
//   [Param]
//   Key=Value            one line a key; keys already there keep their place,
//   ...                  unknown keys are kept, new keys are appended
//   [Layout]
//   Id;Name;Text;Pos;Len;Orient;Vis
//   1;Menge;Menge;15;0;1;0
//   ...                  one line a position column
//
// A key with an empty value is stored as "Key=".  The column rows are the
// records of the in-memory dataset aLayout (Orient 1 left, 0 centred, -1
// right; Vis 1 visible, -1 invisible, 0 automatic; Len 0 automatic).
//
// The layout page edits a working copy.  Writing it back stores, on top of
// the text the database holds at that moment, only the keys and the column
// rows this workstation changed since it read them, so that a workstation
// with an older copy never undoes another one's newer change.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/db/data_links.h"
#include "platform/rtl/stringlist.h"

#include <map>
#include <string>
#include <vector>

namespace app {

struct PrintParamKey {
    const char* key;
    const char* defaultValue;
};

// Every key with its default, in the order a fresh text lists them.
const std::vector<PrintParamKey>& printParamKeys();
// The default of a key ("" for an unknown key).
std::string printParamDefault(const std::string& key);

// The heading and the eleven default column rows, lines joined by CR LF.
const std::string& defaultLayoutText();

class PrintParams {
public:
    PrintParams();
    ~PrintParams();
    PrintParams(const PrintParams&) = delete;
    PrintParams& operator=(const PrintParams&) = delete;

    // The position columns (fields Id, Name, Text, Pos, Len, Orient, Vis),
    // ordered by Id.  A column text holding ";" or "|" is refused at its
    // post: the stored format cannot quote them.
    data::TClientDataSet aLayout;
    data::TDataSource dbLayout;

    // Reads a stored text: the "[Param]" lines without empty ones (the
    // header in any letter case), and the "[Layout]" rows, or the default
    // rows when the text has none.
    void read(const std::string& stored);
    // Reads the company record's Param (an empty or missing record gives
    // the defaults).
    void readFrom(data::TDataSet& firma);

    // The stored value of a key, "" when missing.
    std::string value(const std::string& key) const;
    // The stored value, or the key's default when it is empty.
    std::string valueOrDefault(const std::string& key) const;
    // valueOrDefault read leniently as a number (unreadable text gives 0).
    int intValue(const std::string& key) const;
    // Sets a key of the working copy (appended when new).
    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, int value) { set(key, std::to_string(value)); }

    // "Vorgabe laden": the eleven default rows replace the working ones.
    void loadDefaultLayout();

    // The working copy as stored text.
    std::string text();
    // The text to store when the database holds storedNow: storedNow itself
    // when this workstation changed nothing since it read, else storedNow
    // with the changed keys and rows of the working copy put in.
    std::string merged(const std::string& storedNow);
    // Writes the working copy into the company record (a record is appended
    // when there is none) when that changes the stored text; the record is
    // read again first.  True when something was written.
    bool writeTo(data::TDataSet& firma);

private:
    struct Parsed {
        rtl::TStringList params;  // "Key=Value" lines
        std::map<std::string, std::string> rows;  // Id -> row line
        std::vector<std::string> rowOrder;  // Ids in stored order
        std::string heading;
    };
    static void parse(const std::string& stored, Parsed& p);
    void fillLayout(const std::string& layoutText);
    std::vector<std::string> layoutLines();
    static std::string assemble(const rtl::TStringList& params, const std::vector<std::string>& layoutLines);

    rtl::TStringList FParams;  // the working "[Param]" lines
    Parsed FBase;  // what was read
};

}  // namespace app
