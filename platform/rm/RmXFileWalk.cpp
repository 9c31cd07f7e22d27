/*
 * Reads a .x body the way the importer's parser would, building nothing and adding up what the
 * file would cost against the caller's limits. Run takes the top-level object names and hands them
 * to Parse methods, which pull tokens and numbers through one shared position and call further
 * Parse methods for nested objects. A parse failure, a passed limit and a fault all end in Stop;
 * from then on token and number reads answer empty or 0, so callers unwind through their normal
 * loops. A mesh's vertex and face counts must be read before its child objects, which are checked
 * against them.
 */
#include "platform/rm/RmXFileWalk.h"

#include <algorithm>
#include <string_view>

namespace orbisk {

namespace {

// Sets of texture coordinates and of vertex colours the parser takes per mesh.
constexpr uint32_t kMaxSets = 8;

bool IsSpace(uint8_t c)
{
    // The range from tab (9) to carriage return (13) also takes in line feed, vertical tab and
    // form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

uint8_t Lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

// The parser's own names of the binary tokens that stand alone.
std::string_view BinaryTokenName(uint16_t token)
{
    // Braces come back spelled as in a text file, so the Parse methods compare one set of strings
    // for both kinds of body. A token not listed answers an empty name, which callers take the
    // same way as the end of the data.
    switch (token) {
    case 3:
        return "<integer>";
    case 5:
        return "<guid>";
    case 0x0a:
        return "{";
    case 0x0b:
        return "}";
    case 0x0c:
        return "(";
    case 0x0d:
        return ")";
    case 0x0e:
        return "[";
    case 0x0f:
        return "]";
    case 0x10:
        return "<";
    case 0x11:
        return ">";
    case 0x12:
        return ".";
    case 0x13:
        return ",";
    case 0x14:
        return ";";
    case 0x1f:
        return "template";
    case 0x28:
        return "WORD";
    case 0x29:
        return "DWORD";
    case 0x2a:
        return "FLOAT";
    case 0x2b:
        return "DOUBLE";
    case 0x2c:
        return "CHAR";
    case 0x2d:
        return "UCHAR";
    case 0x2e:
        return "SWORD";
    case 0x2f:
        return "SDWORD";
    case 0x30:
        return "void";
    case 0x31:
        return "string";
    case 0x32:
        return "unicode";
    case 0x33:
        return "cstring";
    case 0x34:
        return "array";
    default:
        return {};
    }
}

// One reading of a .x body. Where the parser throws, the walk stops: every read after that
// answers nothing and every loop ends. Positions may pass the end, as the parser's do.
class Walker {
public:
    Walker(const uint8_t* data, size_t size, bool binary, uint32_t floatSize,
        const XFileCounts& limits, int frameDepth)
        : m_data(data)
        , m_end(static_cast<int64_t>(size))
        , m_binary(binary)
        , m_floatSize(floatSize)
        , m_limits(limits)
        , m_frameDepth(frameDepth)
    {
    }

    XFileWalk Run();

private:
    // Outside the body this answers 0, which is no digit, space or separator, so scans that look a
    // few characters ahead need no bounds check of their own.
    uint8_t At(int64_t i) const { return i >= 0 && i < m_end ? m_data[i] : 0; }
    // With the position past the end the difference is negative and the answer is false; this is
    // why positions are signed.
    bool Left(int64_t bytes) const { return m_end - m_p >= bytes; }
    uint16_t Word();
    uint32_t Dword();
    void Stop() { m_stopped = true; }
    void Fault()
    {
        m_result.faults = true;
        Stop();
    }
    // Adds to one count; past its limit the walk stops.
    bool Add(uint64_t XFileCounts::*count, uint64_t add);
    // A name the importer keeps; past the longest it takes the walk stops.
    void Name(std::string_view name);

    void SkipSpace();
    void SkipLine();
    std::string_view NextToken();
    std::string_view NextTextToken();
    std::string_view NextBinaryToken();
    bool SkipReal();
    uint32_t ReadInt();
    void ReadFloat();
    void ReadFloats(int count);
    void ReadVector(int size);
    std::string_view ReadString();
    // The object's name (empty without one) and its opening brace.
    std::string_view ReadHead();
    void Expect(std::string_view token);
    void CheckForSemicolon();
    void CheckForSeparator();
    void TestForSeparator();

    void ParseTemplate();
    void ParseFrame(int depth);
    void ParseMatrix();
    // What the importer's conversion of the mesh being read indexes by and goes over.
    struct Mesh {
        // Corner and weight indices, texture coordinates and colours are checked against this, so
        // it must be set before a child object is parsed.
        uint32_t vertices = 0;
        uint32_t faces = 0;
        uint64_t corners = 0;
        uint32_t textureSets = 0;
        uint32_t colorSets = 0;
        uint32_t materials = 0;
        // The material index of each face; the lists add up, one index standing for them all.
        uint64_t faceMaterials = 0;
        uint64_t bones = 0;
        uint64_t weights = 0;
    };
    void ParseMesh();
    void CountMesh(const Mesh& mesh);
    // What a face's corners index. The parser drops position corners past the vertex count but
    // keeps one that names the count itself, past the end of the importer's lists; it keeps
    // every normal corner.
    enum class Corners { Positions, Normals };
    // Answers the corners read.
    uint64_t ParseFaces(uint32_t count, uint32_t indexLimit, Corners kind);
    void ParseNormals(const Mesh& mesh);
    void ParseTextureCoords(Mesh& mesh);
    void ParseVertexColors(Mesh& mesh);
    void ParseMaterialList(Mesh& mesh);
    void ParseMaterial();
    void ParseTextureFilename();
    void ParseSkinWeights(Mesh& mesh);
    void ParseSkinMeshHeader();
    void ParseAnimTicks();
    void ParseAnimationSet();
    void ParseAnimation();
    void ParseAnimationKey();
    void ParseUnknown();

    const uint8_t* m_data;
    int64_t m_end;
    int64_t m_p = 0;
    bool m_binary;
    uint32_t m_floatSize;
    // Numbers left in the binary list being read; a list longer than the object needs hands the
    // rest to the next object's numbers.
    uint32_t m_numbersLeft = 0;
    // Nothing clears this once it is set. A method may keep calling reads after a failure, but
    // must test it before it relies on a number or loops on one.
    bool m_stopped = false;
    const XFileCounts& m_limits;
    const int m_frameDepth;
    XFileWalk m_result;
};

uint16_t Walker::Word()
{
    // Little-endian: bytes 34 12 give 0x1234. Bytes past the end read as 0 and the position still
    // moves by two.
    const auto value = static_cast<uint16_t>(At(m_p) | (At(m_p + 1) << 8));
    m_p += 2;
    return value;
}

uint32_t Walker::Dword()
{
    // The low word is read in its own statement because C++ does not fix the order in which |
    // evaluates its operands.
    const uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
}

bool Walker::Add(uint64_t XFileCounts::*count, uint64_t add)
{
    // A total may equal its limit. With a limit of 100 and 90 counted, adding 10 goes on, while
    // adding 11 stops the walk and records which count passed; the sum of 101 stays in the result.
    uint64_t& value = m_result.counts.*count;
    value += add;
    if (value <= m_limits.*count)
        return true;
    m_result.passed = count;
    Stop();
    return false;
}

void Walker::Name(std::string_view name)
{
    // Keeps a maximum, not a sum: names of 20 and then 12 bytes leave 20. Only a new longest name
    // can pass the limit, so the others return early.
    uint64_t& longest = m_result.counts.nameLength;
    if (m_stopped || name.size() <= longest)
        return;
    longest = name.size();
    if (longest > m_limits.nameLength) {
        m_result.passed = &XFileCounts::nameLength;
        Stop();
    }
}

void Walker::SkipLine()
{
    while (m_p < m_end) {
        const uint8_t c = At(m_p++);
        if (c == '\n' || c == '\r')
            return;
    }
}

void Walker::SkipSpace()
{
    if (m_binary)
        return;
    for (;;) {
        while (m_p < m_end && IsSpace(At(m_p)))
            ++m_p;
        if (m_p >= m_end)
            return;
        // Comments are looked for only where a token could start; a "//" or "#" in the middle of a
        // token stays part of it. The loop runs again because more space or another comment may
        // follow.
        if ((At(m_p) == '/' && At(m_p + 1) == '/') || At(m_p) == '#')
            SkipLine();
        else
            return;
    }
}

std::string_view Walker::NextToken()
{
    if (m_stopped)
        return {};
    return m_binary ? NextBinaryToken() : NextTextToken();
}

std::string_view Walker::NextTextToken()
{
    SkipSpace();
    if (m_p >= m_end)
        return {};
    // The answer is a view into the body, not a copy. A separator ends the token before it and is
    // a token itself only when it comes first, so "Mesh{" is read as "Mesh" and then "{".
    const int64_t start = m_p;
    while (m_p < m_end && !IsSpace(At(m_p))) {
        const uint8_t c = At(m_p);
        if (c == ';' || c == '}' || c == '{' || c == ',') {
            if (m_p == start)
                ++m_p;
            break;
        }
        ++m_p;
    }
    return { reinterpret_cast<const char*>(m_data + start), size_t(m_p - start) };
}

std::string_view Walker::NextBinaryToken()
{
    if (!Left(2))
        return {};
    const uint16_t token = Word();
    switch (token) {
    case 1:
    case 2: {
        if (!Left(4))
            return {};
        const uint32_t length = Dword();
        const auto signedLength = static_cast<int32_t>(length);
        if (token == 1 && signedLength < 0)
            return {};
        if (m_end - m_p < signedLength)
            return {};
        // The parser checks a string's length as a signed number and then copies that many
        // bytes.
        if (signedLength < 0) {
            Fault();
            return {};
        }
        std::string_view text(reinterpret_cast<const char*>(m_data + m_p), length);
        // A string (2) has two more bytes behind its text that belong to it; a name (1) has none.
        // A length of 0 gives an empty view, which callers cannot tell from the end of the data.
        m_p += length + (token == 2 ? 2 : 0);
        return text;
    }
    case 3:
        m_p += 4;
        break;
    case 5:
        m_p += 16;
        break;
    case 6:
    case 7: {
        if (!Left(4))
            return {};
        const uint32_t count = Dword();
        // The parser's 32-bit arithmetic.
        m_p += static_cast<uint32_t>(count * (token == 6 ? 4u : m_floatSize));
        return token == 6 ? "<int_list>" : "<flt_list>";
    }
    default:
        break;
    }
    return BinaryTokenName(token);
}

// Where the parser's reading of a real number ends; false where it throws, or where the next
// read must fail because the number overflowed and the position stayed at its digits.
bool Walker::SkipReal()
{
    // Works on a copy of the position and stores it only on success, so a failed reading leaves
    // m_p at the start of the number.
    int64_t c = m_p;
    if (At(c) == '-' || At(c) == '+')
        ++c;
    auto matches = [this](int64_t at, std::string_view word) {
        for (size_t i = 0; i < word.size(); ++i) {
            if (Lower(At(at + int64_t(i))) != uint8_t(word[i]))
                return false;
        }
        return true;
    };
    if (!IsDigit(At(c)) && matches(c, "nan")) {
        m_p = c + 3;
        return true;
    }
    if (!IsDigit(At(c)) && matches(c, "inf")) {
        c += 3;
        if (matches(c, "inity"))
            c += 5;
        m_p = c;
        return true;
    }
    auto isPoint = [this](int64_t at) { return At(at) == '.' || At(at) == ','; };
    if (!IsDigit(At(c)) && !(isPoint(c) && IsDigit(At(c + 1))))
        return false;
    auto skipDigits = [this](int64_t& at) {
        uint64_t value = 0;
        for (; IsDigit(At(at)); ++at) {
            // A running value that gets smaller counts as overflow. After 18446744073709551615 one
            // more digit 0 gives 18446744073709551606 in 64 bits, which is less, so the reading
            // fails.
            const uint64_t next = value * 10 + (At(at) - '0');
            if (next < value)
                return false;
            value = next;
        }
        return true;
    };
    if (!isPoint(c) && !skipDigits(c))
        return false;
    // A comma directly before a digit is a decimal mark: "1,5;" is one number, while in "1, 5;"
    // the first number ends at the comma, which is left for the separator check.
    if (isPoint(c) && IsDigit(At(c + 1))) {
        // Only the first digits count; the rest are passed over.
        for (++c; IsDigit(At(c));)
            ++c;
    } else if (At(c) == '.') {
        // A bare point belongs to the number, as in "1.;". A bare comma does not, since it must
        // remain as the separator.
        ++c;
    }
    if (At(c) == 'e' || At(c) == 'E') {
        ++c;
        if (At(c) == '-' || At(c) == '+')
            ++c;
        // An exponent mark needs at least one digit behind it, so "1e;" fails. The digits go
        // through the same overflow check as the whole part.
        if (!IsDigit(At(c)) || !skipDigits(c))
            return false;
    }
    m_p = c;
    return true;
}

uint32_t Walker::ReadInt()
{
    if (m_stopped)
        return 0;
    if (m_binary) {
        if (m_numbersLeft == 0 && Left(2)) {
            // A list token (6) brings its own count, and later calls take numbers from it without
            // reading a token. Any other token is taken to stand before a single number.
            const uint16_t token = Word();
            m_numbersLeft = token == 6 && Left(4) ? Dword() : 1;
        }
        --m_numbersLeft;
        // The parser measures what is left as an unsigned size.
        if (m_p > m_end) {
            Fault();
            return 0;
        }
        // Running out of bytes does not stop the walk: the answer is 0, and a loop over a large
        // count would run its full length. Callers therefore hold such counts to their limits
        // before looping.
        if (Left(4))
            return Dword();
        m_p = m_end;
        return 0;
    }
    SkipSpace();
    const bool negative = At(m_p) == '-';
    if (negative)
        ++m_p;
    // A minus is accepted but a plus is not, and a digit must follow at once.
    if (!IsDigit(At(m_p))) {
        Stop();
        return 0;
    }
    uint32_t number = 0;
    // Wraps at 32 bits like the unsigned type: "4294967297" gives 1, and "-1" gives 4294967295
    // once negated below.
    for (; m_p < m_end && IsDigit(At(m_p)); ++m_p)
        number = number * 10 + uint32_t(At(m_p) - '0');
    // The separator is part of the number's syntax. If it is missing the walk stops but the number
    // is still returned, so callers test m_stopped before using it. "3.5;" fails here, because the
    // next token is ".5".
    CheckForSeparator();
    return negative ? 0u - number : number;
}

void Walker::ReadFloat()
{
    if (m_stopped)
        return;
    if (m_binary) {
        if (m_numbersLeft == 0 && Left(2)) {
            const uint16_t token = Word();
            m_numbersLeft = token == 7 && Left(4) ? Dword() : 1;
        }
        --m_numbersLeft;
        // Unlike ReadInt, a position past the end is no fault here; it is brought back to the end.
        if (Left(m_floatSize))
            m_p += m_floatSize;
        else
            m_p = m_end;
        return;
    }
    SkipSpace();
    auto at = [this](std::string_view word) {
        for (size_t i = 0; i < word.size(); ++i) {
            if (At(m_p + int64_t(i)) != uint8_t(word[i]))
                return false;
        }
        return true;
    };
    // Stand-ins some exporters write; the parser passes over a fixed count of characters.
    const bool standIn = At(m_p + 2) == '#' || At(m_p + 3) == '#';
    if (standIn && (at("-1.#IND00") || at("1.#IND00"))) {
        m_p += 9;
    } else if (standIn && at("1.#QNAN0")) {
        m_p += 8;
    } else if (!SkipReal()) {
        Stop();
        return;
    }
    CheckForSeparator();
}

void Walker::ReadFloats(int count)
{
    for (int i = 0; i < count; ++i)
        ReadFloat();
}

void Walker::ReadVector(int size)
{
    // Each number takes its own separator, and one more may follow the whole vector. In
    // "1.0;2.0;3.0;," the floats take the three semicolons and the last call takes the comma.
    ReadFloats(size);
    TestForSeparator();
}

std::string_view Walker::ReadString()
{
    if (m_stopped)
        return {};
    if (m_binary)
        return NextToken();
    SkipSpace();
    if (m_p >= m_end || At(m_p) != '"') {
        Stop();
        return {};
    }
    // The text runs to the next quote, with no escapes, and a semicolon must follow that quote
    // directly. For "a.bmp"; read from position 0, start is 1, the closing quote is at 6, m_p
    // becomes 8, and the length is 8 - 2 - 1 = 5.
    const int64_t start = ++m_p;
    while (m_p < m_end && At(m_p) != '"')
        ++m_p;
    if (m_p >= m_end - 1 || At(m_p + 1) != ';') {
        Stop();
        return {};
    }
    m_p += 2;
    return { reinterpret_cast<const char*>(m_data + start), size_t(m_p - 2 - start) };
}

std::string_view Walker::ReadHead()
{
    const std::string_view name = NextToken();
    if (name == "{")
        return {};
    // If the first token was empty because the data ended, this one is empty too and the walk
    // stops.
    if (NextToken() != "{")
        Stop();
    return name;
}

void Walker::Expect(std::string_view token)
{
    // After a stop NextToken answers empty, so this merely stops again; callers can use it at the
    // end of an object without testing m_stopped.
    if (NextToken() != token)
        Stop();
}

void Walker::CheckForSemicolon()
{
    if (!m_binary)
        Expect(";");
}

void Walker::CheckForSeparator()
{
    if (m_binary)
        return;
    const std::string_view token = NextToken();
    if (token != "," && token != ";")
        Stop();
}

void Walker::TestForSeparator()
{
    if (m_binary || m_stopped)
        return;
    // The separator is optional here, so only one character is looked at and anything else is left
    // for the next read.
    SkipSpace();
    if (m_p < m_end && (At(m_p) == ';' || At(m_p) == ','))
        ++m_p;
}

XFileWalk Walker::Run()
{
    while (!m_stopped) {
        const std::string_view name = NextToken();
        // Between top-level objects an empty token is the ordinary end and leaves stopped false.
        // Inside an object the same token means the closing brace is missing, and the Parse
        // methods stop on it.
        if (name.empty())
            break;
        if (name == "template")
            ParseTemplate();
        else if (name == "Frame")
            ParseFrame(1);
        else if (name == "Mesh")
            ParseMesh();
        else if (name == "AnimTicksPerSecond")
            ParseAnimTicks();
        else if (name == "AnimationSet")
            ParseAnimationSet();
        else if (name == "Material")
            ParseMaterial();
        else if (name != "}")
            ParseUnknown();
    }
    m_result.stopped = m_stopped;
    return m_result;
}

void Walker::ParseTemplate()
{
    ReadHead();
    // The token behind the brace, where a template carries its GUID, is passed over unchecked. The
    // rest is skipped to the first "}", with no count of nested braces.
    NextToken();
    while (!m_stopped) {
        const std::string_view token = NextToken();
        if (token == "}")
            break;
        if (token.empty())
            Stop();
    }
}

void Walker::ParseFrame(int depth)
{
    // Top-level frames have depth 1, so a limit of 2 allows a frame within a frame and stops at
    // the third level, before its name is read or it is counted. The test also bounds the
    // recursion of this walk.
    if (depth > m_frameDepth) {
        m_result.tooDeep = true;
        return Stop();
    }
    Name(ReadHead());
    if (!Add(&XFileCounts::frames, 1))
        return;
    while (!m_stopped) {
        const std::string_view name = NextToken();
        if (name.empty())
            Stop();
        else if (name == "}")
            break;
        else if (name == "Frame")
            ParseFrame(depth + 1);
        else if (name == "FrameTransformMatrix")
            ParseMatrix();
        else if (name == "Mesh")
            ParseMesh();
        else
            ParseUnknown();
    }
}

void Walker::ParseMatrix()
{
    ReadHead();
    ReadFloats(16);
    // In a text file the sixteenth number has taken its own separator, so a matrix has to end in
    // two, as in "1.0;;".
    CheckForSemicolon();
    Expect("}");
}

void Walker::ParseMesh()
{
    ReadHead();
    if (!Add(&XFileCounts::meshes, 1))
        return;
    Mesh mesh;
    mesh.vertices = ReadInt();
    // The limit is tested before the loop, which keeps a huge count in a tiny file from driving
    // billions of reads.
    if (m_stopped || !Add(&XFileCounts::vertices, mesh.vertices))
        return;
    for (uint32_t i = 0; i < mesh.vertices && !m_stopped; ++i)
        ReadVector(3);
    mesh.faces = ReadInt();
    if (m_stopped || !Add(&XFileCounts::faces, mesh.faces))
        return;
    // Faces are checked against the vertex count just read. The corner total is kept for
    // CountMesh.
    mesh.corners = ParseFaces(mesh.faces, mesh.vertices, Corners::Positions);
    while (!m_stopped) {
        const std::string_view name = NextToken();
        if (name.empty())
            Stop();
        else if (name == "}")
            break;
        else if (name == "MeshNormals")
            ParseNormals(mesh);
        else if (name == "MeshTextureCoords")
            ParseTextureCoords(mesh);
        else if (name == "MeshVertexColors")
            ParseVertexColors(mesh);
        else if (name == "MeshMaterialList")
            ParseMaterialList(mesh);
        else if (name == "XSkinMeshHeader")
            ParseSkinMeshHeader();
        else if (name == "SkinWeights")
            ParseSkinWeights(mesh);
        else
            ParseUnknown();
    }
    // The cost depends on totals from all child objects, which may come in any order, so it is
    // worked out only once the closing brace has been read.
    if (!m_stopped)
        CountMesh(mesh);
}

void Walker::CountMesh(const Mesh& mesh)
{
    // The importer takes the material of a face from the mesh's list by the face's index, and
    // takes a face for each index it keeps, past the faces where the indices outnumber them.
    if (mesh.faceMaterials > 0 && (mesh.materials == 0 || mesh.faceMaterials > mesh.faces))
        return Fault();
    // It makes a mesh of the faces of each material that faces use, going over the faces once
    // for each material; and over the vertices and corners of each mesh it made once for each
    // bone, and over its bones once for each bone.
    const uint64_t materials = std::max(mesh.materials, 1u);
    // With 3 materials and 10 faces this is 3; with 3 materials and 2 faces it is 2, as a mesh is
    // made only for a material that some face uses. A mesh without materials counts as one.
    const uint64_t made = mesh.faces == 0 ? 1 : std::min<uint64_t>(materials, mesh.faces);
    // For 3 materials, 10 faces, 8 vertices, 30 corners, 2 bones and 16 weights, made is 3 and the
    // sum is 3 * 10 + 2 * (3 * (8 + 2) + 30) + 3 * 16 = 198.
    const uint64_t pairs = materials * std::max(mesh.faces, 1u)
        + mesh.bones * (made * (mesh.vertices + mesh.bones) + mesh.corners) + made * mesh.weights;
    // ParseMesh and ParseSkinWeights have already counted the mesh and its bones once, so only the
    // further copies are added. With 2 bones and 3 meshes made, 4 more bones bring the total to 6.
    if (Add(&XFileCounts::meshes, made - 1) && Add(&XFileCounts::bones, mesh.bones * (made - 1)))
        Add(&XFileCounts::pairs, pairs);
}

uint64_t Walker::ParseFaces(uint32_t count, uint32_t indexLimit, Corners kind)
{
    uint64_t read = 0;
    for (uint32_t i = 0; i < count && !m_stopped; ++i) {
        const uint32_t corners = ReadInt();
        // The corner count comes from the file, so it is held to its limit before the corners are
        // read.
        if (m_stopped || !Add(&XFileCounts::corners, corners))
            break;
        read += corners;
        for (uint32_t c = 0; c < corners && !m_stopped; ++c) {
            const uint32_t index = ReadInt();
            // With a limit of 8, a position corner of 8 faults and one of 9 is passed over, while
            // a normal corner faults at both. The m_stopped test keeps a failed read, which may
            // answer 0, from being judged as an index.
            if (!m_stopped
                && (kind == Corners::Positions ? index == indexLimit : index >= indexLimit)) {
                Fault();
                break;
            }
        }
        TestForSeparator();
    }
    return read;
}

void Walker::ParseNormals(const Mesh& mesh)
{
    ReadHead();
    const uint32_t normals = ReadInt();
    if (m_stopped || !Add(&XFileCounts::normals, normals))
        return;
    for (uint32_t i = 0; i < normals && !m_stopped; ++i)
        ReadVector(3);
    // The normals must describe exactly as many faces as the mesh has. Their corners join the
    // file's corner count but not mesh.corners, as the answer of ParseFaces is not used.
    if (ReadInt() != mesh.faces)
        return Stop();
    ParseFaces(mesh.faces, normals, Corners::Normals);
    Expect("}");
}

void Walker::ParseTextureCoords(Mesh& mesh)
{
    ReadHead();
    // Eight sets pass and the ninth stops the walk.
    if (++mesh.textureSets > kMaxSets)
        return Stop();
    const uint32_t count = ReadInt();
    // The count must match the mesh's vertices, which were held to their limit already, so it
    // needs no Add of its own.
    if (count != mesh.vertices)
        return Stop();
    for (uint32_t i = 0; i < count && !m_stopped; ++i)
        ReadVector(2);
    Expect("}");
}

void Walker::ParseVertexColors(Mesh& mesh)
{
    ReadHead();
    if (++mesh.colorSets > kMaxSets)
        return Stop();
    const uint32_t count = ReadInt();
    if (count != mesh.vertices)
        return Stop();
    for (uint32_t i = 0; i < count && !m_stopped; ++i) {
        // An index outside the vertices ends the walk as a parse failure, not as a fault.
        if (ReadInt() >= mesh.vertices)
            return Stop();
        ReadVector(4);
        // An entry such as "0;1.0;0.0;0.0;1.0;;," has one more separator than ReadVector takes:
        // the index and numbers take five, ReadVector the sixth, and this the comma.
        if (!m_binary && !m_stopped) {
            SkipSpace();
            if (At(m_p) == ';' || At(m_p) == ',')
                ++m_p;
        }
    }
    Expect("}");
}

void Walker::ParseMaterialList(Mesh& mesh)
{
    ReadHead();
    // The number of materials the list declares is read and ignored; mesh.materials is counted
    // from the entries found below.
    ReadInt();
    const uint32_t count = ReadInt();
    if (m_stopped || (count != mesh.faces && count != 1))
        return Stop();
    for (uint32_t i = 0; i < count && !m_stopped; ++i)
        ReadInt();
    // A single index stands for all faces: with 12 faces it gives max(0 + 1, 12) = 12. A second
    // list of 12 raises that to 24, more than the faces, which CountMesh treats as a fault.
    mesh.faceMaterials = std::max<uint64_t>(mesh.faceMaterials + count, mesh.faces);
    if (!m_binary && m_p < m_end && At(m_p) == ';')
        ++m_p;
    while (!m_stopped) {
        const std::string_view name = NextToken();
        if (name.empty())
            Stop();
        else if (name == "}")
            break;
        else if (name == "{") {
            // Both a reference and a material written in place raise mesh.materials. The file's
            // count is raised here for a reference, but inside ParseMaterial for the other, so
            // that neither counts twice.
            ++mesh.materials;
            if (!Add(&XFileCounts::materials, 1))
                break;
            Name(NextToken());
            Expect("}");
        } else if (name == "Material") {
            ++mesh.materials;
            ParseMaterial();
        } else if (name != ";")
            ParseUnknown();
    }
}

void Walker::ParseMaterial()
{
    Name(ReadHead());
    if (!Add(&XFileCounts::materials, 1))
        return;
    // The fixed part comes first and in this order: a colour of four numbers, a single number,
    // then two colours of three.
    ReadVector(4);
    ReadFloat();
    ReadVector(3);
    ReadVector(3);
    while (!m_stopped) {
        const std::string_view name = NextToken();
        if (name.empty())
            Stop();
        else if (name == "}")
            break;
        else if (name == "TextureFilename" || name == "TextureFileName"
            || name == "NormalmapFilename" || name == "NormalmapFileName")
            ParseTextureFilename();
        else
            ParseUnknown();
    }
}

void Walker::ParseTextureFilename()
{
    ReadHead();
    if (!Add(&XFileCounts::textures, 1))
        return;
    Name(ReadString());
    Expect("}");
}

void Walker::ParseSkinWeights(Mesh& mesh)
{
    ReadHead();
    Name(ReadString());
    const uint32_t count = ReadInt();
    // Both counts are tested before either loop runs, as the indices and the weights are two
    // separate lists of this length.
    if (m_stopped || !Add(&XFileCounts::weights, count) || !Add(&XFileCounts::bones, 1))
        return;
    ++mesh.bones;
    mesh.weights += count;
    // The importer writes each weight at its vertex.
    for (uint32_t i = 0; i < count && !m_stopped; ++i) {
        // ReadInt must run before m_stopped is tested, since the read itself may stop the walk.
        // Only an index that was really read can be a fault.
        if (ReadInt() >= mesh.vertices && !m_stopped)
            return Fault();
    }
    for (uint32_t i = 0; i < count && !m_stopped; ++i)
        ReadFloat();
    ReadFloats(16);
    CheckForSemicolon();
    Expect("}");
}

void Walker::ParseSkinMeshHeader()
{
    ReadHead();
    // The three numbers are passed over unchecked; bones are counted from the SkinWeights objects
    // instead.
    ReadInt();
    ReadInt();
    ReadInt();
    Expect("}");
}

void Walker::ParseAnimTicks()
{
    ReadHead();
    ReadInt();
    Expect("}");
}

void Walker::ParseAnimationSet()
{
    Name(ReadHead());
    // Sets and their animations share one count, so a set with 3 animations adds 4.
    if (!Add(&XFileCounts::animations, 1))
        return;
    while (!m_stopped) {
        const std::string_view name = NextToken();
        if (name.empty())
            Stop();
        else if (name == "}")
            break;
        else if (name == "Animation")
            ParseAnimation();
        else
            ParseUnknown();
    }
}

void Walker::ParseAnimation()
{
    ReadHead();
    if (!Add(&XFileCounts::animations, 1))
        return;
    while (!m_stopped) {
        const std::string_view name = NextToken();
        if (name.empty())
            Stop();
        else if (name == "}")
            break;
        else if (name == "AnimationKey")
            ParseAnimationKey();
        else if (name == "{") {
            // Braces without a name before them hold a reference, the name of the frame that is
            // animated. Its length counts; the animation's own name is read by ReadHead and
            // dropped.
            Name(NextToken());
            Expect("}");
        } else
            ParseUnknown();
    }
}

// Every key has data behind it or ends the walk: its time and value count come first.
void Walker::ParseAnimationKey()
{
    ReadHead();
    const uint32_t type = ReadInt();
    const uint32_t keys = ReadInt();
    // Type 0 takes four numbers per key, types 1 and 2 take three, types 3 and 4 a matrix of 16.
    // Any other type gives 0 and stops the walk at its first key.
    const uint32_t values = type == 0 ? 4 : type == 1 || type == 2 ? 3 : type <= 4 ? 16 : 0;
    for (uint32_t i = 0; i < keys && !m_stopped; ++i) {
        ReadInt();
        if (values == 0 || ReadInt() != values)
            return Stop();
        if (!Add(&XFileCounts::keys, values == 16 ? 3 : 1))
            return;
        if (values == 3) {
            ReadVector(3);
        } else {
            // In a text file these keys need a semicolon after the numbers and then a separator,
            // as in "0;4;1.0,0.0,0.0,0.0;;,". With three numbers the first of the two is optional,
            // as ReadVector takes it only if it is there.
            ReadFloats(int(values));
            CheckForSemicolon();
        }
        CheckForSeparator();
    }
    Expect("}");
}

void Walker::ParseUnknown()
{
    // Passes over an optional name up to the opening brace.
    while (!m_stopped) {
        const std::string_view token = NextToken();
        if (token.empty())
            Stop();
        else if (token == "{")
            break;
    }
    // Braces are counted in a loop rather than by recursion, so deep nesting in an unknown object
    // uses no stack. In a binary file number lists come back as single tokens, and their bytes are
    // not mistaken for braces.
    for (uint32_t depth = 1; depth > 0 && !m_stopped;) {
        const std::string_view token = NextToken();
        if (token.empty())
            Stop();
        else if (token == "{")
            ++depth;
        else if (token == "}")
            --depth;
    }
}

} // namespace

XFileWalk WalkXFile(const uint8_t* body, size_t size, bool binary, uint32_t floatSize,
    const XFileCounts& limits, int frameDepth)
{
    // The walker lives for this one call and keeps only a pointer to the body and a reference to
    // the limits. The result holds no views into the body, so it may outlive it.
    return Walker(body, size, binary, floatSize, limits, frameDepth).Run();
}

} // namespace orbisk
