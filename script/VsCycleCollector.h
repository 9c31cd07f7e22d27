#pragma once

#include "script/VsValue.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orbisk {

class VsHeap;

// Counted references never free objects that reach each other (o.self = o). This pass looks at
// the objects listed in a program's heap and the objects they reach, and frees each one that
// nothing else holds, directly or through other objects. An object still held from elsewhere
// (the program's own variables, another program's value, a caller's) is left whole with
// everything it reaches, and so is one that no counted value holds yet. It runs while no call of
// the program runs, and when a program or the global object goes, for its last values. Browser
// thread only.
class VsCycleCollector {
public:
    // Drops the values (left empty) and frees what only they and the listed objects held.
    static void Drop(std::vector<VsValue>& values, const VsHeap* listedIn);
    // Frees the listed objects that only objects to be freed hold.
    static void Collect(const VsHeap& listedIn);

private:
    struct Entry {
        // The holder that owns the object, once a value met holds it.
        VsObjectRef* holder = nullptr;
        // How many of the holder's references the values and objects looked at make.
        int32_t inside = 0;
        bool held = false;
    };

    void Look(VsObject* object);
    void Count(const VsValue& value);
    void Hold(VsObject* object);
    void Run(std::vector<VsValue>& values, const VsHeap* listedIn);

    std::unordered_map<VsObject*, Entry> m_entries;
    std::vector<VsObject*> m_objects;
};

} // namespace orbisk
