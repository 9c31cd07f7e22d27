#pragma once

#include "core/String.h"
#include "script/VsValue.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orbisk {

// Class ids: native functions test their this and arguments by exact id.
enum VsClassId : int32_t {
    kVsClassObject = 0,
    kVsClassPlainObject = 1,
    kVsClassProgram = 2,
    kVsClassBuiltin = 3,
    kVsClassArray = 4,
    kVsClassSFColor = 5,
    kVsClassSFImage = 6,
    kVsClassSFNode = 7,
    kVsClassSFRotation = 8,
    kVsClassSFVec2f = 9,
    kVsClassSFVec3f = 10,
    kVsClassMFColor = 11,
    kVsClassMFFloat = 12,
    kVsClassMFInt32 = 13,
    kVsClassMFNode = 14,
    kVsClassMFRotation = 15,
    kVsClassMFString = 16,
    kVsClassMFVec2f = 17,
    kVsClassMFVec3f = 18,
    kVsClassMFTime = 19,
    kVsClassVrmlMatrix = 20,
    kVsClassString = 21,
    kVsClassFunction = 22,
    kVsClassNativeFunction = 23,
};

struct VsProperty : VsHeapObject {
    // What a program's property stands for.
    enum Flags : int32_t {
        kStale = 0,
        kMirrorsNode = 1,
        kAssigned = 2,
    };

    String name;
    VsValue value;
    int32_t flags = kStale;
};

// A script object: named properties in insertion order; element n is the property at position
// n. Browser thread only. An object is deleted with the last owning value of it; the objects its
// properties hold that name it as owner are told when it goes. An object made while a program
// runs is listed in that program's heap until it goes.
class VsObject : public VsHeapObject {
public:
    // Elements beyond this index, and array lengths beyond it, are a script error: a script
    // cannot make the engine allocate without bound by writing one far element.
    static constexpr int32_t kMaxElements = 1 << 20;
    // Deep copies and comparisons that go further down are a script error, not a stack overflow.
    static constexpr int32_t kMaxDepth = 512;

    VsObject();
    VsObject(const VsObject&) = delete;
    VsObject& operator=(const VsObject&) = delete;
    virtual ~VsObject();

    virtual int32_t GetClassId() const { return kVsClassObject; }
    virtual bool IsA(int32_t id) const { return id == kVsClassObject; }
    // A new object of the same class with copies of the properties.
    virtual VsObject* NewInstance() const;
    virtual int32_t AppendElement(const VsValue& value);
    // Appends a property; answers the new count.
    virtual int32_t AddProperty(std::string_view name, const VsValue& value);
    virtual void SetElement(int32_t index, const VsValue& value);
    virtual void SetProperty(std::string_view name, const VsValue& value);
    virtual void SetMember(const VsValue& key, const VsValue& value);
    virtual VsValue GetElement(int32_t index);
    virtual VsValue GetProperty(std::string_view name);
    virtual VsValue GetMember(const VsValue& key);
    void DefineFunction(const VsValue& function);
    void DefineFunctionObject(VsFunction* function);
    virtual int32_t FindFunctionIndex(std::string_view name);
    // Calls the method of that name with the given this; result stays untouched without one.
    void CallMethod(
        VsValue& result, std::string_view name, const VsValue& thisValue, const VsValue& arguments);
    void CallMethodByIndex(VsValue& result, int32_t index, const VsValue& arguments);
    VsValue GetMethodByIndex(int32_t index);
    // The function value of that name, or undefined.
    virtual VsValue FindMethod(std::string_view name);
    virtual bool Equals(VsObject* other);
    // A property or element of an object this one owns was written.
    virtual void ChildChanged(VsObject* child) { }

    VsProperty* FindProperty(std::string_view name) const;
    VsProperty* FindElement(int32_t index) const;
    int32_t GetPropertyCount() const { return static_cast<int32_t>(m_properties.size()); }
    // Empties target and gives it copies of these properties.
    void CopyMethods(VsObject& target) const;

    // Lists the object in the heap of the program that runs now (none outside a program) in
    // place of the one it was listed in.
    void ListInCurrentHeap();
    // Moves the values that hold objects into taken, leaving undefined in their place.
    void TakeObjectValues(std::vector<VsValue>& taken);

    // The key as an element index; false when it has none or the index is negative.
    static bool KeyToIndex(const VsValue& key, int32_t& index);
    // The key's text for a property name; false when it has none.
    static bool KeyToName(const VsValue& key, String& name);

protected:
    // Checks an index or length against kMaxElements.
    static void CheckGrowth(int64_t count);
    // The value a property takes; tells the owned object it held that its owner lets go.
    void StoreValue(VsProperty& property, const VsValue& value);
    std::vector<std::unique_ptr<VsProperty>>& Properties() { return m_properties; }
    // Takes the object out of the heap that lists it.
    void Unlist();

private:
    friend class VsHeap;

    std::vector<std::unique_ptr<VsProperty>> m_properties;
    // The heap that lists the object (one reference to it), and its neighbours in the list.
    VsHeap* m_listedIn = nullptr;
    VsObject* m_listedBefore = nullptr;
    VsObject* m_listedAfter = nullptr;
};

// An object that may have an owner, which it tells of every write (the program marks the
// property that holds it as assigned). The owner link is borrowed and cleared when the owner goes.
class VsPlainObject : public VsObject {
public:
    int32_t GetClassId() const override { return kVsClassPlainObject; }
    bool IsA(int32_t id) const override { return id <= kVsClassPlainObject; }
    VsObject* NewInstance() const override;
    void SetElement(int32_t index, const VsValue& value) override;
    void SetProperty(std::string_view name, const VsValue& value) override;
    void ChildChanged(VsObject* child) override;

    VsObject* GetOwner() const { return m_owner; }
    void SetOwner(VsObject* owner) { m_owner = owner; }

private:
    VsObject* m_owner = nullptr;
};

// The base of the library's value classes.
class VsBuiltinObject : public VsPlainObject {
public:
    int32_t GetClassId() const override { return kVsClassBuiltin; }
    bool IsA(int32_t id) const override
    {
        return id <= kVsClassPlainObject || id == kVsClassBuiltin;
    }
    VsObject* NewInstance() const override;
};

// The object a `new` expression makes before it calls the constructor; a library constructor
// replaces it with the object of its type.
class VsNewObject : public VsObject {
public:
    VsObject* NewInstance() const override;
};

// The arguments of a call: a base object whose "length" is its property count.
class VsArguments : public VsObject {
public:
    // Arguments objects a call may use again once it is the only holder, up to this count.
    static constexpr int32_t kMaxReused = 8;

    VsValue GetProperty(std::string_view name) override;

    // Lets go of the values so that the object can be filled again; false when the script gave
    // it properties other than its elements, or too many of them.
    bool Empty();
    // Makes the elements the count values (after Empty).
    void Refill(const VsValue* values, int32_t count);
};

} // namespace orbisk
