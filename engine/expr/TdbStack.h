// The value stack: a last-in-first-out stack of byte blocks on which engine
// code parks state (the sorter parks an outer sort here while an inner one
// runs). Every push copies the bytes; a pop hands them back.
//
// Strings are pushed as one entry: a 32-bit little-endian character count,
// then the characters (1 byte each for ANSI text, 2 bytes little-endian for
// UTF-16 text).
//
// A position is the number of entries on the stack, so a position taken
// before some pushes stays meaningful after they are popped again.
//
// Popping from an empty stack, a pop that asks for more bytes than the top
// entry holds and popping a string from an entry that is not one raise the
// internal engine error and leave the stack as it was. A stack belongs to one
// thread (its session's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using TStackPosition = size_t;

class TTdbStack {
public:
    TTdbStack() = default;
    TTdbStack(const TTdbStack&) = delete;
    TTdbStack& operator=(const TTdbStack&) = delete;

    // Copies size bytes from v.
    void Push(const void* v, size_t size);
    void PushAnsiStr(std::string_view s);
    void PushStringW(std::u16string_view s);

    // Drops the top entry.
    void Pop();
    // Copies the top entry's first size bytes into v and drops the entry.
    void Pop(void* v, size_t size);
    // Rebuild a string pushed by PushAnsiStr or PushStringW and drop it.
    void PopString(std::string& s);
    void PopString(std::u16string& s);

    // The byte count of the top entry.
    size_t StackGetTopSize() const;
    bool IsEmpty() const { return FEntries.empty(); }

    TStackPosition GetStackPosition() const { return FEntries.size(); }
    // Drops entries until the stack is back at position; a position above
    // the current one leaves the stack alone.
    void UnwindStack(TStackPosition position);

private:
    struct TStackEntry {
        std::unique_ptr<uint8_t[]> VarMem;
        size_t NBytes = 0;
    };

    const TStackEntry& Top(const char16_t* operation) const;
    // The top entry's characters after checking that it holds a string of
    // charSize-byte characters; returns their count.
    size_t TopStringLength(size_t charSize) const;

    std::vector<TStackEntry> FEntries;
};
