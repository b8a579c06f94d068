// The uuencoder of the main window: it turns the texts of the update request
// into lines of printable characters.
//
// A text becomes bytes one per character (codes above 255 become "?") and is
// cut into lines of at most 63 bytes. A line is the character of its byte
// count followed by groups of three bytes, each written as four characters of
// six bits: the first byte's upper six bits; its lower two and the second
// byte's upper four; the second byte's lower four and the third byte's upper
// two; the third byte's lower six. A short last group is filled with zero bits.
// Value 0 is written as the fill character, value n from 1 to 63 as the
// character 32 + n.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class TUUEncoder {
public:
    static constexpr std::size_t kMaxLineBytes = 63;

    explicit TUUEncoder(char fillChar) : FFillChar(fillChar) {}

    char FillChar() const { return FFillChar; }

    // The encoded text; the lines of a text over 63 bytes are separated by
    // CR LF, with none after the last. An empty text is one line of length 0.
    std::string Encode(std::u16string_view text) const;

    // The bytes of one encoded line, or nothing when the line is not a
    // well-formed line of this encoding (unknown character, or a character
    // count that does not fit the length character). A blank reads as 0 as
    // well, since encoders that use no fill character write it.
    std::optional<std::string> DecodeLine(std::string_view line) const;

private:
    char Character(unsigned value) const;
    std::optional<unsigned> Value(char character) const;

    char FFillChar;
};
