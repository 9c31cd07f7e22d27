#include "script/VsGlobal.h"

#include "runtime/BrowserContext.h"
#include "runtime/ConsoleReports.h"
#include "runtime/WorldState.h"
#include "script/VsArgs.h"
#include "script/VsBrowser.h"
#include "script/VsCycleCollector.h"
#include "script/VsDate.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"
#include "script/VsMath.h"
#include "script/VsProgram.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

// alert comes to the console and brings it up; trace and print add a line to the console of the
// script's browser and leave it where it is. Without a running engine the lines go to the
// standard error stream. A line costs the call's budget what its way to the console takes, and
// holds its bytes against the script's bounds until it has been written.
template <const char* Name, bool BringUp>
VsValue& ConsoleFunction(VsValue& result, VsValue, VsValue arguments)
{
    String text;
    VsArgsString(arguments, Name, nullptr, text);
    const auto length = static_cast<int64_t>(text.Length());
    HeldBytes held
        = VsHandOn(kVsLineSteps + kVsStepsPerLineByte * length, kPostedLineBytes + length);
    const VsProgram* program = VsProgram::Current();
    PostScriptLine(program ? program->GetBrowser() : nullptr,
        BringUp ? kSeverityInfo | kSeverityBringUp : kSeverityInfo, text.View(), std::move(held));
    result.Clear();
    return result;
}

VsValue& ParseInt(VsValue& result, VsValue, VsValue arguments)
{
    String text;
    int32_t radix = 0;
    VsArgsStringInt(arguments, "parseInt", nullptr, text, radix);
    // strtol takes 0 and 2 to 36 only.
    if (radix != 0 && (radix < 2 || radix > 36)) {
        result.SetInt(0);
        return result;
    }
    VsChargeNumberText();
    const long value = std::strtol(text.CStr(), nullptr, radix);
    result.SetInt(static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX)));
    return result;
}

// strtod in the C locale: the decimal point is '.' whatever the process locale.
double ParseCNumber(const char* text)
{
    static locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return s_cLocale ? strtod_l(text, nullptr, s_cLocale) : std::strtod(text, nullptr);
}

VsValue& ParseFloat(VsValue& result, VsValue, VsValue arguments)
{
    String text;
    VsArgsString(arguments, "parseFloat", nullptr, text);
    VsChargeNumberText();
    result.SetNumber(ParseCNumber(text.CStr()));
    return result;
}

VsValue& Escape(VsValue& result, VsValue, VsValue arguments)
{
    String text;
    VsArgsString(arguments, "escape", nullptr, text);
    if (text.Length() != 1)
        ThrowInvalidParameters("escape", nullptr);
    VsChargeNumberText();
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%%%x", static_cast<unsigned char>(text.View()[0]));
    result.SetString(buffer);
    return result;
}

VsValue& UnEscape(VsValue& result, VsValue, VsValue arguments)
{
    String text;
    VsArgsString(arguments, "unEscape", nullptr, text);
    const std::string_view view = text.View();
    if (view.empty() || view[0] != '%')
        ThrowInvalidParameters("unEscape", nullptr);
    // The text must end where strtol stops: an inner zero byte would hide the rest.
    if (view.find('\0') != std::string_view::npos)
        ThrowInvalidParameters("unEscape", nullptr);
    char* end = nullptr;
    const long value = std::strtol(text.CStr() + 1, &end, 16);
    if (end == text.CStr() + 1 || *end != '\0')
        ThrowInvalidParameters("unEscape", nullptr);
    const char byte = static_cast<char>(static_cast<unsigned long>(value) & 0xFF);
    result.SetString(byte ? std::string_view(&byte, 1) : std::string_view());
    return result;
}

VsValue& IsNaN(VsValue& result, VsValue, VsValue arguments)
{
    double value = 0;
    VsArgsNumber(arguments, "isNaN", nullptr, value);
    result.SetBool(std::isnan(value));
    return result;
}

struct FunctionRow {
    const char* name;
    VsNativeRoutine routine;
};

constexpr char kAlert[] = "alert", kTrace[] = "trace", kPrint[] = "print";

constexpr std::array<FunctionRow, 26> kFunctions { {
    { kAlert, ConsoleFunction<kAlert, true> },
    { kTrace, ConsoleFunction<kTrace, false> },
    { kPrint, ConsoleFunction<kPrint, false> },
    { "SFColor", VsConstructSFColor },
    { "SFImage", VsConstructSFImage },
    { "SFNode", VsConstructSFNode },
    { "SFRotation", VsConstructSFRotation },
    { "SFVec2f", VsConstructSFVec2f },
    { "SFVec3f", VsConstructSFVec3f },
    { "MFColor", VsConstructMFColor },
    { "MFFloat", VsConstructMFFloat },
    { "MFInt32", VsConstructMFInt32 },
    { "MFNode", VsConstructMFNode },
    { "MFRotation", VsConstructMFRotation },
    { "MFString", VsConstructMFString },
    { "MFVec2f", VsConstructMFVec2f },
    { "MFVec3f", VsConstructMFVec3f },
    { "MFTime", VsConstructMFTime },
    { "VrmlMatrix", VsConstructVrmlMatrix },
    { "String", VsConstructString },
    { "Date", VsConstructDate },
    { "parseInt", ParseInt },
    { "parseFloat", ParseFloat },
    { "escape", Escape },
    { "unEscape", UnEscape },
    { "isNaN", IsNaN },
} };

// The global object that this thread's programs of no registered browser (a tool's, a test's)
// share; they hold it, and it goes with the last of them.
thread_local VsGlobal* t_looseGlobal = nullptr;

VsGlobalSlot* SlotOf(BrowserContext* context)
{
    return context ? context->FindSlot<VsGlobalSlot>() : nullptr;
}

bool StandsFor(const VsValue& value, const VsObject* program)
{
    if (value.GetObject() == program)
        return true;
    const VsFunction* function = value.GetFunction();
    return function && function->GetProgram() == program;
}

} // namespace

VsGlobal::VsGlobal()
    : m_properties(std::make_unique<VsObject>())
    , m_functions(std::make_unique<VsObject>())
{
    m_properties->AddProperty("browser", VsValue(VsNewBrowserObject()));
    m_properties->AddProperty("Browser", VsValue(VsNewBrowserObject()));
    m_properties->AddProperty("Math", VsValue(new VsMath));
    m_properties->AddProperty("Date", VsValue(new VsDateClass));
    thread_local std::array<VsValue, kFunctions.size()> t_cache;
    for (size_t i = 0; i < kFunctions.size(); ++i) {
        if (!t_cache[i].IsFunction())
            t_cache[i] = VsValue(new VsNativeFunction(kFunctions[i].name, kFunctions[i].routine));
        m_functions->DefineFunction(t_cache[i]);
    }
}

VsGlobal::~VsGlobal()
{
    if (t_looseGlobal == this)
        t_looseGlobal = nullptr;
    // Scripts may have left objects that hold each other in the shared ones (Math.o = o).
    std::vector<VsValue> dropping;
    m_properties->TakeObjectValues(dropping);
    VsCycleCollector::Drop(dropping, nullptr);
}

VsValue VsGlobal::GetProperty(std::string_view name)
{
    return m_properties->GetProperty(name);
}

VsValue VsGlobal::FindMethod(std::string_view name)
{
    return m_functions->FindMethod(name);
}

void VsGlobal::ForgetProgram(const VsObject* program)
{
    std::unordered_set<VsObject*> seen;
    std::vector<VsObject*> pending { m_properties.get() };
    while (!pending.empty()) {
        VsObject* object = pending.back();
        pending.pop_back();
        if (!seen.insert(object).second)
            continue;
        for (int32_t i = 0; i < object->GetPropertyCount(); ++i) {
            VsProperty* property = object->FindElement(i);
            if (StandsFor(property->value, program))
                property->value = VsValue();
            else if (VsObject* inner = property->value.GetObject())
                pending.push_back(inner);
        }
    }
}

namespace {

// The global object is made for the first program that asks, but is no program's: it outlives
// that one, so it is neither charged to its bound nor listed among its objects.
VsGlobal* NewGlobal()
{
    const VsCurrentProgram none(nullptr);
    return new VsGlobal;
}

} // namespace

VsGlobalSlot::VsGlobalSlot(BrowserPort*)
{
}

VsGlobalSlot::~VsGlobalSlot() = default;

VsGlobal& VsGlobalSlot::GetGlobal(int32_t world)
{
    if (!m_global || m_world != world) {
        m_global = NewGlobal();
        m_world = world;
    }
    return *m_global;
}

RefPtr<VsGlobal> VsGlobal::OfCurrentWorld(BrowserKey browser)
{
    BrowserContext* context = BrowserContext::Of(browser);
    if (VsGlobalSlot* slot = SlotOf(context)) {
        const WorldState* world = context->FindWorldState();
        return &slot->GetGlobal(world ? world->GetWorldCounter() : 0);
    }
    if (!t_looseGlobal)
        t_looseGlobal = NewGlobal();
    return t_looseGlobal;
}

} // namespace orbisk
