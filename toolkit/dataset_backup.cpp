/*
 * Copies a dataset record by record into a client-dataset file and appends such a file to a table
 * again. The backup takes over the field definitions first, then the values by field name, and
 * writes the file last, when no record failed and nobody stopped the run. The restore loads the
 * file, lets the installed field choice name the fields, resolves them to pairs and posts one
 * record after the other. In both directions a record that raises a database error is cancelled
 * and listed in errorList, and the run goes on.
 */
#include "toolkit/dataset_backup.h"

#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_work.h"
#include "toolkit/file_utils.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <utility>

namespace toolkit {

// Definitions are copied without records, and the client dataset is not created here: dbBackup
// calls CreateDataSet afterwards. A null argument gives 0. An exception is swallowed, so the
// result may cover only the definitions added before it.
int copyFieldDefs(data::TDataSet* source, data::TClientDataSet* cds)
{
    if (!source || !cds)
        return 0;
    int count = 0;
    try {
        cds->FieldDefs().Clear();
        // The classes are compared by name. The 1 returned here is a mark for this path, not a
        // count: three definitions give 1 as well.
        if (std::strcmp(source->ClassName(), cds->ClassName()) == 0) {
            source->FieldDefs().Update();
            cds->FieldDefs().Assign(source->FieldDefs());
            return 1;
        }
        source->FieldDefs().Update();
        const data::TFieldDefs& defs = source->FieldDefs();
        for (data::TField* f : source->Fields()) {
            // count moves on for data fields only, so a skipped field does not shift the lookup in
            // defs.
            if (f->FieldKind() != data::fkData)
                continue;
            data::TFieldType type = f->DataType();
            if (type == data::ftAutoInc)
                type = data::ftInteger;
            data::TFieldDef& d = cds->FieldDefs().Add(f->FieldName(), type, f->Size(), false);
            if (count < defs.Count())
                d.Precision = defs[count].Precision;
            // This comes after the precision taken from defs and overrides it.
            if (type == data::ftCurrency || type == data::ftBCD)
                d.Precision = 2;
            ++count;
        }
    } catch (const rtl::Exception&) {
    }
    return count;
}

namespace {

// Short description of a record for error lists: its number and first value.
std::string recordLabel(data::TDataSet* ds, int number)
{
    std::string label = "Datensatz " + std::to_string(number);
    // The label is built while another error is being handled, so an unreadable first field must
    // not raise again. The number alone remains then.
    try {
        if (ds->FieldCount() > 0)
            label += " (" + ds->Fields()[0]->FieldName() + " " + ds->Fields()[0]->AsString() + ")";
    } catch (const rtl::Exception&) {
    }
    return label;
}

// The one choice shared by setRestoreFieldChoice and dbRestore, created at first use and returned
// by reference so that it can be exchanged.
RestoreFieldChoice& fieldChoice()
{
    static RestoreFieldChoice choice;
    return choice;
}

}  // namespace

// A client dataset given by the caller loses its former definitions and stays open with the copied
// records. An empty file name fills it without saving.
bool dbBackup(data::TDataSet* ds, data::TClientDataSet* given, const std::string& file, bool report)
{
    if (!ds || !ds->Active())
        return false;
    std::unique_ptr<data::TClientDataSet> temporary;
    data::TClientDataSet* cds = given;
    if (!cds) {
        temporary = std::make_unique<data::TClientDataSet>();
        cds = temporary.get();
    }
    std::vector<std::string> failed;
    bool stopped = false;
    try {
        cds->Close();
        copyFieldDefs(ds, cds);
        cds->CreateDataSet();
        // Taken before First moves the source, so that the user's record can be found again after
        // the loop.
        const data::TBookmark position = ds->GetBookmark();
        {
            // Both guards end with this block, so the controls are enabled again before the source
            // returns to its old record.
            ControlsDisabled quietSource(ds);
            ControlsDisabled quietTarget(cds);
            ds->First();
            const int total = ds->RecordCount();
            Progress progress("Backup: " + file, total, true);
            int number = 0;
            while (!ds->Eof()) {
                ++number;
                try {
                    cds->Append();
                    for (data::TField* f : ds->Fields()) {
                        if (f->FieldKind() != data::fkData)
                            continue;
                        if (data::TField* t = cds->FindField(f->FieldName()))
                            t->Assign(*f);
                    }
                    cds->Post();
                } catch (const rtl::Exception& e) {
                    // The half-filled record is dropped before the next Append. An error of Cancel
                    // itself is ignored to keep the original message.
                    try {
                        cds->Cancel();
                    } catch (const rtl::Exception&) {
                    }
                    failed.push_back(recordLabel(ds, number) + ": " + e.Message());
                    errorList().Add(failed.back());
                }
                // Next stands outside the inner try, so a failed record is passed over instead of
                // being tried forever.
                ds->Next();
                if (!progress.step(number)) {
                    stopped = true;
                    break;
                }
            }
        }
        try {
            if (!position.empty() && ds->BookmarkValid(position))
                ds->GotoBookmark(position);
        } catch (const rtl::Exception&) {
        }
        if (failed.empty() && !stopped && !file.empty())
            saveFileReplacing(getFileName(file), cds->SaveToBytes());
    } catch (const rtl::EAbort&) {
        throw;
    } catch (const rtl::Exception& e) {
        // Errors outside a single record, such as a file that cannot be written, join the same
        // list and reach the message below.
        failed.push_back(e.Message());
    }
    if (stopped && failed.empty()) {
        msg(rtl::Variant("Backup abgebrochen: " + file), "w");
        return false;
    }
    if (!failed.empty()) {
        std::string text = "Fehler Backup: " + file;
        // With 13 failures the message lists ten and ends in "... (13 Fehler)", the total and not
        // the rest.
        const size_t shown = std::min<size_t>(failed.size(), 10);
        for (size_t i = 0; i < shown; ++i)
            text += "\r\n" + failed[i];
        if (failed.size() > shown)
            text += "\r\n... (" + std::to_string(failed.size()) + " Fehler)";
        msgErr(rtl::Variant(text));
        return false;
    }
    if (report)
        msg(rtl::Variant("Backup erstellt: " + file), "i");
    return true;
}

// The former choice is returned so that a caller can put it back later.
RestoreFieldChoice setRestoreFieldChoice(RestoreFieldChoice choice)
{
    return std::exchange(fieldChoice(), std::move(choice));
}

int dbRestore(const std::string& file, data::TDataSet* target)
{
    if (!target || file.empty())
        return -1;
    const std::string path = toNativePath(getFileName(file));
    // A missing file gives -1 silently, while a file that cannot be loaded also shows a message.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    auto* cds = new data::TClientDataSet(target);  // owned by the target
    // Declared ahead of the two control guards below, so it is destroyed after them and the
    // dataset still exists when its controls are enabled.
    struct Free {
        data::TClientDataSet* p;
        ~Free()
        {
            if (p->Owner())
                p->Owner()->RemoveComponent(p);
            delete p;
        }
    } freeIt {cds};
    try {
        cds->LoadFromFile(path);
    } catch (const rtl::Exception& e) {
        msgErr(rtl::Variant("Fehler Restore: " + file + "\r\n" + e.Message()));
        return -1;
    }
    std::string fields;
    if (fieldChoice() && !fieldChoice()(*cds, *target, fields))
        return -1;
    // Tested after the choice has run, so a choice may open the target itself.
    if (!target->Active())
        return -1;

    rtl::TStringList items;
    getFields(cds, items, fields);
    struct Pair {
        data::TField* source;
        data::TField* target;
    };
    // Names are resolved once, before the loop. For "Name->Ort" the source is Name and the target
    // Ort. Names unknown on either side are left out.
    std::vector<Pair> pairs;
    for (int i = 0; i < items.Count(); ++i) {
        std::string item = items[i];
        std::string src = item, tgt = item;
        size_t arrow = item.find("->");
        if (arrow != std::string::npos) {
            src = rtl::Trim(item.substr(0, arrow));
            tgt = rtl::Trim(item.substr(arrow + 2));
        }
        data::TField* sf = cds->FindField(src);
        data::TField* tf = target->FindField(tgt);
        // Autoincrement keys keep their stored numbers: details point at
        // them.
        if (sf && tf && !tf->ReadOnly && tf->FieldKind() == data::fkData)
            pairs.push_back({sf, tf});
    }

    int posted = 0;
    // A pending edit of the target is posted, or cancelled if that fails, before records are
    // appended.
    postSafe(target, true, false);
    ControlsDisabled quietSource(cds);
    ControlsDisabled quietTarget(target);
    cds->First();
    Progress progress("Restore: " + file, cds->RecordCount(), true);
    int number = 0;
    while (!cds->Eof()) {
        ++number;
        try {
            target->Append();
            for (const Pair& p : pairs) {
                // An empty number is not assigned, which leaves the numbering to the target.
                if (p.source->IsNull() && p.target->DataType() == data::ftAutoInc)
                    continue;
                p.target->Assign(*p.source);
            }
            target->Post();
            ++posted;
        } catch (const rtl::EAbort&) {
            throw;
        } catch (const rtl::Exception& e) {
            try {
                target->Cancel();
            } catch (const rtl::Exception&) {
            }
            errorList().Add(recordLabel(cds, number) + ": " + e.Message());
        }
        cds->Next();
        // Stopping keeps the records posted so far and returns their number, not -1.
        if (!progress.step(number))
            break;
    }
    return posted;
}

}  // namespace toolkit
