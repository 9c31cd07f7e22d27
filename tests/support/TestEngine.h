#pragma once

#include "core/ErrorReporter.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace orbisk::test {

// One console report as a test sees it.
struct KeptReport {
    int32_t id;
    int32_t line;
    int32_t severity;
    BrowserKey browser;
    std::string url;
    std::vector<std::string> arguments;
};

class ReportLog {
public:
    static void Keep(const ErrorReport& report)
    {
        std::lock_guard<std::mutex> lock(Lock());
        Reports().push_back({ report.messageId, report.line, report.severity, report.browser,
            std::string(report.url),
            std::vector<std::string>(report.arguments, report.arguments + report.argumentCount) });
    }
    // Any thread.
    static std::vector<KeptReport> Kept()
    {
        std::lock_guard<std::mutex> lock(Lock());
        return Reports();
    }
    static std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (const KeptReport& report : Kept())
            ids.push_back(report.id);
        return ids;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(Lock());
        Reports().clear();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex s_lock;
        return s_lock;
    }
    static std::vector<KeptReport>& Reports()
    {
        static std::vector<KeptReport> s_reports;
        return s_reports;
    }
};

// Stand-in: reports are kept in the ReportLog instead of reaching the console.
inline void KeepReports(EngineAssembly& engine)
{
    engine.Hooks<SceneHooks>().SetReportSink(&ReportLog::Keep);
}

// Stand-in: a renderer that starts and ends without a device and makes no views.
inline void NoRenderer(EngineAssembly& engine)
{
    RuntimeHooks::Renderer renderer;
    renderer.start = [] { return true; };
    renderer.end = [] {};
    engine.Hooks<RuntimeHooks>().SetRenderer(renderer);
}

// Assembles the engine with the stand-ins given before the first test of the program runs.
class EngineEnvironment : public testing::Environment {
public:
    explicit EngineEnvironment(std::initializer_list<LayerInstall> standIns)
        : m_standIns(standIns)
    {
    }
    void SetUp() override { Assemble(); }
    // Puts the program's engine back after a test assembled another.
    void Assemble() { AssembleEngine(m_standIns); }

private:
    std::vector<LayerInstall> m_standIns;
};

// The engine of the test program, defined by its TestEngine.cpp.
extern EngineEnvironment* const g_engine;

} // namespace orbisk::test
