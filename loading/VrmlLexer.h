#pragma once

#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/String.h"
#include "loading/WorldInput.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class FieldDecl;
class SceneBuilder;
class StreamJob;

// Token numbers of VRML 2.0 text. Single characters that start no other token come back as their
// own code; 0 is the end of the input.
// The blocks that number lists are read into, mapped from the system in 2 MiB blocks (a huge page
// each where the system has them). Only one list is read at a time: the first block serves every
// short list of a read; a long list's further blocks give their pages back as soon as the list is
// joined, so the reader holds no copy of the longest list it read, and keep their mapping for the
// next long list. All go with Release at the end of the read.
class ChunkPool {
public:
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 21;

    ChunkPool() = default;
    ~ChunkPool() { Release(); }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    std::byte* Take();
    // The chunk's items were copied elsewhere: its pages go back to the system (not the first
    // chunk's, which serves the short lists).
    void Discard(std::byte* chunk);
    // Every chunk taken is free again.
    void GiveAllBack() { m_free = 0; }
    void Release();

private:
    std::vector<std::byte*> m_chunks;
    std::size_t m_free = 0;
};

// The numbers of one field value as they are read: in chunks of the pool, so that a long list
// grows without copying what it holds; a list longer than one chunk is joined once into a vector
// of its exact size, which its value adopts.
template <typename Item> class ItemChunks {
public:
    static constexpr std::size_t kChunkItems = ChunkPool::kChunkBytes / sizeof(Item);

    explicit ItemChunks(ChunkPool& pool)
        : m_pool(pool)
    {
    }
    ItemChunks(const ItemChunks&) = delete;
    ItemChunks& operator=(const ItemChunks&) = delete;

    // False when the list already holds limit items; limit is a multiple of kChunkItems.
    bool Push(Item item, std::size_t limit)
    {
        if (m_next == m_chunkEnd && !NextChunk(limit))
            return false;
        *m_next++ = item;
        return true;
    }

    std::size_t Size() const { return m_full + static_cast<std::size_t>(m_next - m_chunkStart); }

    // The items in one piece: in place while they fit in one chunk, else joined into joined,
    // which empties the chunks.
    std::span<const Item> Items(std::vector<Item>& joined)
    {
        if (m_full == 0)
            return { m_chunkStart, Size() };
        joined.clear();
        joined.reserve(Size());
        for (Item* chunk : m_chunks) {
            joined.insert(
                joined.end(), chunk, chunk == m_chunkStart ? m_next : chunk + kChunkItems);
            m_pool.Discard(reinterpret_cast<std::byte*>(chunk));
        }
        Clear();
        return joined;
    }

    // Forgets the items; the pool's chunks are given back by its owner.
    void Clear()
    {
        m_chunks.clear();
        m_full = 0;
        m_chunkStart = m_next = m_chunkEnd = nullptr;
    }

private:
    bool NextChunk(std::size_t limit)
    {
        if (m_chunkStart) {
            if (m_full + kChunkItems >= limit)
                return false;
            m_full += kChunkItems;
        }
        m_chunkStart = m_next = reinterpret_cast<Item*>(m_pool.Take());
        m_chunkEnd = m_chunkStart + kChunkItems;
        m_chunks.push_back(m_chunkStart);
        return true;
    }

    ChunkPool& m_pool;
    std::vector<Item*> m_chunks;
    // The items in the chunks before the current one.
    std::size_t m_full = 0;
    Item* m_chunkStart = nullptr;
    Item* m_next = nullptr;
    Item* m_chunkEnd = nullptr;
};

enum VrmlToken : int32_t {
    kTokenEnd = 0,
    kTokenScript = 257,
    kTokenField = 258,
    kTokenExposedField = 259,
    kTokenEventIn = 260,
    kTokenEventOut = 261,
    kTokenProto = 262,
    kTokenExternProto = 263,
    kTokenIs = 264,
    kTokenDef = 265,
    kTokenUse = 266,
    kTokenRoute = 267,
    kTokenTo = 268,
    kTokenTrue = 269,
    kTokenFalse = 270,
    kTokenNull = 271,
    // "->": no rule takes it, so it always ends in a syntax error.
    kTokenArrow = 272,
    kTokenIdentifier = 273,
    kTokenInteger = 274,
    kTokenFloat = 275,
    kTokenString = 276,
    // The field type names, "SFBool" 277 to "MFVec3f" 296.
    kTokenFirstTypeName = 277,
    kTokenLastTypeName = 296,
    // A word that names a field or event of the node being built: the type-name token of the
    // declaration's type plus 21.
    kTokenFirstFieldName = 298,
    kTokenLastFieldName = 317,
};

// Turns VRML 2.0 text into tokens and collects the numbers and strings of a field value until the
// parser asks for the finished value. Context-sensitive: a word that names a field or event of the
// node being built comes out as a field-name token of its type, so that the grammar knows which
// value syntax follows; the scene builder answers that lookup. Errors go through the builder's
// Fail, which throws MwException with the current line.
//
// One lexer serves one reader on one compile job thread.
class VrmlLexer {
public:
    // What the last token stands for. Texts (identifiers, field names, strings) are in the text
    // buffer until the next token is read.
    struct TokenValue {
        int32_t integer = 0;
        double number = 0;
        // The field type code of a type-name token.
        int32_t typeCode = 0;
        // The declaration that a field-name token names.
        FieldDecl* decl = nullptr;
    };

    explicit VrmlLexer(SceneBuilder& owner);
    VrmlLexer(const VrmlLexer&) = delete;
    VrmlLexer& operator=(const VrmlLexer&) = delete;

    // A text in memory; the bytes must stay valid until the end of the parse.
    void SetInputString(std::string_view text);
    void SetInputStream(StreamJob* stream);
    // The end of a read: the number chunks go.
    void CloseInput();
    // Line 0 with a line feed current, so the first input character is on line 1; empties the
    // float, int32 and string accumulators.
    void Reset();

    // The next input character after line-break folding (CR, LF, CR LF and LF CR each give one line
    // feed), -1 at the end.
    int GetChar()
    {
        int c = m_input.GetChar();
        if (c == '\r' || c == '\n')
            return FoldLineBreak(c);
        m_previousRaw = c;
        return c;
    }

    int32_t ReadToken();
    // While a number value is read, a '+' before a digit or a point is the number's sign;
    // elsewhere it is a word character, as in "+5" read as a name.
    void SetNumberContext(bool numbers) { m_numberContext = numbers; }
    // A keyword, a field name of the node being built, or an identifier.
    int32_t LookupWord(std::string_view word);
    // The field-name token of a type code; -1 for codes outside 1 to 20.
    static int32_t ValueTokenForFieldType(int32_t type);

    static bool IsSpace(int c) { return c == ' ' || c == ',' || (c >= '\t' && c <= '\r'); }
    // 0x21 to 0xFF except '"' '#' '\'' ',' '.' '[' '\\' ']' '{' '}'.
    static bool IsIdChar(int c);
    static bool IsIdFirstChar(int c) { return IsIdChar(c) && (c < '0' || c > '9'); }

    int32_t GetLine() const { return m_line; }
    const TokenValue& GetTokenValue() const { return m_value; }
    std::string_view GetTokenText() const { return m_text; }

    // The float of a number read. Out of the float range the conversion is undefined: the
    // largest float keeps the value finite, so that it is written as a number that reads back.
    static float ToFloat(double value)
    {
        if (value > FLT_MAX)
            return FLT_MAX;
        if (value < -FLT_MAX)
            return -FLT_MAX;
        return static_cast<float>(value);
    }

    enum class NumberKind { Float, Double, Int32 };
    // Reads tokens and accumulates them while they are numbers of the kind (integers only for
    // Int32); answers the first other token, which is current then.
    int32_t AccumulateNumbers(NumberKind kind);

    // The parts of the field value being read.
    void AccumulateFloat(float value);
    void AccumulateDouble(double value);
    void AccumulateInt32(int32_t value);
    void AccumulateString(std::string_view text);
    int32_t GetFloatCount() const { return static_cast<int32_t>(m_floats.Size()); }

    // The finished value of a type code; it empties the accumulators. A single value takes what
    // the grammar accumulated for it; a multiple value (and an image) must hold whole elements.
    // Null for SFBool, the node types and codes outside 1 to 20.
    std::unique_ptr<FieldValue> BuildValue(int32_t type);

private:
    int FoldLineBreak(int c);
    // Passes over blanks, commas and line breaks, in place where the input block allows.
    void SkipSpaces();
    void Advance() { m_current = GetChar(); }
    int32_t ReadNumber();
    // The usual decimal forms, read within the current input block; false when the number is
    // left to ReadNumber's general scanner.
    bool ScanNumberInPlace(int32_t& token);
    int32_t IntegerToken(uint32_t magnitude, bool negative);
    // Appends the word characters from the current one on to the text buffer.
    int32_t ReadWord();
    int32_t ReadString();
    void SkipBlockComment();
    // Fails with messageId when the accumulated items do not form whole elements.
    void CheckWholeElements(std::size_t items, int components, int32_t messageId);
    // Fails when a value grows beyond what a field may hold.
    void CheckRoom(std::size_t items);
    void ClearNumbers();

    SceneBuilder& m_owner;
    WorldInput m_input;
    int32_t m_line = 0;
    int m_current = '\n';
    int m_previousRaw = -1;
    bool m_numberContext = false;
    TokenValue m_value;
    std::string m_text;
    ChunkPool m_chunkPool;
    ItemChunks<float> m_floats { m_chunkPool };
    ItemChunks<int32_t> m_ints { m_chunkPool };
    ItemChunks<double> m_doubles { m_chunkPool };
    std::vector<String> m_strings;
};

} // namespace orbisk
