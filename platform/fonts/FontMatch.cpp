/*
 * Turns a LogFont into an installed font file and tells whether a family name is installed, both
 * by asking fontconfig. Both paths build a completed pattern in SubstitutedPattern, hand it to
 * Match and read the answer from the matched pattern. MatchFontFile accepts whatever face comes
 * closest, while LookUpFamily goes on to check that the face really answers to the name. Each path
 * first takes the FontLibrary, which starts fontconfig and keeps it running while the pointer is
 * held. Family answers are remembered in a map shared by all threads under its own lock.
 */
#include "platform/fonts/FontMatch.h"

#include "platform/fonts/Font.h"
#include "platform/fonts/FontLibrary.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace orbisk {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The pointer is borrowed from the string, so it is good only while that string lives unchanged;
// fontconfig copies the text when it is added to a pattern.
const FcChar8* Text(const std::string& text)
{
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

// A pattern for the family with the character set's language, completed by the configuration
// (aliases, defaults) and ready to match.
Pattern SubstitutedPattern(const std::string& family, int32_t charset,
    void (*addMore)(FcPattern*, const LogFont*), const LogFont* description)
{
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return nullptr;
    // Added as a value, never parsed: a family name is world text and may hold ':' or ','.
    FcPatternAddString(pattern.get(), FC_FAMILY, Text(family));
    if (const char* language = CharsetLanguage(charset); *language)
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
    // This is a preference and not a filter: a bitmap-only face can still win the match, so
    // Font::Create tests the opened face again.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (addMore)
        addMore(pattern.get(), description);
    // The configuration's rules must run before the defaults, which only fill in what is still
    // absent; the other way round the rules would see default values as if they had been asked
    // for.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return nullptr;
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// Adds the asked weight, slant and pitch. A weight of 0 or less means normal (400), and 1000 is
// the top of the OpenType scale that the conversion takes: 700 becomes fontconfig's bold, 1200 is
// treated as 1000.
void AddStyle(FcPattern* pattern, const LogFont* description)
{
    const int weight = description->weight > 0 ? description->weight : kFontWeightNormal;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 1000 ? 1000 : weight));
    FcPatternAddInteger(pattern, FC_SLANT, description->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if ((description->pitchAndFamily & 3) == kFixedPitch)
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
}

// Chooses a generic name when no face name was given. The family bits decide first: 0x12 masks to
// 0x10 and gives serif. Without a listed family the pitch decides, so 0x01 gives monospace and 0
// gives sans-serif.
std::string GenericFamily(int32_t pitchAndFamily)
{
    switch (pitchAndFamily & kFamilyMask) {
    case kFamilyRoman:
        return "serif";
    case kFamilyModern:
        return "monospace";
    case kFamilySwiss:
        return "sans-serif";
    default:
        return (pitchAndFamily & 3) == kFixedPitch ? "monospace" : "sans-serif";
    }
}

// The caller owns the returned pattern. The result code is not consulted; failure shows as a null
// pattern.
Pattern Match(FcPattern* pattern)
{
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern, &result));
}

} // namespace

// Never returns null, so callers test the first character; a number that is not listed behaves
// like the default set.
const char* CharsetLanguage(int32_t charset)
{
    switch (charset) {
    case kShiftJisCharset:
        return "ja";
    case kHangeulCharset:
        return "ko";
    case kGb2312Charset:
        return "zh-cn";
    case kChineseBig5Charset:
        return "zh-tw";
    case kGreekCharset:
        return "el";
    case kTurkishCharset:
        return "tr";
    case kVietnameseCharset:
        return "vi";
    case kHebrewCharset:
        return "he";
    case kArabicCharset:
        return "ar";
    case kRussianCharset:
        return "ru";
    case kThaiCharset:
        return "th";
    default:
        return "";
    }
}

// Fontconfig answers with the nearest face even for an unknown family, so a result does not mean
// that the asked family exists; found.family tells what was really chosen.
std::optional<FontFileMatch> MatchFontFile(const LogFont& description)
{
    auto library = FontLibrary::Get();
    if (!library)
        return std::nullopt;
    const std::string family = description.faceName.empty()
        ? GenericFamily(description.pitchAndFamily)
        : description.faceName;
    Pattern pattern = SubstitutedPattern(family, description.charset, &AddStyle, &description);
    if (!pattern)
        return std::nullopt;
    Pattern match = Match(pattern.get());
    if (!match)
        return std::nullopt;
    FcChar8* file = nullptr;
    // The string belongs to the matched pattern, so it is copied into found before match is
    // destroyed on return.
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        return std::nullopt;
    FontFileMatch found;
    found.path = reinterpret_cast<const char*>(file);
    // The index picks one face of a collection file and stays 0 when the pattern has none.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
    FcChar8* name = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &name) == FcResultMatch && name)
        found.family = reinterpret_cast<const char*>(name);
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
        found.embolden = embolden == FcTrue;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
        // An identity matrix is not reported, so the renderer sets a transform only when one
        // changes the glyphs; 1, 0.2, 0, 1 is a slant and counts.
        found.hasMatrix = matrix->xx != 1 || matrix->xy != 0 || matrix->yx != 0 || matrix->yy != 1;
        found.matrix[0] = matrix->xx;
        found.matrix[1] = matrix->xy;
        found.matrix[2] = matrix->yx;
        found.matrix[3] = matrix->yy;
    }
    return found;
}

namespace {

bool LookUpFamily(const std::string& family, int32_t charset);

// Answers already found: every Text rebuild asks again for its family names, and the installed
// fonts do not change while the program runs. Bounded, since the names come from worlds.
constexpr size_t kMaxRememberedFamilies = 256;
// Guards g_families, and is held only for the map's own work.
std::mutex g_familiesLock;
std::map<std::pair<std::string, int32_t>, bool> g_families;

} // namespace

// An empty name is never installed. Other answers come from the map or from LookUpFamily, and
// failures to look up are remembered as false too.
bool IsFontFamilyInstalled(std::string_view familyName, int32_t charset)
{
    if (familyName.empty())
        return false;
    std::pair<std::string, int32_t> key(std::string(familyName), charset);
    {
        std::lock_guard hold(g_familiesLock);
        if (auto found = g_families.find(key); found != g_families.end())
            return found->second;
    }
    // The lookup runs without the lock so that a slow match does not hold up other threads. Two
    // threads may then look up the same name; emplace keeps the first answer.
    const bool installed = LookUpFamily(key.first, charset);
    std::lock_guard hold(g_familiesLock);
    // With 256 names held, the next new one empties the map and becomes its only entry.
    if (g_families.size() >= kMaxRememberedFamilies)
        g_families.clear();
    g_families.emplace(std::move(key), installed);
    return installed;
}

namespace {

bool LookUpFamily(const std::string& family, int32_t charset)
{
    auto library = FontLibrary::Get();
    if (!library)
        return false;
    Pattern pattern = SubstitutedPattern(family, charset, nullptr, nullptr);
    if (!pattern)
        return false;
    Pattern match = Match(pattern.get());
    if (!match)
        return false;
    // A face that lacks the character set's language does not count, even if its name fits; the
    // same language for another territory is accepted.
    if (const char* language = CharsetLanguage(charset); *language) {
        FcLangSet* languages = nullptr;
        if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch
            || FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language))
                == FcLangDifferentLang)
            return false;
    }
    // Installed when the chosen face carries the name itself or a name that the configuration
    // binds strongly to it (a metric-compatible stand-in); the weak fallbacks that every
    // unknown name receives do not count.
    FcPatternIter iter;
    // The names are walked in the asked pattern, not in the match, because only there does each
    // name carry the binding that the configuration gave it.
    FcPatternIterStart(pattern.get(), &iter);
    if (!FcPatternFindIter(pattern.get(), &iter, FC_FAMILY))
        return false;
    const int count = FcPatternIterValueCount(pattern.get(), &iter);
    for (int i = 0; i < count; ++i) {
        FcValue value;
        FcValueBinding binding = FcValueBindingWeak;
        // The asked name itself was added with a strong binding, so it passes this test along with
        // any strongly bound alias.
        if (FcPatternIterGetValue(pattern.get(), &iter, i, &value, &binding) != FcResultMatch
            || value.type != FcTypeString || binding == FcValueBindingWeak)
            continue;
        FcChar8* matched = nullptr;
        // A face may list several family names, for instance one per language, so each is
        // compared, ignoring case.
        for (int j = 0; FcPatternGetString(match.get(), FC_FAMILY, j, &matched) == FcResultMatch;
             ++j) {
            if (FcStrCmpIgnoreCase(matched, value.u.s) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

} // namespace orbisk
