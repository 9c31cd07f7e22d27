#pragma once

#include "core/FieldValue.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "script/VsArgs.h"
#include "script/VsArray.h"
#include "script/VsFunction.h"
#include "script/VsLibrary.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// Whether the library's SF classes are in, so that VsNewSFObject makes objects of the class asked
// for; until then the tests construct SF values with the stand-ins below.
inline bool SFTypesAreIn()
{
    const std::unique_ptr<VsObject> probe(VsNewSFObject(kVsClassSFVec3f));
    return probe && probe->GetClassId() == kVsClassSFVec3f;
}

// An SF value of the given class id with named number components, for the tests of the classes
// that hold SF values, while the SF classes themselves are not in.
template <int32_t kClassId> class StandInSF final : public VsBuiltinObject {
public:
    int32_t GetClassId() const override { return kClassId; }
    bool IsA(int32_t id) const override { return id == kClassId || VsBuiltinObject::IsA(id); }
    VsObject* NewInstance() const override
    {
        auto copy = std::make_unique<StandInSF>();
        CopyMethods(*copy);
        return copy.release();
    }
};

template <int32_t kClassId>
VsValue& ConstructStandInSF(VsValue& result, VsValue thisValue, VsValue arguments)
{
    struct Shape {
        std::vector<const char*> names;
        std::vector<double> defaults;
    };
    const Shape shape = kClassId == kVsClassSFColor ? Shape { { "r", "g", "b" }, { 0, 0, 0 } }
        : kClassId == kVsClassSFRotation ? Shape { { "x", "y", "z", "angle" }, { 0, 1, 0, 0 } }
        : kClassId == kVsClassSFVec2f    ? Shape { { "x", "y" }, { 0, 0 } }
                                         : Shape { { "x", "y", "z" }, { 0, 0, 0 } };
    auto made = std::make_unique<StandInSF<kClassId>>();
    for (std::size_t i = 0; i < shape.names.size(); ++i) {
        const VsValue given = VsArg(arguments, static_cast<int32_t>(i)).ConvertTo(kVsNumber);
        made->AddProperty(
            shape.names[i], given.GetTag() == kVsNumber ? given : VsValue(shape.defaults[i]));
    }
    VsConstructInto(thisValue, made.release(), "stand-in");
    return result;
}

// The library's constructors as the program's own functions, as scripts reach them through the
// global object.
inline void DefineConstructors(VsProgram& program)
{
    const bool sfIn = SFTypesAreIn();
    const struct {
        const char* name;
        VsNativeRoutine routine;
        VsNativeRoutine standIn;
    } constructors[] = {
        { "SFColor", &VsConstructSFColor, &ConstructStandInSF<kVsClassSFColor> },
        { "SFRotation", &VsConstructSFRotation, &ConstructStandInSF<kVsClassSFRotation> },
        { "SFVec2f", &VsConstructSFVec2f, &ConstructStandInSF<kVsClassSFVec2f> },
        { "SFVec3f", &VsConstructSFVec3f, &ConstructStandInSF<kVsClassSFVec3f> },
        { "SFNode", &VsConstructSFNode, nullptr },
        { "MFColor", &VsConstructMFColor, nullptr },
        { "MFFloat", &VsConstructMFFloat, nullptr },
        { "MFInt32", &VsConstructMFInt32, nullptr },
        { "MFNode", &VsConstructMFNode, nullptr },
        { "MFRotation", &VsConstructMFRotation, nullptr },
        { "MFString", &VsConstructMFString, nullptr },
        { "MFVec2f", &VsConstructMFVec2f, nullptr },
        { "MFVec3f", &VsConstructMFVec3f, nullptr },
        { "MFTime", &VsConstructMFTime, nullptr },
        { "VrmlMatrix", &VsConstructVrmlMatrix, nullptr },
        { "String", &VsConstructString, nullptr },
    };
    for (const auto& row : constructors) {
        const VsNativeRoutine routine = !sfIn && row.standIn ? row.standIn : row.routine;
        program.DefineFunctionObject(new VsNativeFunction(row.name, routine));
    }
}

// Compiles text, gives it the library's constructors and calls f with the values.
inline VsValue RunLibraryScript(std::string_view text, std::vector<VsValue> values = {})
{
    std::unique_ptr<VsProgram> program = CompileScript(text, nullptr);
    if (!program) {
        ADD_FAILURE() << "does not compile: " << text;
        return VsValue();
    }
    DefineConstructors(*program);
    return Call(*program, "f", std::move(values));
}

inline VsValue RunLibraryScriptCleanly(std::string_view text, std::vector<VsValue> values = {})
{
    try {
        return RunLibraryScript(text, std::move(values));
    } catch (const VsException& error) {
        ADD_FAILURE() << "script error " << error.GetMessageId() << " ("
                      << error.GetArgument(0).View() << ", " << error.GetArgument(1).View()
                      << ") in: " << text;
    }
    return VsValue();
}

// The error running f throws, as "id first-text second-text"; empty when it runs cleanly.
inline std::string LibraryRunError(std::string_view text, std::vector<VsValue> values = {})
{
    try {
        RunLibraryScript(text, std::move(values));
    } catch (const VsException& error) {
        return std::to_string(error.GetMessageId()) + " " + std::string(error.GetArgument(0).View())
            + " " + std::string(error.GetArgument(1).View());
    }
    return {};
}

// The numbers of an array a script returned.
inline std::vector<double> Numbers(const VsValue& value)
{
    std::vector<double> numbers;
    auto* array = dynamic_cast<VsArray*>(value.GetObject());
    if (!array) {
        ADD_FAILURE() << "not an array";
        return numbers;
    }
    for (int32_t i = 0; i < array->GetLength(); ++i)
        numbers.push_back(array->GetElement(i).ConvertTo(kVsNumber).GetNumber());
    return numbers;
}

inline std::string VrmlText(const FieldValue& field)
{
    String text;
    VisitedNodeSet visited;
    field.FormatText(text, visited);
    return std::string(text.View());
}

} // namespace orbisk::test
