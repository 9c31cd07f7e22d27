#pragma once

#include "core/ProtoInstance.h"
#include "core/SceneBuilder.h"
#include "loading/Vrml1Input.h"
#include "loading/Vrml1World.h"
#include "loading/WorldInput.h"
#include "tests/loading/WorldTestSupport.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::test {

// A VRML 1.0 read error as the console shows it: the filled text of its message and the line.
struct Vrml1Error {
    std::string text;
    int32_t line;
    bool operator==(const Vrml1Error&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Vrml1Error& error)
{
    return out << '"' << error.text << "\" at line " << error.line;
}

inline Vrml1Error Vrml1ErrorOf(
    int32_t messageId, std::initializer_list<std::string_view> arguments, int32_t line)
{
    return { Vrml1MessageText(messageId, arguments), line };
}

// The VRML 1.0 read errors reported since the Reports began (10009 reports).
inline std::vector<Vrml1Error> Vrml1Errors()
{
    std::vector<Vrml1Error> errors;
    for (const KeptReport& report : Reports::List()) {
        if (report.id == 10009 && report.arguments.size() == 2)
            errors.push_back({ report.arguments[0], std::stoi(report.arguments[1]) });
    }
    return errors;
}

// The input of one read over a text.
class Vrml1Source {
public:
    explicit Vrml1Source(std::string_view text)
        : m_text(text)
    {
        m_bytes.SetMemory(m_text);
    }

    Vrml1Input& Input() { return m_input; }
    Vrml1NameTable& Names() { return m_names; }

private:
    std::string m_text;
    WorldInput m_bytes;
    Vrml1NameTable m_names;
    Vrml1Input m_input { m_bytes, m_names };
};

// A VRML 1.0 world (the text after its header line) converted into a scene; null when it could
// not be read.
inline RefPtr<ProtoInstance> ConvertVrml1(std::string_view text)
{
    SceneBuilder builder(nullptr, "file:///worlds/v1.wrl", &Universe());
    WorldInput input;
    input.SetMemory(text);
    return ConvertVrml1File(input, builder);
}

// The VRML 2.0 text of the converted world's Transform; empty when it could not be read.
inline std::string ConvertVrml1ToText(std::string_view text)
{
    RefPtr<ProtoInstance> scene = ConvertVrml1(text);
    return scene ? WriteRoots(scene.Get()) : std::string();
}

} // namespace orbisk::test
