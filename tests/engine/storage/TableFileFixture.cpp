/*
 * Describe turns column definitions into text, one line per column, and adds the extras of each
 * column subclass it finds by dynamic_cast. FileIsFree checks that a table file is held neither by
 * a storage of the fixture's page manager nor by a handle of this process.
 */
#include "tests/engine/storage/TableFileFixture.h"

#include "platform/os/Files.h"

#include <sstream>

std::string Describe(const TTdbColumnDefs& columns) {
    std::ostringstream out;
    for (size_t i = 0; i < columns.Count(); ++i) {
        const TTdbColumnDef& c = columns[i];
        out << S(c.Name) << " type " << c.TypeCode() << " size " << c.Size << " options "
            << std::hex << c.Options << std::dec << " at " << c.Position << " calc '"
            << S(c.CalculationSource) << "'";
        // A column is tried against every cast in turn, so a definition matching more than one
        // prints each extra in this order.
        if (auto* text = dynamic_cast<const TTdbTextColumnDef*>(&c))
            out << " collation '" << S(text->CollationName) << "' max " << text->MaxLength;
        if (auto* number = dynamic_cast<const TTdbNumberColumnDef*>(&c))
            out << " scale " << int{number->Scale};
        if (auto* time = dynamic_cast<const TTdbTimeColumnDef*>(&c))
            out << " precision " << int{time->Precision};
        if (auto* enumeration = dynamic_cast<const TTdbEnumColumnDef*>(&c))
            for (const auto& name : enumeration->ValueNames) out << " '" << S(name) << "'";
        if (auto* link = dynamic_cast<const TTdbAdlColumnDef*>(&c))
            out << " linked '" << S(link->LinkedTable) << "'";
        if (auto* id = dynamic_cast<const TTdbRecordIdColumnDef*>(&c))
            out << " spec '" << S(id->IndexSpec) << "' start " << id->StartValue;
        out << '\n';
    }
    return out.str();
}

bool TableFileTest::FileIsFree(const std::u16string& name) {
    try {
        // A fresh client storage on the shared manager and file system opens the file and closes
        // it again; if the manager refuses with ETdbPageManager, the file counts as held.
        TTdbClientStorage client(FManager, FFs, 1);
        client.SetName(name);
        client.SetPageSize(kTableFilePageSize);
        client.Open(false, true);
        client.Close();
    } catch (const ETdbPageManager&) {
        return false;
    }
    const int32_t handle =
        platform::os::OpenFile(FDir.File(S(name)), platform::os::FileAccess::ReadWrite,
                               platform::os::FileSharing::Exclusive);
    // After that, an exclusive read-write open by the OS must succeed; a negative handle counts as
    // held.
    if (handle < 0) return false;
    platform::os::CloseFile(handle);
    return true;
}
