// The small types the dataset framework and its datasets share: states,
// fetch modes and answers, bookmark flags, data events and field kinds.
#pragma once

#include <cstdint>
#include <vector>

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

// States in which a record is being changed (a data link is "editing").
inline bool IsEditState(TDataSetState state) {
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

// Which record a fetch asks for, relative to the cursor.
enum TGetMode { gmCurrent, gmNext, gmPrior };
// What a fetch answers: a record, or the cursor ran off the beginning or the
// end, or an error.
enum TGetResult { grOK, grBOF, grEOF, grError };

// What a record buffer holds: a record, the beginning or end marker, or a
// record being inserted.
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

// What an error event decides: raise the error, abort silently, or try again.
enum TDataAction { daFail, daAbort, daRetry };

enum TDataEvent {
    deFieldChange,      // a field of the active record changed
    deRecordChange,     // the active record changed as a whole
    deDataSetChange,    // the buffer window was refilled
    deDataSetScroll,    // the window scrolled by the given distance
    deLayoutChange,     // fields or columns changed
    deUpdateRecord,     // controls: write pending edits into the fields
    deUpdateState,      // the dataset's state changed
    deCheckBrowseMode,  // controls: the dataset is about to leave edit mode
    deFieldListChange,  // fields were created or destroyed
};

enum TResyncMode : unsigned { rmExact = 1, rmCenter = 2 };

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// A record buffer is raw memory whose layout belongs to the dataset.
using TRecordBuffer = uint8_t*;

// A bookmark is the dataset's own identification of a record; empty = none.
using TBookmark = std::vector<uint8_t>;
