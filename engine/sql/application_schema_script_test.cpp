// The application's schema script (app/schema.sql, which the program embeds: twelve
// DROP/CREATE pairs and the version row) run as one text on an empty file,
// and the structure read back through the table component: every table,
// column, size, NOT NULL, default and index it declares.  The expected
// structure is the independent description the storage tests build the
// same tables from (application_schema_support.h).
#include "engine/sql/statement_test_support.h"

#include "engine/base/advanced_defs.h"
#include "engine/base/data_types.h"
#include "engine/storage/application_schema_support.h"
#include "platform/rtl/strings.h"

namespace engine::statement_testing {
namespace {

using enum TDIZAdvancedFieldType;

std::string SchemaScript()
{
    return ReadFile(OSTRAFIN_SOURCE_DIR "/app/schema.sql");
}

std::vector<std::string> Names(const std::string& list)
{
    rtl::TStringList names;
    SplitFieldNamesList(&names, list);
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i)
        out.push_back(rtl::UpperCase(names[i]));
    return out;
}

class ApplicationSchemaScript : public StatementFixture {};

TEST_F(ApplicationSchemaScript, CreatesEveryTableColumnAndIndexItDeclares)
{
    Exec(SchemaScript());

    for (const app_schema::TableLayout& layout : app_schema::kSchema) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(TableExists(layout.name));
        auto table = Table(layout.name);
        table->Open();

        // Columns: name, type, size and NOT NULL in the declared order.
        const std::vector<std::string> columns = app_schema::Split(layout.columns, ", ");
        ASSERT_EQ(table->AdvFieldDefs().Count(), static_cast<int32_t>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i) {
            std::istringstream in(columns[i]);
            std::string name, type;
            in >> name >> type;
            int32_t size = 0;
            if (auto p = type.find('('); p != std::string::npos) {
                size = std::stoi(type.substr(p + 1));
                type = type.substr(0, p);
            }
            const TDIZAdvFieldDef& def = *table->AdvFieldDefs().GetFieldDef(static_cast<int32_t>(i));
            EXPECT_EQ(def.Name, name);
            EXPECT_EQ(AdvancedFieldTypeToSQLName(def.DataType), type == "VARCHAR" ? "STRING" : type) << name;
            if (size > 0) {
                EXPECT_EQ(def.Size, size) << name;
            }
            EXPECT_EQ(def.Required, columns[i].find(" NOT NULL") != std::string::npos) << name;
        }

        // Indexes: name, fields, case-insensitive fields, unique / primary.
        std::vector<std::string> declared;
        if (*layout.indexes != '\0')
            declared = app_schema::Split(layout.indexes, "; ");
        ASSERT_EQ(table->AdvIndexDefs().Count(), static_cast<int32_t>(declared.size()));
        for (const std::string& index : declared) {
            std::string name = index.substr(0, index.find(": "));
            const bool unique = name.back() == '!', primary = name.back() == '*';
            if (unique || primary)
                name.pop_back();
            const TDIZAdvIndexDef* def = table->AdvIndexDefs().Find(name);
            ASSERT_NE(def, nullptr) << name;
            std::vector<std::string> fields, nocase;
            for (const std::string& col : app_schema::Split(index.substr(index.find(": ") + 2), ", ")) {
                const bool ci = col.size() > 7 && col.substr(col.size() - 7) == " NOCASE";
                const std::string field = rtl::UpperCase(ci ? col.substr(0, col.size() - 7) : col);
                fields.push_back(field);
                if (ci)
                    nocase.push_back(field);
            }
            EXPECT_EQ(Names(def->Fields), fields) << name;
            EXPECT_EQ(Names(def->CaseInsFields), nocase) << name;
            EXPECT_TRUE(Names(def->DescFields).empty()) << name;
            EXPECT_EQ(def->Options.Contains(data::ixPrimary), primary) << name;
            EXPECT_EQ(def->Options.Contains(data::ixUnique), unique || primary) << name;
        }
        table->Close();
    }
}

TEST_F(ApplicationSchemaScript, DefaultsAndTheVersionRow)
{
    Exec(SchemaScript());

    // The version row of the script's last statement.
    EXPECT_EQ(Rows("Version"), std::vector<std::string> {"1|Auf|4|NULL"});

    auto firma = Table("Firma");
    firma->Open();
    EXPECT_EQ(firma->AdvFieldDefs().Find("Font")->DefaultValue().AsAnsiString(), "\"Arial\"");
    EXPECT_EQ(firma->AdvFieldDefs().Find("MwStArt")->DefaultValue().AsInteger(), 0);
    EXPECT_FALSE(firma->AdvFieldDefs().Find("MwStArt")->DefaultValue().IsNull());
    EXPECT_TRUE(firma->AdvFieldDefs().Find("Name")->DefaultValue().IsNull());
    // A new company record gets the defaults.
    firma->Insert();
    firma->FieldByName("ID")->SetAsInteger(1);
    firma->Post();
    firma->First();
    EXPECT_EQ(firma->FieldByName("Font")->AsString(), "Arial");
    EXPECT_EQ(firma->FieldByName("MwStArt")->AsInteger(), 0);
    firma->Close();

    auto version = Table("Version");
    version->Open();
    EXPECT_FALSE(version->AdvFieldDefs().Find("Nr")->DefaultValue().IsNull());
    EXPECT_EQ(version->AdvFieldDefs().Find("Nr")->DefaultValue().AsDouble(), 0.0);
    version->Close();

    // The bracketed column with an umlaut keeps its name.
    auto adresse = Table("Adresse");
    adresse->Open();
    EXPECT_NE(adresse->FindField("ungültig"), nullptr);
    EXPECT_EQ(adresse->AdvFieldDefs().Find("Adrnr")->DataType, aftAutoInc);
    adresse->Close();
}

TEST_F(ApplicationSchemaScript, RunsAgainOnTheFilledFileAndStartsOver)
{
    Exec(SchemaScript());
    Exec("INSERT INTO Titel (Text) VALUES ('Rechnung'), ('Gutschrift')");
    ASSERT_EQ(Rows("Titel").size(), 2u);
    // Every table is dropped before it is created again.
    Exec(SchemaScript());
    EXPECT_TRUE(Rows("Titel").empty());
    EXPECT_EQ(Rows("Version").size(), 1u);
}

}  // namespace
}  // namespace engine::statement_testing
