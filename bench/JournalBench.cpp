// The cost of a crash-safe flush: a table file, an index file and a memo file
// each with N modified pages, written back
//   - plainly (the pages reach the system's cache only),
//   - plainly and synced (durable, but a crash midway leaves the files disagreeing),
//   - through the rollback journal (durable and all-or-nothing),
//   - through the journal inside a transaction: the redo log's new entry is
//     synced first and its held end written and synced with the pages.
// The directory is the system's temporary directory; it must be a real disk for
// the syncs to cost what they cost.
#include "engine/storage/TdbJournal.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/TdbRedoLog.h"
#include "engine/storage/dwFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lexorda-bench-XXXXXX").string();
        FPath = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    std::u16string Path() const { return Utf8ToUtf16(FPath); }

private:
    std::string FPath;
};

enum class TFlush { Plain, Synced, Journaled, InTransaction };

void BM_Flush(benchmark::State& state, TFlush how) {
    const auto pages = static_cast<int32_t>(state.range(0));
    ScratchDir dir;
    TdwOSFileSystem fileSystem(dir.Path());
    TTdbPageManager manager;
    manager.RegisterClient(1, 64 * 1024);
    std::vector<std::unique_ptr<TTdbClientStorage>> storages;
    std::vector<TTdbClientStorage*> pointers;
    for (const auto& [name, pageSize] :
         {std::pair{u"T.tdbt", 4096}, std::pair{u"T!DEU.tdbi", 8192}, std::pair{u"T.tdbm", 512}}) {
        storages.push_back(std::make_unique<TTdbClientStorage>(manager, fileSystem, 1));
        storages.back()->SetName(name);
        storages.back()->SetPageSize(pageSize);
        storages.back()->NewStorage();
        pointers.push_back(storages.back().get());
    }
    TTdbJournal journal(fileSystem, u"T.tdbj");
    TTdbRedoLog log(fileSystem, u"T.tdbt", 6, false, 8);
    if (how == TFlush::InTransaction && log.NewFile() != 0) state.SkipWithError("no redo log");
    int32_t round = 0;
    for (auto _ : state) {
        ++round;
        for (TTdbClientStorage* storage : pointers) {
            // Pages a tile apart, so that each is a write of its own.
            const int32_t stride = std::max(1, 8192 / storage->PageSize());
            for (int32_t page = 0; page < pages; ++page)
                storage->NewPage(page * stride)->WriteInt32(0, round);
        }
        switch (how) {
        case TFlush::Plain:
            for (TTdbClientStorage* storage : pointers) storage->Flush();
            break;
        case TFlush::Synced:
            for (TTdbClientStorage* storage : pointers) {
                storage->Flush();
                storage->Sync();
            }
            break;
        case TFlush::Journaled: journal.Flush(pointers); break;
        case TFlush::InTransaction:
            log.LogInsert(round);
            journal.Flush(pointers, &log);
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * pages * 3);
}

BENCHMARK_CAPTURE(BM_Flush, Plain, TFlush::Plain)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK_CAPTURE(BM_Flush, Synced, TFlush::Synced)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK_CAPTURE(BM_Flush, Journaled, TFlush::Journaled)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK_CAPTURE(BM_Flush, InTransaction, TFlush::InTransaction)->Arg(1)->Arg(16)->Arg(128);

} // namespace
