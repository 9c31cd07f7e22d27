#pragma once

namespace orbisk {

class ScriptNode;
struct Event;

// What runs the code of one Script node, chosen from the node's url. The node owns it and calls it
// on the browser thread only, never while another of its calls runs.
class ScriptImplementation {
public:
    explicit ScriptImplementation(ScriptNode& node)
        : m_node(node)
    {
    }
    ScriptImplementation(const ScriptImplementation&) = delete;
    ScriptImplementation& operator=(const ScriptImplementation&) = delete;
    virtual ~ScriptImplementation() = default;

    virtual void Initialize() = 0;
    // An event of one of the node's own eventIns ("set_url" never comes here).
    virtual void ProcessEvent(const Event& event) = 0;
    virtual void Shutdown() = 0;
    // False when the code could not be had; then the node tries its next url entry.
    virtual bool IsLoaded() const { return true; }

    ScriptNode& GetNode() const { return m_node; }

private:
    ScriptNode& m_node;
};

} // namespace orbisk
