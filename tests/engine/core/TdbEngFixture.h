// A session opened through the handle API on a fresh directory database that
// holds the dictionary table Deu_Hun.
#pragma once

#include "engine/core/TdbEng.h"
#include "tests/engine/core/SessionFixture.h"

#include <string>

class TdbEngTest : public SessionTest {
protected:
    // The dictionary is built through the local session object behind the API handle, not through
    // the API itself.
    void SetUp() override {
        FSess = OpenApiSession();
        ASSERT_GT(FSess, 0);
        MakeDictionary(*LocalSession(FSess));
    }
    void TearDown() override {
        // Deletes every session that OpenApiSession recorded, including extra ones a test opened.
        for (const int16_t handle : FApiSessions) TdbSessDelete(handle);
    }

    // A positive handle is recorded before the database is opened, so TearDown deletes it even if
    // the open fails; a handle that is not positive is returned without being recorded.
    int16_t OpenApiSession() {
        const int16_t handle = TdbCreateSession(Dir().c_str());
        EXPECT_GT(handle, 0);
        if (handle <= 0) return handle;
        FApiSessions.push_back(handle);
        EXPECT_EQ(TdbSessOpenDb(handle, nullptr, u"", u"", 0, 0), 0);
        return handle;
    }

    struct TLastError {
        int16_t Code;
        std::string Message;
    };
    static TLastError LastError(int16_t SessHdl) {
        // 301 characters, with 300 passed as the maximum, which leaves room for the terminator.
        char16_t buffer[301];
        int16_t code = 0;
        EXPECT_EQ(TdbSessGetLastError(SessHdl, code, buffer, 300), 0);
        return {code, Utf16ToUtf8(buffer)};
    }

    int16_t FSess = 0;
    std::vector<int16_t> FApiSessions;
};
