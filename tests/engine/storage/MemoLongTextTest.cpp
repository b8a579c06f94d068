// Memo texts over many blocks: read whole and cut at every kind of place
// (inside a block, at a block's end, inside a line break), plain and
// enciphered; and chains that run in a circle, early and after many blocks.
#include "tests/engine/storage/BlobFileFixture.h"

#include "engine/core/dwUtils.h"
#include "engine/storage/dwCrypt.h"

#include <algorithm>

namespace {

constexpr size_t kBlock = 256;
constexpr size_t kData = kBlock - 4; // characters per block after the next field
constexpr int32_t kMemoDamaged = -112;

// About 25 blocks of text whose line breaks fall inside blocks and on a
// block's last character (stored as one CR each).
std::string LongText() {
    std::string text(kData - 1, '_');
    text += "\r\n"; // its CR is the first block's last character
    for (int i = 0; text.size() < 25 * kData; ++i) {
        text += std::string(static_cast<size_t>(37 + i % 11), static_cast<char>('a' + i % 26));
        text += "\r\n";
    }
    return text;
}

// What a reader gets: line breaks as CR LF (or one blank), cut at MaxLen,
// a line break that does not fit whole dropped.
std::string Expected(const std::string& Stored, int32_t MaxLen, bool Suppress) {
    std::string read;
    for (const char c : Stored) read += c == '\r' ? (Suppress ? " " : "\r\n") : std::string(1, c);
    if (MaxLen < 0 || static_cast<size_t>(MaxLen) >= read.size()) return read;
    std::string cut = read.substr(0, static_cast<size_t>(MaxLen));
    if (!cut.empty() && cut.back() == '\r') cut.pop_back();
    return cut;
}

} // namespace

TEST_F(BlobFileTest, LongMemoTextsReadWholeAndCutAnywherePlainAndEnciphered) {
    TdwCryptor cryptor(emFast, u"titkos jelszó");
    ASSERT_TRUE(cryptor.CreateEncryption());
    const std::string text = LongText();
    // The stored text has one CR per line break: find a CR on a block's last
    // character so that a cut there is among the cases.
    std::string stored;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\n') stored += text[i];
    std::vector<int32_t> limits = {-1, 1, 251, 252, 253, 503, 504, 505, 5000, 1 << 20};
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] == '\r' && i % kData == kData - 1) {
            const int32_t at = static_cast<int32_t>(i + std::count(stored.begin(), stored.begin() + i, '\r'));
            limits.insert(limits.end(), {at, at + 1, at + 2});
            break;
        }
    ASSERT_GT(limits.size(), 10u) << "no line break on a block's end";
    for (TTdbEncryption* cipher : {static_cast<TTdbEncryption*>(nullptr), &cryptor.Encryption()}) {
        SCOPED_TRACE(cipher ? "enciphered" : "plain");
        auto memo = NewMemo(6, cipher);
        const int32_t first = memo->WriteString(0, text);
        ASSERT_GT(first, 0);
        for (const bool suppress : {false, true})
            for (const int32_t limit : limits) {
                std::u16string read = u"old";
                ASSERT_EQ(memo->ReadMemo(first, read, limit, suppress), 0);
                EXPECT_EQ(Utf16ToUtf8(read), Expected(stored, limit, suppress)) << limit << " " << suppress;
            }
        EXPECT_EQ(memo->CalcMemoLength(first), static_cast<int32_t>(Expected(stored, -1, false).size()));
    }
}

TEST_F(BlobFileTest, AMemoChainInACircleReadsAsDamagedWhereverTheCircleCloses) {
    // 30 full blocks (1 to 30), then the terminator in block 31.
    const std::string text(30 * kData, 'x');
    struct Case {
        int32_t block, next;
    } const cases[] = {{1, 1}, {5, 3}, {16, 2}, {17, 17}, {22, 19}, {30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + " -> " + std::to_string(c.next));
        auto memo = NewMemo();
        ASSERT_EQ(memo->WriteString(0, text), 1);
        Rewrite(*memo, "t.tdbm", [&](std::string& bytes) { PutInt32At(bytes, c.block * kBlock, c.next); });
        for (const int32_t limit : {-1, 100000}) {
            std::u16string read = u"old";
            EXPECT_EQ(memo->ReadMemo(1, read, limit, false), kMemoDamaged);
            EXPECT_EQ(read, u"");
        }
        EXPECT_TRUE(memo->Damaged());
        // A limit reached before the circle closes reads the text.
        ASSERT_EQ(memo->Open(false, false), 0);
        const auto before = static_cast<int32_t>(c.block * kData);
        std::u16string read;
        EXPECT_EQ(memo->ReadMemo(1, read, before, false), 0);
        EXPECT_EQ(read, std::u16string(static_cast<size_t>(before), u'x'));
    }
}
