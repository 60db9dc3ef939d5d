// The datasets a report reads, by the names its template uses.
//
// `ReportDataSet` is what the engine walks and reads.  `DataSetAdapter`
// reads any dataset of the dataset model through its live cursor: it opens
// the dataset when it is closed, never closes it, and reads values as the
// fields give them (no BCD conversion).  `UserDataSet` has a field list and
// asks its value-request event for every value on every use (nothing is
// cached, so values may depend on the page being prepared).
#pragma once

#include "platform/rtl/variant.h"

#include <functional>
#include <string>
#include <vector>

namespace data {
class TDataSet;
class TField;
}  // namespace data

namespace report {

class ReportDataSet {
public:
    using Event = std::function<void(ReportDataSet&)>;

    explicit ReportDataSet(std::string name) : FName(std::move(name)) {}
    virtual ~ReportDataSet() = default;

    const std::string& name() const { return FName; }

    // Called by the engine when a report starts using the dataset, and for
    // a master band's walk.  Each fires its event after the move.
    void open();
    void first();
    void next();
    virtual bool eof() const = 0;

    virtual bool hasField(const std::string& field) const = 0;
    virtual std::vector<std::string> fieldNames() const = 0;
    // The value (Null for a null field; Empty for a missing one).
    virtual rtl::Variant value(const std::string& field) = 0;
    // The value as a report shows it (dates in the short date format).
    virtual std::string displayText(const std::string& field);
    // The raw bytes of a BLOB or memo field (pictures, rich text).
    virtual std::string bytes(const std::string& field);

    Event OnOpen, OnFirst, OnNext;

protected:
    virtual void doOpen() {}
    virtual void doFirst() = 0;
    virtual void doNext() = 0;

private:
    std::string FName;
};

class DataSetAdapter : public ReportDataSet {
public:
    DataSetAdapter(std::string name, data::TDataSet* dataSet) : ReportDataSet(std::move(name)), FDataSet(dataSet) {}

    data::TDataSet* dataSet() const { return FDataSet; }
    void setDataSet(data::TDataSet* dataSet) { FDataSet = dataSet; }

    bool eof() const override;
    bool hasField(const std::string& field) const override;
    std::vector<std::string> fieldNames() const override;
    rtl::Variant value(const std::string& field) override;
    std::string displayText(const std::string& field) override;
    std::string bytes(const std::string& field) override;

protected:
    void doOpen() override;
    void doFirst() override;
    void doNext() override;

private:
    data::TField* field(const std::string& name) const;
    data::TDataSet* FDataSet;
};

class UserDataSet : public ReportDataSet {
public:
    using GetValueEvent = std::function<void(const std::string& name, rtl::Variant& value)>;

    UserDataSet(std::string name, std::vector<std::string> fields)
        : ReportDataSet(std::move(name)), FFields(std::move(fields))
    {
    }

    // As a master: this many records (default 1); eof after them.
    void setRecordCount(int count) { FCount = count; }
    int recNo() const { return FRecNo; }

    bool eof() const override { return FRecNo >= FCount; }
    bool hasField(const std::string& field) const override;
    std::vector<std::string> fieldNames() const override { return FFields; }
    rtl::Variant value(const std::string& field) override;

    GetValueEvent OnGetValue;

protected:
    void doFirst() override { FRecNo = 0; }
    void doNext() override
    {
        if (FRecNo < FCount)
            ++FRecNo;
    }

private:
    std::vector<std::string> FFields;
    int FCount = 1;
    int FRecNo = 0;
};

}  // namespace report
