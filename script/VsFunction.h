#pragma once

#include "script/VsObject.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

class VsCode;
class VsProgram;

// A compiled script function: its parameter and local names, its code and its program. The
// program owns its functions through its properties; the link back is cleared when the program
// goes first.
class VsFunction : public VsObject {
public:
    VsFunction(std::string_view name, VsProgram* program);
    ~VsFunction() override;

    int32_t GetClassId() const override { return kVsClassFunction; }
    bool IsA(int32_t id) const override { return id == kVsClassObject || id == kVsClassFunction; }
    VsObject* NewInstance() const override;
    virtual bool SameFunction(const VsFunction* other) const { return other == this; }

    void AddParameter(std::string_view name);
    void AddLocal(std::string_view name);
    // A local for the compiler's own use; answers its frame slot.
    int32_t AddTemporary();
    // 0 for "this", 1 for "arguments", 2 + i for parameter i, else -1.
    int32_t IndexOfName(std::string_view name) const;
    // The frame slot (2 + i) of local i, else -1.
    int32_t IndexOfLocal(std::string_view name) const;
    // The parameter's position, else -1.
    int32_t IndexOfParameter(std::string_view name) const;
    int32_t GetLocalCount() const { return static_cast<int32_t>(m_locals.size()); }

    const String& GetName() const { return m_name; }
    int32_t GetIndex() const { return m_index; }
    VsProgram* GetProgram() const { return m_program; }
    void ForgetProgram() { m_program = nullptr; }
    VsCode& GetCode() { return *m_code; }

    // Runs the function on a machine of its own with this and the arguments object; result takes
    // the machine's result value. Throws VsException.
    VsValue& Call(VsValue& result, const VsValue& thisValue, const VsValue& arguments);

private:
    String m_name;
    VsProgram* m_program;
    int32_t m_index;
    std::vector<String> m_parameters;
    std::vector<String> m_locals;
    std::unique_ptr<VsCode> m_code;
};

// What a library function of one or two numbers does, as a plain function of them, beside its
// routine: a call that passes that many numbers runs it straight from the machine's stack
// instead of filling an arguments object. Any other call runs the routine.
struct VsNumberForm {
    int32_t count = 0;
    double (*one)(double) = nullptr;
    double (*two)(double, double) = nullptr;
    // Makes the call's result of what one or two give.
    VsValue& (*result)(VsValue& result, double value) = nullptr;
};

// A function whose code is a stub that calls a native routine.
class VsNativeFunction : public VsFunction {
public:
    VsNativeFunction(std::string_view name, VsNativeRoutine routine);

    int32_t GetClassId() const override { return kVsClassNativeFunction; }
    bool IsA(int32_t id) const override
    {
        return id == kVsClassObject || id == kVsClassFunction || id == kVsClassNativeFunction;
    }
    VsObject* NewInstance() const override;
    bool SameFunction(const VsFunction* other) const override;

    VsNativeRoutine GetRoutine() const { return m_routine; }
    // Given only where it does exactly what the routine does for that many numbers.
    void SetNumberForm(const VsNumberForm& form) { m_numberForm = form; }
    const VsNumberForm& GetNumberForm() const { return m_numberForm; }

private:
    VsNativeRoutine m_routine;
    VsNumberForm m_numberForm;
};

} // namespace orbisk
