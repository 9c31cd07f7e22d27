#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "script/VsObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace orbisk {

class Node;

// One method of an SF class's table: its name and native routine.
struct VsSFMethodRow {
    const char* name;
    VsNativeRoutine routine;
};

// The methods of one SF class, under the class name that its errors use. The function objects
// are made on the first object of the class on a thread and shared by every later one there.
struct VsSFMethodTable {
    const char* className;
    std::span<const VsSFMethodRow> rows;

    // Gives object one function-valued property per row, in row order.
    void Define(VsObject& object) const;
};

// toString of the SF classes: this must be an object of exactly classId; the result is the VRML
// text of the field value of fieldType that it converts to.
VsValue& VsSFFieldText(VsValue& result, const VsValue& thisValue, int32_t classId,
    int32_t fieldType, const char* className);

// The script objects of the structured single-valued field types. Their components are ordinary
// number properties ("x", "y", "z"; "r", "g", "b"; "x", "y", "z", "angle"), so element i is
// component i; the class's methods follow as function-valued properties shared by every object
// of the class. Writing a component tells the owner (the program, an MF array or an SF node
// object). Browser thread only.

class VsSFVec3f final : public VsBuiltinObject {
public:
    explicit VsSFVec3f(double x = 0, double y = 0, double z = 0);

    int32_t GetClassId() const override { return kVsClassSFVec3f; }
    bool IsA(int32_t id) const override
    {
        return VsBuiltinObject::IsA(id) || id == kVsClassSFVec3f;
    }
    VsObject* NewInstance() const override;
};

class VsSFVec2f final : public VsBuiltinObject {
public:
    explicit VsSFVec2f(double x = 0, double y = 0);

    int32_t GetClassId() const override { return kVsClassSFVec2f; }
    bool IsA(int32_t id) const override
    {
        return VsBuiltinObject::IsA(id) || id == kVsClassSFVec2f;
    }
    VsObject* NewInstance() const override;
};

class VsSFRotation final : public VsBuiltinObject {
public:
    explicit VsSFRotation(double x = 0, double y = 0, double z = 1, double angle = 0);

    int32_t GetClassId() const override { return kVsClassSFRotation; }
    bool IsA(int32_t id) const override
    {
        return VsBuiltinObject::IsA(id) || id == kVsClassSFRotation;
    }
    VsObject* NewInstance() const override;
};

class VsSFColor final : public VsBuiltinObject {
public:
    explicit VsSFColor(double r = 0, double g = 0, double b = 0);

    int32_t GetClassId() const override { return kVsClassSFColor; }
    bool IsA(int32_t id) const override
    {
        return VsBuiltinObject::IsA(id) || id == kVsClassSFColor;
    }
    VsObject* NewInstance() const override;
};

// "x", "y" and "comp" (width, height, components) and "array", an MFInt32 object of the pixels.
// The pixels array has no owner: writing one of its elements tells nobody.
class VsSFImage final : public VsBuiltinObject {
public:
    // An empty image: 0, 0, 0 and a new empty pixels array.
    VsSFImage();
    // pixels is held as it is (the caller made it for this image).
    VsSFImage(int32_t width, int32_t height, int32_t components, const VsValue& pixels);

    int32_t GetClassId() const override { return kVsClassSFImage; }
    bool IsA(int32_t id) const override
    {
        return VsBuiltinObject::IsA(id) || id == kVsClassSFImage;
    }
    VsObject* NewInstance() const override;
};

// A script's handle on a scene node: reading a property reads the node's field or eventOut of
// that name, writing one queues an event on the node. Each name read is cached as a property of
// its own, whose object is rewritten on every read and whose component writes reach the node's
// eventIn. Holds one reference to its node.
class VsSFNode final : public VsPlainObject {
public:
    explicit VsSFNode(Node* node = nullptr);
    ~VsSFNode() override;

    int32_t GetClassId() const override { return kVsClassSFNode; }
    bool IsA(int32_t id) const override
    {
        return id == kVsClassObject || id == kVsClassPlainObject || id == kVsClassSFNode;
    }
    VsObject* NewInstance() const override;
    void SetProperty(std::string_view name, const VsValue& value) override;
    VsValue GetProperty(std::string_view name) override;
    VsValue FindMethod(std::string_view name) override;
    bool Equals(VsObject* other) override;
    void ChildChanged(VsObject* child) override;

    Node* GetNode() const { return m_node.Get(); }
    // What the nodes a compile made for this object hold, given back when it goes.
    void HoldMade(HeldBytes held) { m_made = std::move(held); }

    // A new object holding the one top-level node of a VRML text compiled for the current
    // browser, and what its compile made; throws the invalid-parameters error when the text gives
    // no node or more than one.
    static std::unique_ptr<VsSFNode> CompileNode(std::string_view text);

private:
    RefPtr<Node> m_node;
    HeldBytes m_made;
};

} // namespace orbisk
