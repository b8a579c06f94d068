/*
 * Implements the value stack declared in TdbStack.h. Each push allocates a fresh heap block owned
 * by an entry at the back of FEntries. Each pop copies from the back entry and then releases it.
 * The string pushes build the count-prefixed block and pass it to Push. PopString first checks the
 * top entry's size against its prefix through TopStringLength. Every check raises through
 * RaiseStackError before FEntries changes.
 */
#include "engine/expr/TdbStack.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbData.h"
#include "engine/expr/TdbDataBytes.h"

#include <cstring>

namespace {

constexpr size_t kStringLengthSize = 4;

[[noreturn]] void RaiseStackError(const std::u16string& what) {
    RaiseEngineError(kTdbErrInternal, u"value stack: " + what);
}

std::u16string Number(size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

void TTdbStack::Push(const void* v, size_t size) {
    // A null pointer is accepted when size is 0, which leaves a zero-length block.
    if (v == nullptr && size > 0) RaiseStackError(u"push without bytes");
    TStackEntry entry;
    entry.VarMem = std::make_unique_for_overwrite<uint8_t[]>(size);
    entry.NBytes = size;
    if (size > 0) std::memcpy(entry.VarMem.get(), v, size);
    FEntries.push_back(std::move(entry));
}

void TTdbStack::PushAnsiStr(std::string_view s) {
    if (s.size() > UINT32_MAX) RaiseStackError(u"string too long");
    std::vector<uint8_t> bytes(kStringLengthSize + s.size());
    tdbdata::WriteUInt32(bytes.data(), static_cast<uint32_t>(s.size()));
    if (!s.empty()) std::memcpy(bytes.data() + kStringLengthSize, s.data(), s.size());
    Push(bytes.data(), bytes.size());
}

void TTdbStack::PushStringW(std::u16string_view s) {
    // Capping the count at half the 32-bit range keeps the byte size 2 * count within 32 bits as
    // well.
    if (s.size() > UINT32_MAX / 2) RaiseStackError(u"string too long");
    std::vector<uint8_t> bytes(kStringLengthSize + 2 * s.size());
    tdbdata::WriteUInt32(bytes.data(), static_cast<uint32_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i)
        tdbdata::WriteUInt16(bytes.data() + kStringLengthSize + 2 * i, s[i]);
    Push(bytes.data(), bytes.size());
}

const TTdbStack::TStackEntry& TTdbStack::Top(const char16_t* operation) const {
    if (FEntries.empty()) RaiseStackError(std::u16string(operation) + u" on an empty stack");
    return FEntries.back();
}

void TTdbStack::Pop() {
    // Top is called only for its empty-stack check.
    Top(u"pop");
    FEntries.pop_back();
}

void TTdbStack::Pop(void* v, size_t size) {
    const TStackEntry& top = Top(u"pop");
    // A smaller size is allowed; only the first size bytes are copied and the rest of the entry is
    // discarded.
    if (size > top.NBytes)
        RaiseStackError(u"pop of " + Number(size) + u" bytes from an entry of " +
                        Number(top.NBytes));
    if (size > 0) std::memcpy(v, top.VarMem.get(), size);
    FEntries.pop_back();
}

size_t TTdbStack::TopStringLength(size_t charSize) const {
    const TStackEntry& top = Top(u"string pop");
    if (top.NBytes < kStringLengthSize) RaiseStackError(u"the top entry is not a string");
    const size_t length = tdbdata::ReadUInt32(top.VarMem.get());
    // Take a UTF-16 push of 3 characters, stored as 4 + 6 = 10 bytes. An ANSI pop of it expects 4
    // + 3 = 7 bytes, so it fails here, and the stack is untouched.
    if (top.NBytes != kStringLengthSize + length * charSize)
        RaiseStackError(u"the top entry is not a string");
    return length;
}

void TTdbStack::PopString(std::string& s) {
    const size_t length = TopStringLength(1);
    const uint8_t* chars = FEntries.back().VarMem.get() + kStringLengthSize;
    s.assign(reinterpret_cast<const char*>(chars), length);
    FEntries.pop_back();
}

void TTdbStack::PopString(std::u16string& s) {
    const size_t length = TopStringLength(2);
    const uint8_t* chars = FEntries.back().VarMem.get() + kStringLengthSize;
    s.resize(length);
    for (size_t i = 0; i < length; ++i) s[i] = tdbdata::ReadUInt16(chars + 2 * i);
    FEntries.pop_back();
}

size_t TTdbStack::StackGetTopSize() const {
    return Top(u"top size").NBytes;
}

// A position at or above the current count pops nothing.
void TTdbStack::UnwindStack(TStackPosition position) {
    while (FEntries.size() > position) FEntries.pop_back();
}
