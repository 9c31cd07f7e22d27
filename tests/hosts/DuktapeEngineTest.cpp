#include "platform/ascript/ActiveScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

// A site with no items that keeps the errors it hears of.
class ErrorSite final : public IActiveScriptSite {
public:
    HRESULT GetItemInfo(std::string_view, uint32_t, IUnknown** item) override
    {
        if (item)
            *item = nullptr;
        return S_OK;
    }
    HRESULT OnScriptError(const ActiveScriptError& error) override
    {
        errors.push_back(error.description);
        return S_OK;
    }
    std::vector<std::string> errors;
};

// Calls a global function of the script; the call's result.
HRESULT CallGlobal(IActiveScript& engine, const char16_t* name, VARIANT* result)
{
    IDispatch* global = nullptr;
    EXPECT_EQ(engine.GetScriptDispatch(&global), S_OK);
    std::u16string text = name;
    char16_t* names[] = { text.data() };
    DISPID id = DISPID_UNKNOWN;
    HRESULT outcome = global->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    DISPPARAMS none;
    if (Succeeded(outcome))
        outcome = global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
    global->Release();
    return outcome;
}

// A script that would run for ever or eat all memory ends with a script error within its call's
// budget, and the engine answers the next call.
TEST(DuktapeEngineTest, RunawayScriptsEndWithinTheirBudget)
{
    struct Case {
        const char* name;
        const char16_t* body;
        ActiveScriptLimits limits;
    };
    const Case cases[] = {
        { "steps", u"while (true) { }", { 30.0, 1000, std::size_t { 16 } << 20 } },
        { "copies", u"var s = 'x'; while (true) { s = s + --s; }",
            { 0.2, 0, std::size_t { 16 } << 20 } },
        { "time", u"for (;;) { var x = [1, 2, 3].join(); }", { 0.2, 0, std::size_t { 16 } << 20 } },
        { "memory", u"var s = 'x'; while (true) { s = s + s; }",
            { 30.0, 0, std::size_t { 8 } << 20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSite site;
        std::unique_ptr<IActiveScript> engine
            = CreateActiveScriptEngine(kJScriptEngineClsid, c.limits);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
        const std::u16string code = std::u16string(u"function answer() { return 42; }\n") + c.body;
        ASSERT_EQ(engine->ParseScriptText(code), S_OK);
        EXPECT_EQ(engine->SetScriptState(ScriptState::Connected), DISP_E_EXCEPTION);
        ASSERT_EQ(site.errors.size(), 1u);
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(CallGlobal(*engine, u"answer", &result), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, 42);
        EXPECT_EQ(engine->Close(), S_OK);
    }
}

TEST(DuktapeEngineTest, VBScriptHasNoEngine)
{
    EXPECT_EQ(CreateActiveScriptEngine(kVBScriptEngineClsid), nullptr);
}

// Engine text keeps UTF-16 units one by one: every string, a lone surrogate included, comes
// back unchanged.
TEST(DuktapeEngineTest, TextRoundTripsThroughTheEngine)
{
    for (const std::u16string& text : { std::u16string(u"plain"), std::u16string(u"h\u00e9\u20ac"),
             std::u16string(u"\U0001D11E"), std::u16string(1, char16_t(0xD800)) }) {
        EXPECT_EQ(ScriptTextToUtf16(Utf16ToScriptText(text)), text);
    }
    // Proper UTF-8 (as the engine's own text may hold) reads as its surrogate pair.
    EXPECT_EQ(ScriptTextToUtf16("\xF0\x9D\x84\x9E"), u"\U0001D11E");
    EXPECT_EQ(ScriptTextToUtf16("\xC3"), u"\uFFFD");
}

} // namespace
} // namespace orbisk
