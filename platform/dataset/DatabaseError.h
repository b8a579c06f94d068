// The dataset framework's errors: EDatabaseError for everything a dataset,
// field or data link refuses, and EAbort, the silent cancellation that an
// event handler raises with Abort() to stop an operation without a message.
#pragma once

#include <exception>
#include <string>

class EDatabaseError : public std::exception {
public:
    explicit EDatabaseError(std::u16string message);
    const std::u16string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessageUtf8.c_str(); }

private:
    std::u16string FMessage;
    std::string FMessageUtf8;
};

// Not an error: whoever catches it stops what it was doing and shows nothing.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();
[[noreturn]] void DatabaseError(const std::u16string& message);
// The message with its first "%s" replaced by the argument.
[[noreturn]] void DatabaseErrorFmt(const std::u16string& message, const std::u16string& argument);
std::u16string FormatMessage(const std::u16string& message, const std::u16string& argument);

// The framework's own texts.
namespace dataset_messages {
inline constexpr char16_t kDataSetClosed[] = u"Cannot perform this operation on a closed dataset";
inline constexpr char16_t kDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t kDataSetEmpty[] = u"Cannot perform this operation on an empty dataset";
inline constexpr char16_t kDataSetReadOnly[] = u"Cannot modify a read-only dataset";
inline constexpr char16_t kNotEditing[] = u"Dataset not in edit or insert mode";
inline constexpr char16_t kFieldReadOnly[] = u"Field '%s' cannot be modified";
inline constexpr char16_t kFieldRequired[] = u"Field '%s' must have a value";
inline constexpr char16_t kFieldNotFound[] = u"Field '%s' not found";
inline constexpr char16_t kFieldAccessError[] = u"Cannot access field '%s' as this type";
inline constexpr char16_t kRecordNotFound[] = u"Record not found";
inline constexpr char16_t kKeyViolation[] = u"Key violation";
inline constexpr char16_t kInvalidInteger[] = u"'%s' is not a valid integer value";
inline constexpr char16_t kInvalidFloat[] = u"'%s' is not a valid floating point value";
inline constexpr char16_t kInvalidBoolean[] = u"'%s' is not a valid boolean value";
inline constexpr char16_t kInvalidDateTime[] = u"'%s' is not a valid date and time";
}  // namespace dataset_messages
