// Reading the update request the dictionary writes: twelve lines, each one
// uuencoded text ended by CR LF.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A request file that is missing, unreadable or not in the request's form.
class ERequestFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The twelve decoded texts in file order. Throws ERequestFileError with a
// message that names the file and what is wrong with it.
std::vector<std::string> ReadRequestFile(const std::string& path);
