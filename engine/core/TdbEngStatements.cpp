// The handle API: SQL statements, which the engine does not have.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

int16_t TdbSessCreateStatement(int16_t SessHdl) {
    return WithSession(SessHdl, true, [](TTdbLocalSession& session) -> int16_t {
        // For a valid session the lambda always records a not-supported error and returns
        // kTdbApiEngineError, so no call here hands out a statement handle; the other statement
        // calls only return kTdbApiInvalidStatement.
        session.Services()->SetLastError(kTdbErrNotSupported, TTdbMsgArgs{std::u16string(u"SQL statements")});
        return kTdbApiEngineError;
    });
}

int16_t TdbStmtSetSqlText(int16_t, const char16_t*) { return kTdbApiInvalidStatement; }

int16_t TdbStmtPrepare(int16_t) { return kTdbApiInvalidStatement; }

int16_t TdbStmtExecute(int16_t) { return kTdbApiInvalidStatement; }

int16_t TdbStmtDelete(int16_t) { return kTdbApiInvalidStatement; }
