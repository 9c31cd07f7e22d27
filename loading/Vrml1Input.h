#pragma once

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "loading/Vrml1Name.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbisk {

class Vrml1Node;
class WorldInput;

// The reader's owned text: strings read, string field values, words put back.
using Vrml1Text = std::string;

// How Vrml1Input::ReadName reads: node, field, type and enumeration names are identifiers; DEF
// and USE names are strings, so they may be quoted.
enum class Vrml1NameForm { Identifier, String };

bool Vrml1IsNameStartChar(int c);
bool Vrml1IsNameChar(int c);
// Characters that may stay in a node's name; others are replaced when the node is named.
bool Vrml1IsNodeNameChar(int c);
bool Vrml1IsSpace(int c);

// The bottom layer of the VRML 1.0 reader: the characters of one world, the lexical items the
// field and node readers ask for (strings, names, integers, reals), the line count, put-back
// characters and words, the DEF names of the read, and the path of read errors to the console.
// There is no token stream: a reader asks for what it expects and puts back what it cannot use.
//
// A carriage return is read as a line feed and a CR LF pair as one line feed, so lines count as
// the file's. The input given starts where the header line ended: its line break is the first
// character, and the line count starts at 1 with it.
//
// One input serves one read, on the thread of that read.
class Vrml1Input {
public:
    // What Get delivers at the end of the input.
    static constexpr int kEnd = -1;
    // Characters of one number; a longer number fails to read.
    static constexpr int kMaxNumberLength = 31;
    // Characters kept of an identifier; the rest of it is read and dropped.
    static constexpr int kMaxNameLength = 255;

    Vrml1Input(WorldInput& bytes, Vrml1NameTable& names, BrowserKey browser = nullptr,
        std::string_view url = {});
    Vrml1Input(const Vrml1Input&) = delete;
    Vrml1Input& operator=(const Vrml1Input&) = delete;

    // The next character as 0 to 255; false and kEnd at the end.
    bool Get(int& c);
    // The character is read again next; kEnd is ignored.
    void PutBack(int c);
    // The text's characters are read next, before anything put back earlier.
    void PutBackText(std::string_view text);

    // Skips white space and comments; always true.
    bool SkipWhitespace();
    // The next character after white space; false at the end.
    bool ReadChar(int& c);
    // A quoted string (a backslash before a double quote gives the quote) or the characters up to
    // the next white space; false only at the end of the input.
    bool ReadString(Vrml1Text& text);
    // An identifier: may be empty when the next character cannot start one; true also at the end.
    // A string: false only at the end. An unquoted DEF or USE name also ends before a brace.
    bool ReadName(Vrml1Name& name, Vrml1NameForm form);

    // Integers in decimal, "0x" hexadecimal or "0" octal, with an optional sign; values beyond
    // the type saturate. ReadShort keeps the low 16 bits.
    bool ReadShort(int16_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadUInt32(uint32_t& value);
    // A decimal real, read in the C locale and narrowed to a finite float.
    bool ReadFloat(float& value);

    // DEF names: a later DEF of a name replaces the earlier one. Nodes are not counted.
    void AddReference(Vrml1Name name, Vrml1Node* node) { m_references[name.Identity()] = node; }
    Vrml1Node* FindReference(Vrml1Name name) const;

    int32_t GetLineNumber() const { return m_line; }
    Vrml1NameTable& GetNames() { return m_names; }
    Vrml1Name Intern(std::string_view text) { return m_names.Intern(text); }

    // Posts the message of the id, filled with the arguments, inside 10009 with the current line.
    // Returns false for the caller to return.
    bool ReadError(int32_t messageId, std::initializer_list<std::string_view> arguments = {});

private:
    class NumberText;

    int NextByte();
    bool ReadStringUntil(Vrml1Text& text, bool endAtBrace);
    bool ReadCharIf(NumberText& text, char expected);
    bool ReadDigits(NumberText& text, int base, int& count);
    bool ReadUnsignedIntegerText(NumberText& text);
    bool ReadIntegerText(NumberText& text, bool sign);
    bool ReadReal(double& value);

    WorldInput& m_bytes;
    Vrml1NameTable& m_names;
    BrowserKey m_browser;
    std::string m_url;
    int32_t m_line = 1;
    // Characters put back, the next one last.
    std::string m_pending;
    // A byte read after a carriage return that was not a line feed.
    int m_nextByte = kEnd - 1;
    std::unordered_map<const void*, Vrml1Node*> m_references;
};

// The text of the message id filled with the arguments, as the console shows it.
std::string Vrml1MessageText(int32_t messageId, std::initializer_list<std::string_view> arguments);

} // namespace orbisk
