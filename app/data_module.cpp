/*
 * Opens and closes the invoice database and keeps its stored figures in step through dataset
 * events. SetActive picks the file, opens the tables and binds dbAdresse to the external or the
 * built-in address table. A posted or deleted position leads to calcAuftrag, either at once or,
 * while the positions' controls are disabled, later through FPending and recomputePending. Posting
 * or deleting an invoice may begin a transaction in the Before event, which the After event
 * commits and the error events roll back. FInternal quiets the position events during the module's
 * own loops.
 */
#include "app/data_module.h"

#include "app/app_info.h"
#include "app/database_maintenance.h"
#include "app/external_address_db.h"
#include "app/invoice_math.h"
#include "app/schema.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/dataset_work.h"
#include "toolkit/field_access.h"
#include "toolkit/file_utils.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/settings.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace app {

bool autoRechNr = false;

namespace {

// Only a regular file counts, so a folder of that name reads as missing, and so does a name for
// which stat fails.
bool fileExists(const std::string& name)
{
    struct stat st {};
    return ::stat(toolkit::toNativePath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For fields the tables must have; optional ones, such as Rund05, go through FindField and a null
// test instead.
data::TField& field(data::TDataSet& ds, const char* name)
{
    return *ds.FieldByName(name);
}

// Closes a query however the work on it ends.
class CloseAfter {
public:
    explicit CloseAfter(data::TDataSet& ds) : FDs(ds) {}
    ~CloseAfter()
    {
        try {
            FDs.Close();
        } catch (...) {  // swallowed: a destructor must not raise; the work's own result stands
        }
    }
    CloseAfter(const CloseAfter&) = delete;
    CloseAfter& operator=(const CloseAfter&) = delete;

private:
    // Borrowed, so the dataset must outlive the guard.
    data::TDataSet& FDs;
};

}  // namespace

// The company page's values read from the company record itself.
class DataModule::RecordCompany : public CompanySettings {
public:
    explicit RecordCompany(DataModule& dm) : FDm(dm) {}
    bool rund05() override
    {
        data::TField* f = usable() ? FDm.aFirma().FindField("Rund05") : nullptr;
        return f && !f->IsNull() && f->AsBoolean();
    }
    int mwstArt() override
    {
        const int mode = usable() ? toolkit::getFieldInt(&FDm.aFirma(), "MwStArt") : 0;
        return mode == 1 || mode == 2 ? mode : 0;
    }
    std::string waehrung() override
    {
        return usable() ? toolkit::getFieldText(&FDm.aFirma(), "Waehrung") : std::string();
    }

private:
    // Without an open, filled company table the getters fall back to no rounding, mode 0 and an
    // empty currency.
    bool usable() { return FDm.aFirma().Active() && !FDm.aFirma().IsEmpty(); }
    DataModule& FDm;
};

// Hears the positions' controls come back on after a bulk change.
class DataModule::BulkLink : public data::TDataLink {
public:
    explicit BulkLink(DataModule& dm) : FDm(dm) {}

protected:
    // This can arrive for changes other than the end of bulk work. recomputePending returns at
    // once when nothing waits or the controls are still off.
    void DataSetChanged() override { FDm.recomputePending(); }

private:
    DataModule& FDm;
};

// FStore is declared before the other private members, so it is ready when the body asks for the
// tables. The two defaults serve until a setter replaces them; RecordCompany only keeps the
// reference to this module while it is being built.
DataModule::DataModule(std::unique_ptr<DataStore> store)
    : FStore(std::move(store)), FDefaultCompany(std::make_unique<RecordCompany>(*this)),
      FDefaultExternal(std::make_unique<OdbcAddressDb>())
{
    FExternal = FDefaultExternal.get();
    dbAuftrag.SetName("dbAuftrag");
    dbPos.SetName("dbPos");
    dbMwSt.SetName("dbMwSt");
    dbFirma.SetName("dbFirma");
    dbTitel.SetName("dbTitel");
    dbArtikel.SetName("dbArtikel");
    dbAdresse.SetName("dbAdresse");
    dbKontxt.SetName("dbKontxt");
    dbAuftrag.SetDataSet(&aAuftrag());
    dbPos.SetDataSet(&aPos());
    dbMwSt.SetDataSet(&aMwst());
    dbFirma.SetDataSet(&aFirma());
    dbTitel.SetDataSet(&aTitel());
    dbArtikel.SetDataSet(&aArtikel());
    dbAdresse.SetDataSet(&aAdresse());
    dbKontxt.SetDataSet(&aKontxt());
    FStore->linkPositions(dbAuftrag);
    bindEvents();
    FBulkLink = std::make_unique<BulkLink>(*this);
    FBulkLink->SetDataSource(&dbPos);
    // The toolkit's bulk tools report their end; other bulk work is seen
    // when the positions' controls come back on.
    FOldBulkHook = toolkit::setBulkChangeHook([this](data::TDataSet& ds, const std::vector<data::TBookmark>&) {
        // The hook receives datasets of any bulk tool, but only changed positions affect invoice
        // totals.
        if (&ds == &aPos())
            recomputePending();
    });
}

DataModule::~DataModule()
{
    // The installed hook captures this, so the earlier one goes back before any member is
    // destroyed. The link is detached next, so that closing the store no longer reaches
    // recomputePending through it.
    toolkit::setBulkChangeHook(std::move(FOldBulkHook));
    FBulkLink->SetDataSource(nullptr);
    // dbAdresse may still show the external table, whose owner is destroyed before the data source
    // is.
    dbAdresse.SetDataSet(&aAdresse());
    try {
        FStore->close();
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

// The lambdas capture this, which stays valid because the module can be neither copied nor moved.
void DataModule::bindEvents()
{
    data::TDataSet& a = aAuftrag();
    a.OnNewRecord = [this](data::TDataSet& ds) { aAuftragNewRecord(ds); };
    a.BeforeDelete = [this](data::TDataSet& ds) { aAuftragBeforeDelete(ds); };
    a.AfterDelete = [this](data::TDataSet& ds) { aAuftragAfterDelete(ds); };
    // Remembers the number as it was before editing, so that aAuftragBeforePost can tell whether
    // it was changed.
    a.BeforeEdit = [this](data::TDataSet& ds) { FRechAtEdit = toolkit::getFieldInt(&ds, "Rechnung"); };
    a.BeforePost = [this](data::TDataSet& ds) { aAuftragBeforePost(ds); };
    a.AfterPost = [this](data::TDataSet& ds) { aAuftragAfterPost(ds); };
    // A refused post or delete of an invoice undoes what its events began.
    a.OnDeleteError = [this](data::TDataSet&, rtl::EDatabaseError&, data::TDataAction&) { rollbackIfOwn(); };
    a.OnPostError = [this](data::TDataSet&, rtl::EDatabaseError&, data::TDataAction&) {
        // The failed post will have no after-post event; a flag left on would make a later one
        // check a number without need.
        FNumberCheck = false;
        rollbackIfOwn();
    };

    data::TDataSet& p = aPos();
    p.OnNewRecord = [this](data::TDataSet& ds) { aPosNewRecord(ds); };
    p.BeforeInsert = [this](data::TDataSet& ds) { aPosBeforeInsert(ds); };
    p.BeforeEdit = [this](data::TDataSet& ds) { aPosBeforeEdit(ds); };
    p.BeforePost = [this](data::TDataSet& ds) { aPosBeforePost(ds); };
    p.AfterPost = [this](data::TDataSet& ds) { aPosAfterPost(ds); };
    p.AfterDelete = [this](data::TDataSet& ds) { aPosAfterDelete(ds); };

    aAdresse().OnNewRecord = [this](data::TDataSet& ds) { aAdresseNewRecord(ds); };
}

// A company page, once set, takes precedence over the stored record, so its current values count.
bool DataModule::companyRund05()
{
    return (FCompany ? FCompany : FDefaultCompany.get())->rund05();
}

// ---- database ------------------------------------------------------------------------

void DataModule::DataModuleCreate()
{
    if (FStore->connected() || (FExternal && FExternal->connected())) {
        CloseDB();
        toolkit::msgErr("db is open");
    }
    FStore->setExclusive(toolkit::textToBool(toolkit::readIni("", "Exclusive", "0")));
    defaultDbFile = toolkit::getFileName("auftrag.auf");
    FStore->setFileName(defaultDbFile);
    // The file is created only when its folder passes the check and no regular file is there; an
    // existing database is not run through the schema script again.
    if (toolkit::checkDir(toolkit::extractFilePath(defaultDbFile), 1) && !fileExists(defaultDbFile))
        CreaDB();
}

bool DataModule::CreaDB()
{
    // The store's file name must be set before this call, as both callers here do. Errors from the
    // schema script propagate; false stands for a refused folder alone.
    if (!toolkit::checkDir(toolkit::extractFilePath(FStore->fileName()), 2))
        return false;
    FStore->createDatabase(schemaScript());
    return true;
}

void DataModule::SetActive()
{
    CloseDB();
    // Set up ahead of the early returns below, so that showData also runs when the user declines
    // or an exception leaves the method.
    struct ShowDataAtEnd {
        MainWindowHooks* main;
        ~ShowDataAtEnd()
        {
            if (main)
                main->showData();
        }
    } showDataAtEnd {FMain};

    if (FMain)
        FMain->setCaption(appTitle);
    dbFile = toolkit::readIni("", "DB", defaultDbFile);
    dbDir = toolkit::extractFilePath(dbFile);
    if (!toolkit::checkDir(dbDir, 1))
        return;
    // An existing file must be of kind "diz" to go on. A missing one skips this test and is
    // offered for creation further down.
    if (fileExists(dbFile)) {
        const std::string kind = toolkit::getFileType(dbFile);
        if (kind == "-") {
            toolkit::msgErr("Datenbank ist gesperrt!");
            return;
        }
        if (kind != "diz") {
            toolkit::msg("Datenbank mit Trasbel konvertieren oder\r\nein anderes DB Verzeichnis w\xC3\xA4hlen", "i");
            return;
        }
    }
    FStore->setFileName(dbFile);
    if (!fileExists(dbFile)) {
        if (!toolkit::askYes("Datenbank neu erstellen"))
            return;
        if (!CreaDB())
            return;
    }
    FStore->close();
    // A lambda because the opening may run twice: once normally and once more after the indexes
    // are rebuilt. The second run is outside the try block, so its errors reach the caller.
    auto openTables = [&] {
        aFirma().Open();
        aAuftrag().Open();
        aPos().Open();
        aMwst().Open();
        aTitel().Open();
        if (FMain)
            FMain->setCaption(appTitle + " [" + toolkit::shortPath(dbFile, 60) + "]");
        aArtikel().Open();
        aAdresse().Open();
    };
    try {
        openTables();
    } catch (const std::exception& e) {
        if (!FStore->isIndexCollationError(e))
            throw;
        // The system's collation data changed since the indexes were built:
        // their order is not the one in use, so the tables stay closed
        // until they are built again.
        FStore->close();
        if (!toolkit::askYes(indexCollationQuestion()))
            return;
        FStore->rebuildIndexes();
        openTables();
    }
    toolkit::dbCmd(&aAuftrag(), "last");

    // Cleared first, so that a path from an earlier call does not survive when the switch is now
    // off.
    adrDbPath.clear();
    if (toolkit::textToBool(toolkit::readIni("", "AdrDB")))
        adrDbPath = toolkit::readSetting("", "AdrDB");
    data::TDataSet* external = nullptr;
    if (!adrDbPath.empty() && FExternal) {
        try {
            if (FExternal->open(adrDbPath))
                external = FExternal->table();
        } catch (const std::exception&) {
            // The external database is optional: a failure to open it, or a table that is not
            // active, falls back to the database's own addresses instead of stopping the start.
            external = nullptr;
        }
        if (external && !external->Active())
            external = nullptr;
    }
    if (FMain)
        FMain->readPrintParams();
    dbAdresse.SetDataSet(external ? external : &aAdresse());
}

void DataModule::CloseDB()
{
    // The waiting invoice numbers belong to the database being closed. Kept, they could match
    // other invoices in the next one.
    FPending.clear();
    FStore->close();
    if (FExternal)
        FExternal->close();
    dbAdresse.SetDataSet(&aAdresse());
    if (FMain)
        FMain->showData();
}

void DataModule::AufFilter()
{
    data::TDataSet& a = aAuftrag();
    if (!a.Filtered())
        return;
    // The bookmark is taken before the filter changes, since switching it off may move the cursor.
    // If the return fails, the cursor stays where the dataset left it.
    data::TBookmark bm = a.Active() ? a.GetBookmark() : data::TBookmark();
    a.SetFilteredProp(false);
    if (!bm.empty()) {
        try {
            a.GotoBookmark(bm);
        } catch (const rtl::Exception&) {
        }
    }
}

// ---- arithmetic ----------------------------------------------------------------------

int DataModule::getNextRechNr()
{
    // Runs without an invoice number, as the result concerns all invoices. Two workstations can
    // get the same number here; aAuftragAfterPost settles that when the invoice is stored.
    data::TDataSet& q = FStore->runQuery(Query::RechNr, std::nullopt);
    CloseAfter closing(q);
    const int ct = toolkit::getFieldInt(&q, "ct");
    // Adding 1 to the largest int would overflow, so this raises an error instead.
    if (ct == std::numeric_limits<int>::max())
        data::DatabaseError("Es ist keine Rechnungsnummer mehr frei.");
    return ct + 1;
}

bool DataModule::isMwstInkl()
{
    CompanySettings& company = FCompany ? *FCompany : *FDefaultCompany;
    return isVatIncluded(vatMode(toolkit::getFieldInt(&aAuftrag(), "MwStArt"), company.mwstArt()));
}

// VAT is worked out per row of the query and then added, so each rate is handled on its own and
// the sum agrees with the single amounts. Both flags are read once and hold for the whole loop.
double DataModule::calcMwst()
{
    const bool incl = isMwstInkl();
    const bool rund05 = companyRund05();
    double sum = 0;
    data::TDataSet& q = FStore->runQuery(Query::MwstPos, toolkit::getFieldInt(&aAuftrag(), "AuftrNr"));
    CloseAfter closing(q);
    for (q.First(); !q.Eof(); q.Next())
        sum += groupVat(toolkit::getFieldFloat(&q, "Total"), toolkit::getFieldFloat(&q, "Satz"), incl, rund05);
    return sum;
}

// Works in three steps: post an open position, derive the totals from the two queries, then store
// them in the invoice. With no open or current invoice it returns false without a message.
bool DataModule::calcAuftrag()
{
    toolkit::postSafe(&aPos(), false, true);
    data::TDataSet& a = aAuftrag();
    if (!a.Active() || a.IsEmpty())
        return false;
    double sum = 0;
    double vat = 0;
    try {
        data::TDataSet& q = FStore->runQuery(Query::PosTot, toolkit::getFieldInt(&a, "AuftrNr"));
        {
            // The inner block closes this query before calcMwst runs the next one.
            CloseAfter closing(q);
            sum = toolkit::getFieldFloat(&q, "Total");
        }
        vat = calcMwst();
    } catch (const rtl::EAbort&) {
        // An abort is a silent exception by convention, so it passes on instead of ending in the
        // message below.
        throw;
    } catch (const std::exception& e) {
        toolkit::msgErr(std::string("Die Betr\xC3\xA4ge der Rechnung k\xC3\xB6nnen nicht berechnet werden:\r\n") +
                        e.what());
        return false;
    }
    const InvoiceTotals t = invoiceTotals(sum, vat, isMwstInkl());
    // Unchanged totals leave the invoice out of edit state, so no post events run and no record is
    // written.
    if (toolkit::getFieldFloat(&a, "Total") == t.total && toolkit::getFieldFloat(&a, "Netto") == t.net)
        return true;
    if (!toolkit::dbCmd(&a, "edit", true))
        return false;
    field(a, "Total").SetAsFloat(t.total);
    field(a, "Netto").SetAsFloat(t.net);
    field(a, "BetrMwst").SetAsFloat(t.vat);
    return toolkit::dbCmd(&a, "post", true);
}

// Numbers the positions 10, 20, 30 and so on in their present order, in two passes. With 5, 20, 30
// the first pass writes 1, 2, 3 and the second, from the end, 30, 20, 10. Going backwards matters
// in a SortNr order: a 10 written first would land behind the 2 and 3 still waiting.
void DataModule::renumPos()
{
    data::TDataSet& p = aPos();
    if (!p.Active() || p.IsEmpty())
        return;
    // Together with the disabled controls this keeps aPosBeforePost from recomputing totals and
    // aPosAfterPost from recalculating the invoice for each row written.
    ++FInternal;
    data::TBookmark bm;
    p.DisableControls();
    try {
        bm = p.GetBookmark();
        p.First();
        int n = p.RecordCount();
        // The record count bounds the loop as well as Eof, so a row that changes place under its
        // new number cannot keep it running.
        for (int i = 1; i <= n && !p.Eof(); ++i) {
            p.Edit();
            field(p, "SortNr").SetAsInteger(i);
            p.Post();
            p.Next();
        }
        p.Last();
        n = p.RecordCount();
        for (int k = n; k >= 1 && !p.Bof(); --k) {
            p.Edit();
            field(p, "SortNr").SetAsInteger(k * 10);
            p.Post();
            p.Prior();
        }
        try {
            p.GotoBookmark(bm);
        } catch (...) {  // swallowed: a failure to return to the position is ignored
        }
    } catch (...) {  // swallowed: renumbering is best effort; the order stays as it was
        try {
            p.Cancel();
        } catch (...) {  // swallowed: renumbering is best effort
        }
    }
    // Lowered before the controls come back, because EnableControls can reach recomputePending,
    // which does nothing while FInternal is above 0.
    --FInternal;
    p.EnableControls();
}

// Builds five parallel texts with one line per VAT rate, for columns printed side by side. They
// are cleared first, so an invoice without positions leaves them empty and not with the previous
// invoice's lines.
void DataModule::getMwst()
{
    MwstCx.clear();
    MwstSx.clear();
    MwstNx.clear();
    MwstBx.clear();
    Mwstx.clear();
    data::TDataSet& q = FStore->runQuery(Query::MwstPos, toolkit::getFieldInt(&aAuftrag(), "AuftrNr"));
    if (!q.Active() || q.IsEmpty()) {
        q.Close();
        return;
    }
    const bool rund05 = companyRund05();
    for (q.First(); !q.Eof(); q.Next()) {
        const double t = toolkit::getFieldFloat(&q, "Total");
        const double s = toolkit::getFieldFloat(&q, "Satz");
        const VatLine line = reportVatLine(t, s, isMwstInkl(), rund05);
        MwstCx += "\r\n" + toolkit::getFieldText(&q, "MwStC");
        MwstSx += "\r\n" + toolkit::fmtMoney(true, s) + "%";
        MwstNx += "\r\n" + toolkit::fmtMoney(true, line.net);
        MwstBx += "\r\n" + toolkit::fmtMoney(true, line.gross);
        Mwstx += "\r\n" + toolkit::fmtMoney(true, line.vat);
    }
    // Every row was added with a line break in front; trimming removes the one before the first
    // line.
    MwstCx = rtl::Trim(MwstCx);
    MwstSx = rtl::Trim(MwstSx);
    MwstNx = rtl::Trim(MwstNx);
    MwstBx = rtl::Trim(MwstBx);
    Mwstx = rtl::Trim(Mwstx);
}

// The invoice's own currency wins; the company's fills in only when it is empty.
std::string DataModule::getWaehrung()
{
    std::string w = toolkit::getFieldText(&aAuftrag(), "Waehrung");
    if (w.empty())
        w = (FCompany ? *FCompany : *FDefaultCompany).waehrung();
    return w;
}

// ---- position moves ----------------------------------------------------------------

void DataModule::moveSortNr(int sortNr)
{
    // The position must already be in edit state, which the callers see to. The steps of ten left
    // by renumPos keep numbers free between neighbours; after the move it restores those steps.
    data::TDataSet& p = aPos();
    field(p, "SortNr").SetAsInteger(sortNr);
    toolkit::dbCmd(&p, "post", true);
    renumPos();
}

void DataModule::btUpClick()
{
    data::TDataSet& p = aPos();
    if (!toolkit::dbCmd(&p, "edit"))
        return;
    moveSortNr(sortNrUp(toolkit::getFieldInt(&p, "SortNr")));
}

void DataModule::btDownClick()
{
    data::TDataSet& p = aPos();
    if (!toolkit::dbCmd(&p, "edit"))
        return;
    moveSortNr(sortNrDown(toolkit::getFieldInt(&p, "SortNr")));
}

void DataModule::btPosChgClick()
{
    std::string answer;
    if (!toolkit::messageService().inputQuery("Datensatz verschieben", "Auf Position (Nr)?", answer))
        return;
    data::TDataSet& p = aPos();
    // No target means the answer gives no move, and the position is left before any edit begins.
    const std::optional<int> target = sortNrMoveTo(toolkit::getFieldInt(&p, "SortNr"), answer);
    if (!target)
        return;
    if (!toolkit::dbCmd(&p, "edit"))
        return;
    moveSortNr(*target);
}

// ---- table events ------------------------------------------------------------------

void DataModule::aAuftragNewRecord(data::TDataSet& ds)
{
    field(ds, "Datum").SetAsDateTime(rtl::Date());
    field(ds, "Titel").SetAsString("Rechnung");
    const std::string land = toolkit::readIni("", "Land");
    if (!land.empty())
        field(ds, "Land").SetAsString(land);
    // The number is a proposal, visible while the invoice is being entered, and is checked again
    // once it is posted.
    if (autoRechNr)
        field(ds, "Rechnung").SetAsInteger(getNextRechNr());
}

// Does nothing for a transaction begun elsewhere. It raises no error, so it can run in a scope
// guard or while another exception is on its way.
void DataModule::rollbackIfOwn()
{
    if (!FOwnTransaction)
        return;
    FOwnTransaction = false;
    try {
        FStore->rollback();
    } catch (...) {  // swallowed: this runs on the way out of a failure, whose error is the one shown
    }
    // The datasets show what the rollback gave back.
    for (data::TDataSet* ds : {&aPos(), &aAuftrag()}) {
        try {
            // A dataset in edit or insert state is skipped, so the user's unsaved input stays.
            if (ds->Active() && ds->State() == data::dsBrowse)
                ds->Refresh();
        } catch (...) {  // swallowed: this runs on the way out of a failure, whose error is the one shown
        }
    }
}

void DataModule::commitIfOwn()
{
    if (!FOwnTransaction)
        return;
    FOwnTransaction = false;
    // The flag is already off when commit runs. If commit raises, the guard sets it again, as
    // rollbackIfOwn would otherwise return without rolling back.
    auto rollBack = rtl::ScopeExit([this] {
        FOwnTransaction = true;
        rollbackIfOwn();
    });
    FStore->commit();
    rollBack.Dismiss();
}

// A transaction already running belongs to whoever began it. FOwnTransaction then stays false, and
// the later commit and rollback calls leave it alone.
void DataModule::beginOwnTransaction()
{
    if (FOwnTransaction || FStore->inTransaction())
        return;
    FStore->startTransaction();
    FOwnTransaction = true;
}

// With FInternal raised and the controls off, aPosAfterDelete neither renumbers nor notes the
// invoice as pending, which would be wasted on one about to vanish. The transaction stays open
// until aAuftragAfterDelete commits it or the delete error event rolls it back.
void DataModule::aAuftragBeforeDelete(data::TDataSet&)
{
    // The positions and the invoice go in one transaction: when the invoice
    // cannot be deleted, its positions are still there.
    beginOwnTransaction();
    data::TDataSet& p = aPos();
    ++FInternal;
    p.DisableControls();
    try {
        if (p.Active()) {
            p.First();
            while (!p.IsEmpty())
                p.Delete();
        }
    } catch (...) {  // not a guard: EnableControls may raise
        --FInternal;
        p.EnableControls();
        rollbackIfOwn();
        throw;
    }
    --FInternal;
    p.EnableControls();
}

void DataModule::aAuftragAfterDelete(data::TDataSet&)
{
    commitIfOwn();
}

// Decides whether the number needs checking: a new invoice with a number does, and so does an
// edited one whose number changed. Going from 17 to 18 is checked; changing only the title is not.
// The transaction begins before the write, so that the write and the check succeed or fail
// together.
void DataModule::aAuftragBeforePost(data::TDataSet& ds)
{
    // This is the nested post that stores a replacement number; without the return it would ask
    // for a further check.
    if (FCheckingNumber)
        return;
    data::TField& rech = field(ds, "Rechnung");
    FNumberCheck = !rech.IsNull() && (ds.State() == data::dsInsert || rech.AsInteger() != FRechAtEdit);
    if (FNumberCheck)
        beginOwnTransaction();
}

bool DataModule::numberTaken(int rechnung, int auftrNr)
{
    data::TDataSet& c = FStore->table(Table::RechCheck);
    // The invoice's own record is excluded, since it is already written and would match itself.
    // Number 12 on invoice 7 gives "Rechnung = 12 and AuftrNr <> 7".
    c.SetFilter("Rechnung = " + std::to_string(rechnung) + " and AuftrNr <> " + std::to_string(auftrNr));
    c.SetFilteredProp(true);
    if (c.Active())
        c.Close();
    c.Open();
    CloseAfter closing(c);
    return !c.IsEmpty();
}

void DataModule::aAuftragAfterPost(data::TDataSet& ds)
{
    if (!FNumberCheck)
        return;
    FNumberCheck = false;
    // The invoice is written and this transaction holds the invoice table
    // for changes, so no other workstation can take a number meanwhile.
    int taken = 0;
    int given = 0;
    // Covers everything up to the commit: on an exception the nested-post flag is cleared and the
    // transaction undone.
    auto rollBack = rtl::ScopeExit([this] {
        FCheckingNumber = false;
        rollbackIfOwn();
    });
    const int nr = toolkit::getFieldInt(&ds, "Rechnung");
    if (numberTaken(nr, toolkit::getFieldInt(&ds, "AuftrNr"))) {
        taken = nr;
        given = getNextRechNr();
        FCheckingNumber = true;
        // This edit and post run the invoice events again. FCheckingNumber stops the before-post,
        // and FNumberCheck, cleared above, stops the after-post, so the commit is left to the
        // outer call.
        ds.Edit();
        field(ds, "Rechnung").SetAsInteger(given);
        ds.Post();
        FCheckingNumber = false;
    }
    commitIfOwn();
    rollBack.Dismiss();
    // Shown after the commit, so that the transaction is not held open while the user reads the
    // message.
    if (taken)
        toolkit::msg("Die Rechnungsnummer " + std::to_string(taken) +
                         " ist schon vergeben; die Rechnung erh\xC3\xA4lt die Nummer " + std::to_string(given) + ".",
                     "i");
}

void DataModule::aPosNewRecord(data::TDataSet& ds)
{
    // Continues the steps of renumPos: after three positions numbered 10, 20, 30 the next gets 40.
    field(ds, "SortNr").SetAsInteger(ds.RecordCount() * 10 + 10);
    field(ds, "Menge").SetAsFloat(1);
}

// A position needs a stored invoice to belong to, so a new invoice is posted first. If that fails,
// the abort cancels the insert; an invoice number below 1 means there is none, and an error is
// raised.
void DataModule::aPosBeforeInsert(data::TDataSet&)
{
    data::TDataSet& a = aAuftrag();
    if (a.State() == data::dsInsert) {
        if (!toolkit::dbCmd(&a, "post", true))
            throw rtl::EAbort("Operation aborted");
    } else if (toolkit::getFieldInt(&a, "AuftrNr") < 1) {
        data::DatabaseError("Auftrag fehlt!");
    }
}

void DataModule::aPosBeforeEdit(data::TDataSet&)
{
    data::TDataSet& a = aAuftrag();
    if (a.State() == data::dsInsert && !toolkit::dbCmd(&a, "post", true))
        throw rtl::EAbort("Operation aborted");
}

void DataModule::aPosBeforePost(data::TDataSet& ds)
{
    // Renumbering changes only SortNr, so the total stands. Posts by bulk tools come with
    // FInternal at 0 and are still computed.
    if (ds.ControlsDisabled() && FInternal > 0)
        return;
    const double total = positionTotal(toolkit::getFieldFloat(&ds, "Menge"), toolkit::getFieldFloat(&ds, "Preis"),
                                       toolkit::getFieldFloat(&ds, "Rabatt"), companyRund05());
    if (!std::isfinite(total))
        data::DatabaseError("Das Total der Position kann nicht berechnet werden: Menge mal Preis ist zu gross.");
    field(ds, "Total").SetAsFloat(total);
}

void DataModule::aPosAfterPost(data::TDataSet& ds)
{
    if (ds.ControlsDisabled()) {
        // emplace keeps an entry that exists, so a true set by an earlier deletion is not
        // overwritten and the renumbering still takes place.
        if (FInternal == 0)
            FPending.emplace(toolkit::getFieldInt(&ds, "AuftrNr"), false);
        return;
    }
    calcAuftrag();
}

void DataModule::aPosAfterDelete(data::TDataSet& ds)
{
    if (ds.ControlsDisabled()) {
        // The current invoice supplies the number because the deleted row is gone. Assignment
        // turns an entry left by a post into true.
        if (FInternal == 0)
            FPending[toolkit::getFieldInt(&aAuftrag(), "AuftrNr")] = true;
        return;
    }
    // Renumbering comes first and is silent, so the totals are computed once, at the end.
    renumPos();
    calcAuftrag();
}

void DataModule::aAdresseNewRecord(data::TDataSet& ds)
{
    field(ds, "Datum").SetAsDateTime(rtl::Date());
}

// Visits each noted invoice, renumbers it if positions were deleted, recomputes its totals, and
// then returns to the invoice that was current.
void DataModule::recomputePending()
{
    if (FPending.empty() || FInternal > 0 || aPos().ControlsDisabled())
        return;
    std::map<int, bool> pending;
    // Emptied before the work starts: renumPos switches the controls back on, which can lead here
    // again, and that inner call must find nothing to do.
    pending.swap(FPending);
    data::TDataSet& a = aAuftrag();
    if (!a.Active() || a.State() != data::dsBrowse)
        return;
    const data::TBookmark bm = a.IsEmpty() ? data::TBookmark() : a.GetBookmark();
    const int current = toolkit::getFieldInt(&a, "AuftrNr");
    for (const auto& [nr, deleted] : pending) {
        if (nr < 1)
            continue;
        // The totals are computed for the current invoice, so the cursor has to move there first;
        // an invoice that is no longer found is passed over.
        if (nr != current && !a.Locate("AuftrNr", rtl::Variant(nr), {}))
            continue;
        if (deleted)
            renumPos();
        calcAuftrag();
    }
    if (!bm.empty() && toolkit::getFieldInt(&a, "AuftrNr") != current) {
        try {
            a.GotoBookmark(bm);
        } catch (const rtl::Exception&) {
        }
    }
}

}  // namespace app
