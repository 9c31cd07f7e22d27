#pragma once

namespace orbisk {

// The engine's own run-time type identity: one constant identity per class, chained to the
// identity of its base. Messages, nodes, field values and render objects use it in place of the
// language's type information.
class TypeIdentity {
public:
    constexpr TypeIdentity(const char* name, const TypeIdentity* base = nullptr)
        : m_name(name)
        , m_base(base)
    {
    }
    TypeIdentity(const TypeIdentity&) = delete;
    TypeIdentity& operator=(const TypeIdentity&) = delete;

    const char* Name() const { return m_name; }
    const TypeIdentity* Base() const { return m_base; }

    constexpr bool IsKindOf(const TypeIdentity& other) const
    {
        for (const TypeIdentity* type = this; type; type = type->m_base) {
            if (type == &other)
                return true;
        }
        return false;
    }

private:
    const char* m_name;
    const TypeIdentity* m_base;
};

// For any object with GetTypeId(): is it a Target or derived from one?
template <typename Target, typename Object> bool IsA(const Object* object)
{
    return object && object->GetTypeId().IsKindOf(Target::kTypeId);
}

// A checked downcast through the type identity; null when the object is not a Target.
template <typename Target, typename Object> Target* As(Object* object)
{
    return IsA<Target>(object) ? static_cast<Target*>(object) : nullptr;
}

} // namespace orbisk

// Gives a root class its identity and the virtual query. Leaves the class body public.
#define ORBISK_ROOT_TYPE(Class)                                                                    \
public:                                                                                            \
    static constexpr ::orbisk::TypeIdentity kTypeId { #Class };                                    \
    virtual const ::orbisk::TypeIdentity& GetTypeId() const                                        \
    {                                                                                              \
        return kTypeId;                                                                            \
    }                                                                                              \
    bool IsKindOf(const ::orbisk::TypeIdentity& type) const                                        \
    {                                                                                              \
        return GetTypeId().IsKindOf(type);                                                         \
    }

// Gives a derived class its identity, chained to its base's. Leaves the class body public.
#define ORBISK_TYPE(Class, BaseClass)                                                              \
public:                                                                                            \
    static constexpr ::orbisk::TypeIdentity kTypeId { #Class, &BaseClass::kTypeId };               \
    const ::orbisk::TypeIdentity& GetTypeId() const override                                       \
    {                                                                                              \
        return kTypeId;                                                                            \
    }
