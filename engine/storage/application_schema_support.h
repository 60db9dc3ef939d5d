// The invoicing application's twelve tables as the tests build them
// through cursor calls: their columns and indexes, the definitions made
// from them, and a row of values for every non-BLOB column.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/metadata.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/record_layout.h"
#include "platform/rtl/stringlist.h"

namespace app_schema {

using namespace engine;
using enum TDIZAdvancedFieldType;

// BuildDefs takes these strings apart at their exact separators, so a missing space after a comma
// or a colon changes the result. An empty index string stands for a table without indexes.
struct TableLayout {
    const char* name;
    const char* columns;  // "Name TYPE[(size)]" separated by ", "
    // Indexes: "NAME[!|*]: col[ NOCASE], ..." separated by "; " ("!"
    // unique, "*" primary key).
    const char* indexes;
};

// The order of the entries counts: the tests give a table 3 rows plus its position in this array,
// so Artikel at 0 gets 3 rows, Adresse 4 and Status at 11 gets 14. A table inserted in the middle
// shifts the expected counts of those after it.
inline const TableLayout kSchema[] = {
    {"Artikel",
     "ArtikelNr VARCHAR(16), ArtikelGruppe VARCHAR(12), Bezeichnung VARCHAR(50), MwstC VARCHAR(3), Feld1 VARCHAR(30), "
     "Feld2 VARCHAR(30), Feld3 VARCHAR(30), Einkauf FLOAT, Preis FLOAT, Einheit VARCHAR(6), Lieferant INTEGER, "
     "AdrNr INTEGER, Bemerkung MEMO",
     "Artikel: ArtikelNr NOCASE"},
    {"Adresse",
     "Adrnr AUTOINC, Anrede VARCHAR(20), Firma VARCHAR(60), Name VARCHAR(30), Vorname VARCHAR(30), Zusatz VARCHAR(30), "
     "Strasse VARCHAR(30), PLZ VARCHAR(5), Ort VARCHAR(30), Land VARCHAR(20), Sprache VARCHAR(3), Code VARCHAR(6), "
     "Status VARCHAR(3), ungültig LOGICAL, Privat LOGICAL, Referenz LOGICAL, Interessent LOGICAL, Kunde LOGICAL, "
     "Lieferant LOGICAL, Sel LOGICAL, TelefonP VARCHAR(20), TelefonG VARCHAR(20), Mobile VARCHAR(20), Fax VARCHAR(20), "
     "EMail VARCHAR(50), URL VARCHAR(50), UST VARCHAR(30), Datum DATETIME, Kontakt DATETIME, Geburtsdat DATETIME, "
     "Bemerkung VARCHAR(255), Notizen MEMO, Bild BLOB",
     "Adresse*: Adrnr; AdrName: Name NOCASE, Vorname NOCASE; AdrFirma: Firma NOCASE, Name NOCASE"},
    {"Kat", "ID VARCHAR(3) NOT NULL, Titel VARCHAR(20) NOT NULL, Bezeichnung VARCHAR(20), Layout VARCHAR(3)", ""},
    {"Kontxt", "ID VARCHAR(3) NOT NULL, Bezeichnung VARCHAR(20) NOT NULL, Text MEMO", "Kontxt: ID"},
    {"MwSt", "MwStC VARCHAR(3) NOT NULL, Satz FLOAT NOT NULL, MwStText VARCHAR(30) NOT NULL", "MwSt!: MwStC"},
    {"Version", "ID INTEGER, Bez VARCHAR(20), Nr FLOAT, Date DATE", ""},
    {"Waehrung", "Waehr VARCHAR(3) NOT NULL, Bezeichnung VARCHAR(25), Kurs FLOAT NOT NULL, Einheit INTEGER", ""},
    {"Firma",
     "ID INTEGER, Name VARCHAR(30), PLZ VARCHAR(6), Ort VARCHAR(30), Waehrung VARCHAR(6), Rund05 LOGICAL, "
     "MwStArt INTEGER, Beleg INTEGER, Font VARCHAR(20), Briefkopf FORMATTEDMEMO, Logo GRAPHIC, FussL MEMO, "
     "FussC MEMO, FussR MEMO, Param MEMO, Notiz MEMO",
     ""},
    {"AufPos",
     "AuftrNr INTEGER NOT NULL, PosNr AUTOINC, SortNr INTEGER, PosC VARCHAR(2), Menge FLOAT, Einheit VARCHAR(6), "
     "ArtikelNr VARCHAR(16), Bezeichnung VARCHAR(50), MwStC VARCHAR(3), Feld1 VARCHAR(30), Feld2 VARCHAR(30), "
     "Feld3 VARCHAR(30), Preis FLOAT, Rabatt FLOAT, Total FLOAT, Text MEMO",
     "AufPos: AuftrNr, PosC, SortNr, PosNr"},
    {"Auftrag",
     "AuftrNr AUTOINC, AuftrZNr VARCHAR(20), Rechnung INTEGER, Art INTEGER, Kat VARCHAR(3), AuftrC VARCHAR(2), "
     "Report VARCHAR(3), Kontxt1 VARCHAR(3), Kontxt2 VARCHAR(3), Titel VARCHAR(30), AdrNr INTEGER, Anrede VARCHAR(50), "
     "Firma VARCHAR(50), Name VARCHAR(50), Vorname VARCHAR(50), Zusatz VARCHAR(50), Strasse VARCHAR(50), "
     "Land VARCHAR(50), PLZ VARCHAR(50), Ort VARCHAR(50), Datum DATETIME, Dat1 DATETIME, Dat2 DATETIME, "
     "Dat3 DATETIME, DatFaellig DATETIME, DatErl DATETIME, DatDruck DATETIME, DatLMut DATETIME, Netto FLOAT, "
     "BetrMwst FLOAT, Brutto FLOAT, Zuschlag FLOAT, Total FLOAT, MwStC VARCHAR(3), MwStSatz FLOAT, MwStArt INTEGER, "
     "Waehrung VARCHAR(3), BetrBez FLOAT, Erledigt LOGICAL, Status VARCHAR(3), URef VARCHAR(12), IRef VARCHAR(12), "
     "Text MEMO, Bemerkung MEMO, Lieferc VARCHAR(20), Wiederholung VARCHAR(20), Teillieferung VARCHAR(20)",
     "Auftrag: AuftrNr; Name: Name NOCASE, Vorname NOCASE, AuftrNr"},
    {"Titel", "Text VARCHAR(30)", "Titel: Text NOCASE"},
    {"Status", "Id VARCHAR(3), Text VARCHAR(30)", "Status*: Id NOCASE"},
};

// Cuts s at each sep and keeps the parts in order: "a, b" with ", " gives "a" and "b", and text
// without a separator comes back as one part. An empty s gives no part at all, which is how a
// table without indexes skips the index loop. The separator must not be empty, or start would
// never move on.
inline std::vector<std::string> Split(const std::string& s, const std::string& sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The condition keeps out an empty s and does not change afterwards; the loop ends at the
    // break behind the last part.
    while (!s.empty()) {
        size_t at = s.find(sep, start);
        // For the last part at is npos, so the count is far too large and substr cuts it down to
        // the end of s.
        out.push_back(s.substr(start, at - start));
        if (at == std::string::npos)
            break;
        start = at + sep.size();
    }
    return out;
}

// Appends the parsed definitions to the three lists, which the tests pass in empty. Columns come
// first and indexes after them, since AssignByNames refers to columns by name.
inline void BuildDefs(const TableLayout& table, TDIZFieldDefs& fields, TDIZIndexDefs& indexes,
                      TDIZConstraintDefs& constraints)
{
    // Looked up with at() below, so a type word that is not listed here raises std::out_of_range
    // instead of giving a wrong column.
    static const std::map<std::string, TDIZAdvancedFieldType> types = {
        {"VARCHAR", aftString},  {"INTEGER", aftInteger}, {"FLOAT", aftDouble},
        {"AUTOINC", aftAutoInc}, {"LOGICAL", aftBoolean}, {"DATETIME", aftDateTime},
        {"DATE", aftDate},       {"MEMO", aftMemo},       {"FORMATTEDMEMO", aftFormattedMemo},
        {"GRAPHIC", aftGraphic}, {"BLOB", aftBlob},
    };
    for (const std::string& column : Split(table.columns, ", ")) {
        // Reading by whitespace takes "ID VARCHAR(3) NOT NULL" apart into the name "ID" and the
        // type "VARCHAR(3)"; the rest stays unread and is searched for in the whole column text
        // below.
        std::istringstream in(column);
        std::string name, type;
        in >> name >> type;
        // Stays 0 for types written without parentheses, such as INTEGER or MEMO.
        int32_t size = 0;
        if (auto p = type.find('('); p != std::string::npos) {
            // stoi stops at the closing parenthesis: "VARCHAR(16)" leaves "16)" and gives 16. The
            // size must be read before type is shortened, as p refers to the full text.
            size = std::stoi(type.substr(p + 1));
            type = type.substr(0, p);
        }
        if (column.find(" NOT NULL") != std::string::npos)
            constraints.AddNotNull()->SetColumnName(name);
        TDIZFieldDef* def = fields.AddCreated();
        def->SetName(name);
        def->SetFieldDefDataType(types.at(type), size);
        // The BLOB test replaces this with 16384 for the memo columns before it creates the table.
        if (def->BaseFieldType() == TDIZBaseFieldType::bftBlob || def->BaseFieldType() == TDIZBaseFieldType::bftClob)
            def->SetBLOBBlockSize(4096);
    }
    // Comes after the loop, when each column has its type and size.
    fields.RecalcFieldOffsets();
    // "AdrName: Name NOCASE, Vorname NOCASE" becomes an index AdrName over two columns, both
    // without case; "Adresse*: Adrnr" becomes the primary index Adresse.
    for (const std::string& index : Split(table.indexes, "; ")) {
        // Each index entry must contain ": ", because the name ends there and the column list
        // starts two characters later.
        auto colon = index.find(": ");
        std::string name = index.substr(0, colon);
        // One mark at the end of the name is recognised and is cut off before the name is used.
        bool unique = name.back() == '!', primary = name.back() == '*';
        if (unique || primary)
            name.pop_back();
        rtl::TStringList cols, asc, cs;
        for (const std::string& col : Split(index.substr(colon + 2), ", ")) {
            // " NOCASE" has seven characters, so a longer text leaves at least one character for
            // the column name: "Name NOCASE" has eleven and leaves "Name".
            bool noCase = col.size() > 7 && col.substr(col.size() - 7) == " NOCASE";
            cols.Add(noCase ? col.substr(0, col.size() - 7) : col);
            // The three lists run in parallel, entry i of each describing the same index column,
            // so each pass must add to all of them.
            asc.Add("ASC");
            cs.Add(noCase ? "NO_CASE" : "CASE");
        }
        TDIZIndexDef* def = indexes.AddCreated();
        def->SetName(name);
        def->AssignByNames(cols, asc, cs);
        // A primary index is made unique as well, though its text carries only the "*".
        def->SetUnique(unique || primary);
        def->SetPrimary(primary);
    }
}

// A value for every non-BLOB field of row n, written through the record
// field routines as a dataset would.
inline void FillRow(TDIZLocalCursor& c, uint8_t* buffer, int n)
{
    const TDIZFieldDefs& defs = c.FieldDefs();
    for (int32_t f = 0; f < defs.Count(); ++f) {
        const TDIZFieldDef* def = defs.GetFieldDef(f);
        switch (def->AdvancedFieldType()) {
        case aftString: {
            // Zeroed at the field's full memory size; copying at most one byte less keeps a
            // terminating zero even in a very short column. A field Name in row 3 gets "N3".
            std::vector<char> v(size_t(def->MemoryDataSize()), 0);
            std::string text = def->Name().substr(0, 1) + std::to_string(n);
            std::memcpy(v.data(), text.data(), std::min(text.size(), v.size() - 1));
            WriteFieldToRecordBuffer(f, defs, v.data(), buffer);
            break;
        }
        case aftInteger: {
            // Field 4 of row 2 gets 24, so neighbouring columns and rows differ.
            int32_t v = n * 10 + f;
            WriteFieldToRecordBuffer(f, defs, &v, buffer);
            break;
        }
        case aftDouble:
        case aftDateTime: {
            // The fraction .25 is exact in binary, so the value can be compared without rounding;
            // row 2 gets 45002.25.
            double v = 45000.25 + n;
            WriteFieldToRecordBuffer(f, defs, &v, buffer);
            break;
        }
        case aftBoolean: {
            // Odd rows are true and even rows false. The value is copied straight to the field's
            // place in the buffer, which leaves the null flag alone, so the flag is cleared
            // separately below.
            uint16_t v = uint16_t(n % 2);
            std::memcpy(buffer + def->MemoryOffset(), &v, std::min<size_t>(2, size_t(def->MemoryDataSize())));
            SetRecordFieldNull(buffer, f, false);
            break;
        }
        default:
            break;  // autoinc from the engine; BLOBs and dates stay null
        }
    }
}

}  // namespace app_schema
