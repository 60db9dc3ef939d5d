// Tests of the query statements: the engine as the program starts it, a
// database "Firma" on a fresh file, small tables made through the table
// component and queries run through the query component.
#pragma once

#include "engine/components/query_component.h"
#include "engine/components/table_test_support.h"
#include "engine/sql/select_statement.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace engine::select_testing {

struct Column {
    std::string Name;
    TDIZAdvancedFieldType Type;
    int32_t Size = 0;
};

class SelectFixture : public table_testing::TableFixture {
protected:
    void SetUp() override
    {
        table_testing::TableFixture::SetUp();
        RegisterSqlEngine();
    }

    // A table with these columns and rows; a row's texts are the values
    // ("" for null), written through the fields' text form.
    void MakeTable(const std::string& name, const std::vector<Column>& columns,
                   const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& indexes = {})
    {
        auto t = Table(name);
        for (const Column& c : columns)
            t->AdvFieldDefs().Add(c.Name, c.Type, c.Size, false);
        for (size_t i = 0; i < indexes.size(); ++i)
            t->AdvIndexDefs().Add("ix" + std::to_string(i), indexes[i], data::TIndexOptions {});
        t->CreateTable();
        t->Open();
        for (const auto& row : rows) {
            t->Append();
            for (size_t i = 0; i < row.size(); ++i)
                if (row[i].empty())
                    continue;
                else if (columns[i].Type == TDIZAdvancedFieldType::aftDouble)
                    t->Fields()[static_cast<int>(i)]->SetAsFloat(std::stod(row[i]));
                else
                    t->Fields()[static_cast<int>(i)]->SetAsString(row[i]);
            t->Post();
        }
        t->Close();
    }

    std::unique_ptr<TDIZQuery> Query(const std::string& sql)
    {
        auto q = std::make_unique<TDIZQuery>(nullptr);
        q->SetDatabaseName("Firma");
        q->SQL().SetText(sql);
        return q;
    }

    // Every row of the open dataset as "v1|v2|..." (null as "~").
    static std::vector<std::string> Rows(data::TDataSet& ds)
    {
        std::vector<std::string> out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string row;
            for (int i = 0; i < ds.FieldCount(); ++i) {
                data::TField* f = ds.Fields()[i];
                std::string text = f->IsNull() ? std::string("~") : f->AsString();
                if (f->DataType() == data::ftFloat)
                    std::replace(text.begin(), text.end(), ',', '.');
                row += (i ? "|" : "") + text;
            }
            out.push_back(row);
        }
        return out;
    }

    static std::vector<std::string> FieldNames(data::TDataSet& ds)
    {
        std::vector<std::string> out;
        for (int i = 0; i < ds.FieldCount(); ++i)
            out.push_back(ds.Fields()[i]->FieldName());
        return out;
    }

    // The rows of a query text (opened with the given parameters).
    std::vector<std::string> Select(const std::string& sql,
                                    std::initializer_list<std::pair<const char*, rtl::Variant>> params = {})
    {
        auto q = Query(sql);
        for (const auto& [name, value] : params)
            q->ParamByName(name).SetValue(value);
        q->Open();
        return Rows(*q);
    }

    // The native code of the error a text raises (0 when none).
    int32_t ErrorCode(const std::string& sql, std::string* message = nullptr)
    {
        try {
            auto q = Query(sql);
            q->Open();
        } catch (const EDIZException& e) {
            if (message)
                *message = e.what();
            return e.NativeError;
        }
        return 0;
    }
};

}  // namespace engine::select_testing
