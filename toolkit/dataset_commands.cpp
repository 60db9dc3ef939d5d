/*
 * Drives datasets by short command words and copies fields and records between them by field
 * lists. dbCmd carries out a word and leaves the message of a failure in lastError and errorList.
 * getFields turns a field list into clean entries, and getFieldList, copyFields and copyRecords
 * build on it. copyRecords also posts and cancels through dbCmd, so lastError is shared state that
 * the next command clears, and a caller has to read it before then.
 */
#include "toolkit/dataset_commands.h"

#include "toolkit/messages.h"
#include "toolkit/text.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <algorithm>

namespace toolkit {

// The word that "apost" stands for. It is put in after the input was made lower case, so it has to
// be lower case itself.
std::string apostCmd = "refreshx";
// Replaces "new" and "editnew" in dbCmd and has to be lower case for that. insOrApp looks at its
// first letter.
std::string newCmd = "app";

namespace {

bool Editing(const data::TDataSet& ds)
{
    return data::IsEditState(ds.State());
}

bool Is(const std::string& word, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

// Closes and opens the dataset and tries to return to the same record. If that fails, the dataset
// simply stays where Open put it.
void Reopen(data::TDataSet& ds)
{
    data::TBookmark mark;
    int recNo = -1;
    if (ds.Active()) {
        mark = ds.GetBookmark();
        // The fallback when the record is gone. Coming from record 5 with 4 left after opening,
        // the smaller number 4 is used.
        recNo = ds.RecNo();
        ds.Close();
    }
    ds.Open();
    // Nothing was remembered because the dataset was closed before, so there is no position to
    // look for.
    if (recNo < 0 && mark.empty())
        return;
    // The bookmark when the record still exists, else the same number.
    try {
        if (!mark.empty() && ds.BookmarkValid(mark))
            ds.GotoBookmark(mark);
        else if (recNo > 0)
            ds.SetRecNo(std::min(recNo, ds.RecordCount()));
    } catch (const rtl::Exception&) {
    }
}

}  // namespace

// The words are tested one after the other and not as exclusive cases, so a word may pass through
// several blocks or be changed on the way. An unknown word gives false without an error.
bool dbCmd(data::TDataSet* ds, std::string_view wordIn, bool showError)
{
    // Cleared before the arguments are tested, so even a call without a dataset removes the last
    // message.
    lastError.clear();
    bool result = false;
    if (wordIn.empty() || !ds)
        return false;
    std::string word = rtl::LowerCase(wordIn);
    if (word == "apost")
        word = apostCmd;
    try {
        // The lambda lets a command stop early with return while the result and the error handling
        // around it stay in one place.
        [&] {
            // A dataset that is already open is left alone and gives true. "reopen" closes it and
            // loses the record, "reopenx" goes back to it.
            if (word == "open") {
                if (!ds->Active())
                    ds->Open();
                result = ds->Active();
            }
            if (word == "reopen") {
                if (ds->Active())
                    ds->Close();
                ds->Open();
                result = ds->Active();
            }
            if (word == "reopenx") {
                Reopen(*ds);
                result = ds->Active();
            }
            // The words above can open a dataset. Those below need an open one and give false
            // otherwise.
            if (!ds->Active())
                return;
            if (word == "cancel") {
                ds->Cancel();
                result = ds->Active();
            }
            if (word == "refresh") {
                ds->Refresh();
                result = ds->Active();
            }
            if (word == "refreshx") {
                // ADO datasets are closed and opened again at the same record instead of being
                // refreshed. The nested call leaves its own message in lastError.
                if (std::string_view(ds->ClassName()).substr(0, 4) == "TADO") {
                    result = dbCmd(ds, "reopenx", false);
                } else {
                    ds->Refresh();
                    result = ds->Active();
                }
            }
            if (word == "first") {
                // Already at the start, so nothing moves and the result stays false. "last" does
                // the same at the end.
                if (ds->Bof())
                    return;
                ds->First();
                result = true;
            }
            if (word == "prior") {
                if (ds->Bof())
                    return;
                ds->Prior();
                // True means that a record was reached. Stepping back from the first record sets
                // Bof and gives false, so a loop can run until then.
                result = !ds->Bof();
            }
            if (word == "next") {
                if (ds->Eof())
                    return;
                ds->Next();
                result = !ds->Eof();
            }
            if (word == "last") {
                if (ds->Eof())
                    return;
                ds->Last();
                result = true;
            }
            // An edit already under way counts as success. On an empty dataset "edit" and "update"
            // end with false, while "editadd" and "editnew" go on to the blocks below and create a
            // record.
            if (Is(word, {"edit", "update", "editadd", "editnew"})) {
                if (!ds->CanModify())
                    return;
                if (ds->Modified() || Editing(*ds)) {
                    result = true;
                    return;
                }
                if (!ds->IsEmpty()) {
                    ds->Edit();
                    result = true;
                    return;
                }
            }
            // With the preset "app" the word now reaches the append block. With "ins" it would
            // reach the insert block.
            if (Is(word, {"new", "editnew"}))
                word = newCmd;
            if (Is(word, {"ins", "insert"})) {
                if (!ds->CanModify())
                    return;
                ds->Insert();
                result = true;
            }
            if (Is(word, {"add", "app", "append", "new", "neu", "editadd"})) {
                if (!ds->CanModify())
                    return;
                ds->Append();
                result = true;
            }
            if (word == "cancel") {
                ds->Cancel();
                result = true;
            }
            if (word == "post") {
                if (ds->Modified() || Editing(*ds))
                    ds->Post();
                // True also when there was nothing to post, unlike "postx", which gives true just
                // for a real post.
                result = !Editing(*ds);
            }
            if (word == "postx") {
                // An untouched new record is not posted: insert state alone
                // does not count.
                if (ds->Modified() || ds->State() == data::dsEdit) {
                    ds->Post();
                    result = true;
                }
            }
            if (Is(word, {"del", "del1"})) {
                if (!ds->CanModify() || ds->RecordCount() < 1)
                    return;
                // "del" asks first and a refusal gives false. "del1" deletes without asking.
                if (word == "del" && !askYes("Datensatz löschen?"))
                    return;
                ds->Delete();
                result = true;
            }
        }();
    } catch (const rtl::EAbort&) {
        // An abort is passed on and neither listed nor shown as an error.
        throw;
    } catch (const rtl::Exception& e) {
        lastError = e.Message();
        result = false;
        errorList().Add(lastError);
        if (showError)
            msgErr(rtl::Variant(lastError));
    }
    return result;
}

// True means that a record was posted. False covers both a failed post and nothing to post, so a
// caller who must tell them apart has to use reraise.
bool postSafe(data::TDataSet* ds, bool cancelOnError, bool reraise)
{
    if (!ds || !ds->Active() || !(ds->Modified() || Editing(*ds)))
        return false;
    try {
        ds->Post();
        return true;
    } catch (const rtl::Exception&) {
        // Cancel discards the changes that could not be posted. Its own error is swallowed, so the
        // rethrow below still carries the error of Post.
        if (cancelOnError) {
            try {
                ds->Cancel();
            } catch (const rtl::Exception&) {
            }
        }
        if (reraise)
            throw;
        return false;
    }
}

// A newCmd beginning with a appends. Otherwise the new record goes before the current one, except
// on the last record, where it is appended. The dataset must not be null.
bool insOrApp(data::TDataSet* ds)
{
    if (!newCmd.empty() && (newCmd[0] == 'a' || newCmd[0] == 'A'))
        ds->Append();
    else if (ds->RecNo() == ds->RecordCount())
        ds->Append();
    else
        ds->Insert();
    return true;
}

int delAll(data::TDataSet* ds, bool report)
{
    if (!ds || !ds->Active() || !ds->CanModify())
        return 0;
    int n = 0;
    ds->First();
    while (!ds->Eof()) {
        try {
            // Delete leaves the dataset on the following record, so Next is called only after a
            // failure. Without that step a record that cannot be deleted would keep the loop
            // running forever.
            ds->Delete();
            ++n;
        } catch (const rtl::Exception&) {
            if (data::IsEditState(ds->State()))
                ds->Cancel();
            ds->Next();
        }
    }
    if (report)
        msg(rtl::Variant(std::to_string(n) + " gelöscht"), "i");
    return n;
}

// Each detail dataset is emptied completely, so it must show just the records of the current
// master. A null detail is passed over by delAll.
bool delWithDetails(data::TDataSet* master, data::TDataSet* d1, data::TDataSet* d2, data::TDataSet* d3)
{
    try {
        if (!master || !master->Active() || !master->CanModify() || master->IsEmpty())
            return false;
        if (!askYes("Datensatz löschen?"))
            return false;
        // Details go before their master and the third level goes first, so no record loses its
        // parent while it still exists.
        delAll(d3, false);
        delAll(d2, false);
        delAll(d1, false);
        master->Delete();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void listFieldNames(data::TDataSet* ds, rtl::TStrings& target)
{
    // Cleared before the test, so a closed or missing dataset leaves an empty list and not the old
    // names.
    target.Clear();
    if (!ds || !ds->Active())
        return;
    for (data::TField* f : ds->Fields())
        target.Add(f->FieldName());
}

std::string getFieldNames(data::TDataSet* ds)
{
    if (!ds || !ds->Active())
        return std::string();
    std::string out;
    for (data::TField* f : ds->Fields()) {
        if (!out.empty())
            out += ";";
        out += f->FieldName();
    }
    return out;
}

namespace {

// Empty parts are kept: "A,,B" gives three entries, and a text ending in the separator gives an
// empty last one.
std::vector<std::string> Split(const std::string& text, const std::string& sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        // An empty separator would be found at start every time without moving on, so it is
        // treated as not found and the text stays whole.
        size_t p = sep.empty() ? std::string::npos : text.find(sep, start);
        if (p == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, p - start));
        start = p + sep.size();
    }
}

}  // namespace

// Expands * to the field names, then removes exclusions, empty entries and duplicates. For the
// fields Nr, Name and Ort, "*,-Nr" becomes "Nr,Name,Ort,-Nr" and leaves Name and Ort. Names are
// not checked against the dataset, so entries such as "A->B" or "A=1" pass through for the
// callers.
void getFields(data::TDataSet* ds, rtl::TStrings& target, std::string_view fieldListIn)
{
    target.Clear();
    std::string list = rtl::Trim(fieldListIn);
    if (list.empty() || list == "*") {
        listFieldNames(ds, target);
        return;
    }
    const std::string sep = getSep(list);
    // Made before the star is expanded, so it holds the exclusions as they were written. inList
    // searches it below.
    const std::string commaCopy = replStr(list, sep, ",");
    size_t star = list.find('*');
    if (star != std::string::npos) {
        std::string names = getFieldNames(ds);
        // getFieldNames joins with semicolons, so its names are first brought to the separator of
        // the list.
        std::string joined = replStr(names, getSep(names), sep);
        list = list.substr(0, star) + joined + list.substr(star + 1);
    }
    std::vector<std::string> lines = Split(list, sep);
    for (auto& l : lines)
        l = rtl::Trim(l);
    // Running backwards lets an entry be erased without shifting those still to be tested, and the
    // first of several equal names stays: "Name,Ort,name" gives Name and Ort.
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string& line = lines[i];
        bool drop = line.empty() || line[0] == '-' || inList("-" + line, commaCopy);
        for (size_t j = 0; !drop && j < i; ++j)
            if (rtl::AnsiSameText(lines[j], line))
                drop = true;
        if (drop)
            lines.erase(lines.begin() + static_cast<long>(i));
    }
    for (const auto& l : lines)
        target.Add(l);
}

// A comma follows the last name too, as in "Name,Ort,". copyFields skips the empty item this
// produces.
std::string getFieldList(data::TDataSet* ds, std::string_view fieldList)
{
    if (!ds || !ds->Active())
        return std::string();
    rtl::TStringList lines;
    getFields(ds, lines, fieldList);
    std::string out;
    for (int i = 0; i < lines.Count(); ++i)
        out += lines[i] + ",";
    return out;
}

namespace {

// Without an arrow both names are the same. "Name -> Ort" gives Name and Ort without the blanks.
void SplitArrow(const std::string& item, std::string& source, std::string& target)
{
    size_t p = item.find("->");
    if (p == std::string::npos) {
        source = target = rtl::Trim(item);
    } else {
        source = rtl::Trim(item.substr(0, p));
        target = rtl::Trim(item.substr(p + 2));
    }
}

}  // namespace

// A given targetName wins over the name behind the arrow. The target is neither put into edit
// state nor posted here, which is left to the caller. An unknown field or a failing assignment
// gives false.
bool copyField(data::TDataSet* source, data::TDataSet* target, std::string_view item, std::string_view targetName)
{
    try {
        if (!source || !target)
            return false;
        std::string src, tgt;
        SplitArrow(std::string(item), src, tgt);
        if (!targetName.empty())
            tgt = std::string(targetName);
        data::TField* sf = source->FindField(src);
        data::TField* tf = target->FindField(tgt);
        if (!sf || !tf)
            return false;
        tf->Assign(*sf);
        return true;
    } catch (const rtl::Exception&) {
        return false;
    }
}

int copyFields(data::TDataSet* source, data::TDataSet* target, std::string_view fieldList)
{
    int n = 0;
    for (const auto& item : Split(getFieldList(source, fieldList), ","))
        if (!item.empty() && copyField(source, target, item))
            ++n;
    return n;
}

// A count of -1 copies the current record and leaves it unposted for the caller, so the result is
// then 0. A count of 0 copies from the first record to the last, and a positive one copies that
// many from the current record on.
int copyRecords(data::TDataSet* source, data::TDataSet* target, std::string_view fieldList,
                std::string_view keyFieldsIn, int count)
{
    lastError.clear();
    if (!source || !target || !source->Active() || !target->Active())
        return 0;
    rtl::TStringList items;
    getFields(source, items, fieldList);
    const data::TBookmark position = source->GetBookmark();
    source->DisableControls();
    target->DisableControls();
    int posted = 0;
    // Called on the normal way out and before an exception is passed on, so the source position
    // and the controls of both datasets are restored either way.
    auto finish = [&] {
        try {
            if (!position.empty() && source->BookmarkValid(position))
                source->GotoBookmark(position);
        } catch (const rtl::Exception&) {
        }
        source->EnableControls();
        target->EnableControls();
    };
    try {
        // An open edit in the target has to end first. The loop takes the edit state as a sign
        // that a matching record was found, and would otherwise write the first source record over
        // the one being edited.
        postSafe(target, true, false);
        int n = count;
        if (count == -1) {
            n = 1;
        } else if (count == 0) {
            source->First();
            n = source->RecordCount();
        }
        // Commas and semicolons both separate the keys, and at most two are used: "Nr,Ort" gives
        // Nr and Ort.
        std::string keys = replStr(keyFieldsIn, ",", ";");
        std::string key1 = rtl::Trim(getItem(keys, ";", 1));
        std::string key2 = rtl::Trim(getItem(keys, ";", 2));
        for (int i = 0; i < n; ++i) {
            // Never past the last record, also when records left a filter.
            if (count != -1 && source->Eof())
                break;
            lastError.clear();
            try {
                if (!key1.empty()) {
                    try {
                        bool found;
                        if (!key2.empty())
                            found = target->Locate(key1 + ";" + key2,
                                                   rtl::VarArrayOf({source->FieldByName(key1)->Value(),
                                                                    source->FieldByName(key2)->Value()}),
                                                   {});
                        else
                            found = target->Locate(key1, source->FieldByName(key1)->Value(), {});
                        // A match is edited in place. No match, no key or a failing search leaves
                        // the target outside the edit state, and a record is appended below.
                        if (found)
                            target->Edit();
                    } catch (const rtl::Exception&) {
                    }
                }
                if (target->State() != data::dsEdit)
                    target->Append();
                for (int k = 0; k < items.Count(); ++k) {
                    std::string item = items[k];
                    std::string name = item, constant;
                    // "Land=AT" writes the text AT into Land and does not read the source.
                    size_t eq = item.find('=');
                    bool hasConstant = eq != std::string::npos;
                    if (hasConstant) {
                        name = item.substr(0, eq);
                        constant = item.substr(eq + 1);
                    }
                    std::string src, tgt;
                    SplitArrow(name, src, tgt);
                    data::TField* tf = target->FindField(tgt);
                    // Numbers of autoincrement fields are not copied here, unlike in dbRestore, so
                    // the target numbers its records itself.
                    if (!tf || tf->ReadOnly || tf->DataType() == data::ftAutoInc)
                        continue;
                    // A value that cannot be assigned is skipped, and the record goes on with its
                    // other fields.
                    try {
                        if (hasConstant) {
                            tf->SetAsString(constant);
                        } else {
                            data::TField* sf = source->FindField(src);
                            if (!sf)
                                continue;
                            // Equal values are not assigned, so an unchanged record does not
                            // become modified and is cancelled below instead of posted.
                            if (rtl::VarSameValue(tf->Value(), sf->Value()))
                                continue;
                            tf->Assign(*sf);
                        }
                    } catch (const rtl::Exception&) {
                    }
                }
                if (target->Modified()) {
                    if (count != -1) {
                        // A failed post is already listed in errorList by dbCmd. The cancel that
                        // follows clears lastError when it succeeds, so the record is not listed a
                        // second time further down.
                        if (dbCmd(target, "post", false))
                            ++posted;
                        else
                            dbCmd(target, "cancel", false);
                    }
                } else {
                    dbCmd(target, "cancel", false);
                }
            } catch (const rtl::Exception& e) {
                lastError = e.Message();
            }
            // Reached with an error of Append or of a cancel. The record is given up and the loop
            // goes on with the next.
            if (!lastError.empty()) {
                errorList().Add(lastError);
                lastError.clear();
                try {
                    target->Cancel();
                } catch (const rtl::Exception&) {
                }
            }
            // A single record needs no step forward, and finish returns the source to its old
            // position in the other case.
            if (n > 1)
                source->Next();
        }
    } catch (...) {  // not a guard: finish enables the controls, which may raise
        finish();
        throw;
    }
    finish();
    return posted;
}

}  // namespace toolkit
