// Which page number a new page gets, and giving numbers back.  Two kinds of
// maps live in pages of the file: PFS pages (one bit per page, 1 = used) at
// i * P, and EAM pages (two bits per extent: 3 = full, 1 = has a free page,
// 0 = never set) at j * E, or j * E + 1 when that is a PFS page.  The file
// grows in steps when no free page is found and shrinks in steps when
// enough pages at its end are free.  Map pages and the header's page counts
// are written at once under the header lock, outside any transaction.
#pragma once

#include <cstdint>
#include <memory>

namespace engine {

class TDIZDiskPageManager;
class TDIZPage;

class TDIZDatabaseFreeSpaceManager {
public:
    explicit TDIZDatabaseFreeSpaceManager(TDIZDiskPageManager* pageManager);

    // A page number now marked used (desiredStartPageNo is not used).
    int32_t GetPage(int32_t desiredStartPageNo = -1);
    void FreePage(int32_t pageNo);
    void CheckPageNoForSystemPages(int32_t pageNo) const;
    bool IsSystemPage(int32_t pageNo) const;
    bool GetPageUsageFromPFS(int32_t pageNo);

    int32_t PFSPagesAddressed() const { return FPFSPage_PagesAddressed; }
    int32_t EAMPagesAddressed() const { return FEAMPage_PagesAddressed; }
    int32_t EAMExtentsAddressed() const { return FEAMPage_ExtentsAddressed; }
    int32_t AddPagesStep() const;
    int32_t DelPagesStep() const { return AddPagesStep(); }
    int32_t LastUsedPageNo() const { return FLastUsedPageNo; }
    int32_t TotalPageCount() const { return FTotalPageCount; }
    bool SuppressDBHeaderErrors = false;

    // Page number of PFS page i and of EAM page j.
    int32_t PFSPageNo(int32_t i) const { return i * FPFSPage_PagesAddressed; }
    int32_t EAMPageNo(int32_t j) const;

private:
    void ReloadFromHeader();
    void SaveToHeader();
    std::unique_ptr<TDIZPage> ReadMapPage(int32_t pageNo, uint16_t pageType, int code);
    void WriteMapPage(TDIZPage* page);
    void WriteNewMapPage(int32_t pageNo, uint16_t pageType);
    void SetPFSBit(int32_t pageNo, bool used);
    void UpdateEAM(int32_t pageNo);
    void MarkPage(int32_t pageNo, bool used);
    int32_t FindFreePage();
    int32_t SearchEAM(int32_t j);
    int32_t AllocatePageAtEnd();
    int32_t FindLastUsedPage();
    int32_t LastEAMIndexFor(int32_t totalPageCount) const;

    TDIZDiskPageManager* LPageManager;
    int32_t FPageCountInExtent;
    int32_t FPFSPage_PagesAddressed;
    int32_t FEAMPage_ExtentsAddressed;
    int32_t FEAMPage_PagesAddressed;
    int32_t FLastUsedPageNo;
    int32_t FTotalPageCount;
};

}  // namespace engine
