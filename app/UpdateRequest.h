// The request file that hands the program over to the separate updater: a text
// file of twelve lines in the working directory, each line one uuencoded text
// ended by CR LF. The updater reads it, fetches what the server describes and
// then starts the program named on the "AFTER RUN" line.
#pragma once

#include "app/UUE.h"
#include "engine/core/dwUtils.h"

#include <string>
#include <vector>

inline constexpr char kUpdateRequestFileName[] = "update.nfo";
inline constexpr char kUpdaterFileName[] = "Update.exe";

// A file that could not be created or written; the error number is errno.
class EInOutError : public Exception {
public:
    EInOutError(const std::string& fileName, int errorCode);
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// The twelve texts of the request in file order, before encoding.
const std::vector<std::u16string>& UpdateRequestTexts();

// Creates or overwrites the request file: every text encoded, each followed by
// CR LF. Throws EInOutError when the file cannot be created, written or closed.
void WriteUpdateRequest(const std::string& path, const TUUEncoder& encoder);
