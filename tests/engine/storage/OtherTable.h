// The dictionary table Deu_Hun as another program has it: a table object with
// its own page manager, services and file system. A child process makes it
// after the fork, so that no file handle is shared with the parent.
#pragma once

#include "tests/engine/storage/BaseTableFixture.h"

struct TOtherTable {
    TOtherTable(const std::string& Dir, uint32_t Station) : Fs(Utf8ToUtf16(Dir)) {
        Manager.RegisterClient(1, 4096);
        Services.FStation = Station;
        Table = std::make_unique<TTdbBaseTable>(&Services, Manager, Fs, u"Deu_Hun.tdbt");
        Table->SetRights(0x0F);
    }
    // Opens and sets up the table; with WithUnlockThread, a thread then gives
    // back the locks the table keeps after its last use, as the catalog's does.
    bool Open(bool WithUnlockThread = true) {
        if (Table->Open(false) != 0 || Table->Setup(false) != 0) return false;
        if (WithUnlockThread) Unlock = std::make_unique<TUnlockThread>(*Table);
        return true;
    }
    // The findings of the table check, one line each.
    std::vector<std::string> Findings() {
        TFindings findings;
        Table->Check(findings, {});
        return findings.Lines();
    }
    bool IndexOpen(const std::u16string& Name) {
        const int16_t no = Table->GetIndexNo(Name);
        return no >= 0 && Table->GetIndexFile(static_cast<TTdbIndexNo>(no))->IsOpen();
    }
    TTdbPageManager Manager;
    TdwFaultFileSystem Fs;
    TTdbServices Services{1};
    std::unique_ptr<TTdbBaseTable> Table;
    std::unique_ptr<TUnlockThread> Unlock;
};
