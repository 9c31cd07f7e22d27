/*
 * Declares the COM interfaces for fields, nodes, the browser and its helpers, with the library's
 * identity and the field type codes. A list gives each interface its name, base, IID and kind, and
 * a methods macro per interface gives its members; the declaring macros here and the table macros
 * in the .cpp expand both. Method order fixes the vtable and dispatch ids fix late binding, so
 * moving or renumbering an entry breaks clients built against it. A new interface needs a list
 * entry and a methods macro, even an empty one.
 */
#pragma once

#include "platform/com/DispatchTable.h"
#include "platform/sys/Api.h"

#include <cstdint>
#include <span>

namespace orbisk {

// The authoring interface's type library as one table: each interface with its IID and base,
// each method with its dispatch id and parameters. The C++ interfaces below, their late-binding
// thunks (VrmlTypeLibrary.cpp) and the name lookup all come from these lists, so a method is
// declared once.
//
// Parameter forms: scalars in (int32_t, float, double, VARIANT_BOOL, BSTR), a scalar pointer out
// (the return value when it is the last parameter and the only one written), interface pointers
// in and out, VARIANT* in, and arrays as spans that carry their own length: an array the method
// fills is never written past the caller's count.

inline constexpr GUID kVrmlLibraryId = MakeGuid("4DF72B73-B47B-11D1-A636-00609753E802");
// RegisterTypeLibrary stores this string and the next as the library key's Name and Help values.
// The key itself is found by kVrmlLibraryId, so neither string takes part in finding the library.
inline constexpr const char* kVrmlLibraryName = "ORBISKLib";
inline constexpr const char* kVrmlLibraryHelp = "Orbisk for Developers";

// enumFieldType: the field type code of every field object and definition.
enum VrmlFieldType : int32_t {
    // Zero stays apart from the real types, which run from 1 to kLastVrmlFieldType without a gap.
    UNKNOWNFIELDTYPE = 0,
    // SFBOOL and SFIMAGE have no multiple-value counterpart, so the codes do not alternate evenly
    // between single and multiple. A test for odd or even gives wrong answers: SFBOOL is 1,
    // MFCOLOR 5, MFTIME 20.
    SFBOOL = 1,
    SFIMAGE = 2,
    SFTIME = 3,
    SFCOLOR = 4,
    MFCOLOR = 5,
    SFFLOAT = 6,
    MFFLOAT = 7,
    SFINT32 = 8,
    MFINT32 = 9,
    SFNODE = 10,
    MFNODE = 11,
    SFROTATION = 12,
    MFROTATION = 13,
    SFSTRING = 14,
    MFSTRING = 15,
    SFVEC2F = 16,
    MFVEC2F = 17,
    SFVEC3F = 18,
    MFVEC3F = 19,
    // Stands apart from SFTIME, which is 3, so adding 1 to a single type's code does not always
    // give its multiple form: SFTIME + 1 is SFCOLOR.
    MFTIME = 20,
    // The upper bound of the codes, 20 here. A type added after MFTIME has to move it. Codes in
    // use keep their numbers, because clients receive them as plain int32_t values from GetType.
    kLastVrmlFieldType = MFTIME,
};

// An incomplete type is enough here, since IVrmlProxy passes the object only by pointer.
class BridgeObject;
using VrmlBoundObject = BridgeObject;

// name, base, IID, Dual (late-bound through the table) or Custom. Bases come before the
// interfaces derived from them.
#define ORBISK_VRML_INTERFACES(X)                                                                  \
    X(IVrmlProxy, IUnknown, "0F45E2D0-9CD5-11D0-BB12-00A024D88C73", Custom)                        \
    X(IVrmlField, IDispatch, "C791F840-AA2E-11D0-8909-00609729672C", Dual)                         \
    X(IVrmlEventOutObserver, IDispatch, "C7596E50-AA2E-11D0-8909-00609729672C", Dual)              \
    X(IVrmlConstField, IVrmlField, "C063B1B0-AA2E-11D0-8909-00609729672C", Dual)                   \
    X(IVrmlMField, IVrmlField, "CA9BC2B0-AA2E-11D0-8909-00609729672C", Dual)                       \
    X(IVrmlConstMField, IVrmlConstField, "C3645100-AA2E-11D0-8909-00609729672C", Dual)             \
    X(IVrmlBaseNode, IDispatch, "BFB57E50-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlNode, IVrmlBaseNode, "CAEE46D0-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlScriptNode, IVrmlBaseNode, "CEDD4760-AA2E-11D0-8909-00609729672C", Dual)                \
    X(IVrmlBrowser, IDispatch, "C0036CE0-AA2E-11D0-8909-00609729672C", Dual)                       \
    X(IVrmlSFBool, IVrmlField, "CB392700-AA2E-11D0-8909-00609729672C", Dual)                       \
    X(IVrmlSFColor, IVrmlField, "CB871590-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlSFFloat, IVrmlField, "CBD37CF0-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlSFImage, IVrmlField, "CC216B80-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlSFInt32, IVrmlField, "CC6DD2E0-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlSFNode, IVrmlField, "CCBECFD0-AA2E-11D0-8909-00609729672C", Dual)                       \
    X(IVrmlSFRotation, IVrmlField, "CD09B000-AA2E-11D0-8909-00609729672C", Dual)                   \
    X(IVrmlSFString, IVrmlField, "CD579E90-AA2E-11D0-8909-00609729672C", Dual)                     \
    X(IVrmlSFTime, IVrmlField, "CDA405F0-AA2E-11D0-8909-00609729672C", Dual)                       \
    X(IVrmlSFVec2f, IVrmlField, "CDF1F480-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlSFVec3f, IVrmlField, "CE3CD4B0-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlConstSFBool, IVrmlConstField, "C3B23F90-AA2E-11D0-8909-00609729672C", Dual)             \
    X(IVrmlConstSFColor, IVrmlConstField, "C3FEA6F0-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstSFFloat, IVrmlConstField, "C44C9580-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstSFImage, IVrmlConstField, "C49D9270-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstSFInt32, IVrmlConstField, "C4EB8100-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstSFNode, IVrmlConstField, "C537E860-AA2E-11D0-8909-00609729672C", Dual)             \
    X(IVrmlConstSFRotation, IVrmlConstField, "C585D6F0-AA2E-11D0-8909-00609729672C", Dual)         \
    X(IVrmlConstSFString, IVrmlConstField, "C5D0B720-AA2E-11D0-8909-00609729672C", Dual)           \
    X(IVrmlConstSFTime, IVrmlConstField, "C61EA5B0-AA2E-11D0-8909-00609729672C", Dual)             \
    X(IVrmlConstSFVec2f, IVrmlConstField, "C66B0D10-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstSFVec3f, IVrmlConstField, "C6B8FBA0-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlMFColor, IVrmlMField, "C7DFE6D0-AA2E-11D0-8909-00609729672C", Dual)                     \
    X(IVrmlMFFloat, IVrmlMField, "C82C4E30-AA2E-11D0-8909-00609729672C", Dual)                     \
    X(IVrmlMFInt32, IVrmlMField, "C87A3CC0-AA2E-11D0-8909-00609729672C", Dual)                     \
    X(IVrmlMFNode, IVrmlMField, "C8C6A420-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlMFRotation, IVrmlMField, "C91C36A0-AA2E-11D0-8909-00609729672C", Dual)                  \
    X(IVrmlMFString, IVrmlMField, "C9689E00-AA2E-11D0-8909-00609729672C", Dual)                    \
    X(IVrmlMFTime, IVrmlMField, "C9B68C90-AA2E-11D0-8909-00609729672C", Dual)                      \
    X(IVrmlMFVec2f, IVrmlMField, "CA016CC0-AA2E-11D0-8909-00609729672C", Dual)                     \
    X(IVrmlMFVec3f, IVrmlMField, "CA50E280-AA2E-11D0-8909-00609729672C", Dual)                     \
    X(IVrmlConstMFColor, IVrmlConstMField, "C0B1A040-AA2E-11D0-8909-00609729672C", Dual)           \
    X(IVrmlConstMFFloat, IVrmlConstMField, "C0FE07A0-AA2E-11D0-8909-00609729672C", Dual)           \
    X(IVrmlConstMFInt32, IVrmlConstMField, "C14BF630-AA2E-11D0-8909-00609729672C", Dual)           \
    X(IVrmlConstMFNode, IVrmlConstMField, "C196D660-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstMFRotation, IVrmlConstMField, "C1E4C4F0-AA2E-11D0-8909-00609729672C", Dual)        \
    X(IVrmlConstMFString, IVrmlConstMField, "C22FA520-AA2E-11D0-8909-00609729672C", Dual)          \
    X(IVrmlConstMFTime, IVrmlConstMField, "C27D93B0-AA2E-11D0-8909-00609729672C", Dual)            \
    X(IVrmlConstMFVec2f, IVrmlConstMField, "C2C873E0-AA2E-11D0-8909-00609729672C", Dual)           \
    X(IVrmlConstMFVec3f, IVrmlConstMField, "C3166270-AA2E-11D0-8909-00609729672C", Dual)

// Methods of each interface in vtable order: name, dispatch id, parameters.
// The binding interface passes a typed, kind-checked bridge object, never an address as a number.
#define ORBISK_VRML_METHODS_IVrmlProxy(M)                                                          \
    M(Set, 0x60010000, (VrmlBoundObject * object))                                                 \
    M(Get, 0x60010001, (VrmlBoundObject * *object))
// Root of both the writable and the read-only field interfaces, so these five methods come before
// theirs in the vtable, and neither these names nor these ids can be used again further down.
// Unadvise takes the observer without the userData given to Advise, so userData cannot pick out
// one of several registrations. Clone gives back the root interface; a caller that wants the value
// queries the clone for the typed one.
#define ORBISK_VRML_METHODS_IVrmlField(M)                                                          \
    M(GetType, 0xC3, (int32_t * type))                                                             \
    M(Advise, 0xC4, (IVrmlEventOutObserver * eventOutObserver, VARIANT * userData))                \
    M(Unadvise, 0x1CE, (IVrmlEventOutObserver * eventOutObserver))                                 \
    M(Clone, 0xC5, (IVrmlField * *field))                                                          \
    M(ToString, 0x1CF, (BSTR * s))
// Implemented by the host and called when an observed value changes. The value arrives as the
// general read-only interface, so the observer reads its type code with GetType and queries for
// the matching typed interface, such as IVrmlConstSFFloat. Under COM's rules for in parameters, an
// observer that keeps the value beyond the call takes its own reference.
#define ORBISK_VRML_METHODS_IVrmlEventOutObserver(M)                                               \
    M(Callback, 0x13D, (IVrmlConstField * value, double timeStamp, VARIANT* userData))
// Adds no methods: it offers what IVrmlField offers under an IID of its own, and the typed
// read-only interfaces derive from it. The empty macro still has to exist, because
// ORBISK_VRML_DECLARE_INTERFACE and the table macro paste its name. In the table the method span
// is empty, and GetType and the rest are found through the base.
#define ORBISK_VRML_METHODS_IVrmlConstField(M)
// The operations that need no element type, shared by the writable multiple-value interfaces.
// Derived lists have to keep clear of 0xD2 to 0xD4: IVrmlMFFloat uses 0xCD to 0xD0 and goes on at
// 0xDC.
#define ORBISK_VRML_METHODS_IVrmlMField(M)                                                         \
    M(GetSize, 0xD4, (int32_t * size))                                                             \
    M(Clear, 0xD2, ())                                                                             \
    M(Delete, 0xD3, (int32_t index))
// Derives from IVrmlConstField and not from IVrmlMField, so GetSize is declared a second time with
// its own id: 0x87 here, 0xD4 on the writable side. Clear and Delete have no counterpart, which
// keeps this branch read-only.
#define ORBISK_VRML_METHODS_IVrmlConstMField(M) M(GetSize, 0x87, (int32_t * size))
// GetType gives a string here, unlike IVrmlField::GetType with its int32_t code; the two stand in
// separate chains, so the shared name passes MembersAreDistinct. IVrmlNode and IVrmlScriptNode
// both start with these three methods. COM's rules make the returned strings the caller's to free
// and the browser reference the caller's to release.
#define ORBISK_VRML_METHODS_IVrmlBaseNode(M)                                                       \
    M(GetType, 0x67, (BSTR * nodeType))                                                            \
    M(GetBrowser, 0x6E, (IVrmlBrowser * *browser))                                                 \
    M(ToString, 0x6F, (BSTR * string))
// Looks fields up by name. GetEventOut gives the read-only IVrmlConstField, the other two
// IVrmlField. Neither has a SetValue of its own, so to write, a caller queries the result for the
// typed interface, for example IVrmlSFBool.
#define ORBISK_VRML_METHODS_IVrmlNode(M)                                                           \
    M(GetEventIn, 0xC8, (BSTR fieldName, IVrmlField * *field))                                     \
    M(GetEventOut, 0xC9, (BSTR fieldName, IVrmlConstField * *field))                               \
    M(GetExposedField, 0xCA, (BSTR fieldName, IVrmlField * *field))
// A sibling of IVrmlNode, not derived from it, so GetEventOut and GetEventIn can return here with
// other ids and in the other order; a pointer to one interface cannot stand in for the other.
// GetEventOut gives IVrmlField in place of IVrmlConstField, so the result can be of a writable
// kind.
#define ORBISK_VRML_METHODS_IVrmlScriptNode(M)                                                     \
    M(GetField, 0x7D, (BSTR fieldName, IVrmlField * *field))                                       \
    M(GetEventOut, 0x7E, (BSTR fieldName, IVrmlField * *field))                                    \
    M(GetEventIn, 0x7F, (BSTR fieldName, IVrmlField * *field))
// CreateVrmlFromString hands its nodes back directly, while CreateVrmlFromURL has no out
// parameter: its result goes to the named event of baseNode. AddRoute and DeleteRoute take the
// same four arguments, so a route is identified by its two ends and not by a handle. The ids do
// not follow the slots: ReplaceWorld with 0x69 stands before CreateVrmlFromString with 0x68.
#define ORBISK_VRML_METHODS_IVrmlBrowser(M)                                                        \
    M(GetName, 0x65, (BSTR * name))                                                                \
    M(GetVersion, 0x73, (BSTR * version))                                                          \
    M(GetCurrentSpeed, 0x74, (float* speed))                                                       \
    M(GetCurrentFrameRate, 0x75, (float* frameRate))                                               \
    M(GetWorldURL, 0x76, (BSTR * url))                                                             \
    M(ReplaceWorld, 0x69, (IVrmlMFNode * worldMFNode))                                             \
    M(CreateVrmlFromString, 0x68, (BSTR vrml, IVrmlConstMFNode * *nodes))                          \
    M(CreateVrmlFromURL, 0x77, (IVrmlMFString * url, IVrmlBaseNode * baseNode, BSTR event))        \
    M(AddRoute, 0x78,                                                                              \
        (IVrmlBaseNode * fromNode, BSTR fromEventOut, IVrmlBaseNode * toNode, BSTR toEventIn))     \
    M(DeleteRoute, 0x79,                                                                           \
        (IVrmlBaseNode * fromNode, BSTR fromEventOut, IVrmlBaseNode * toNode, BSTR toEventIn))     \
    M(LoadURL, 0x7A, (IVrmlMFString * url, IVrmlMFString * parameter))                             \
    M(SetDescription, 0x7B, (BSTR description))                                                    \
    M(GetNode, 0x7C, (BSTR name, IVrmlNode * *node))

// Single values: the writable interface, then the read-only one with the same getters.
#define ORBISK_VRML_METHODS_IVrmlSFBool(M)                                                         \
    M(GetValue, 0x108, (VARIANT_BOOL * b))                                                         \
    M(SetValue, 0x109, (VARIANT_BOOL b))
// The getter of IVrmlSFBool under another id, 0x9E against 0x108. A late-bound client therefore
// has to look the id up for the interface it holds and cannot carry it over from the writable
// form.
#define ORBISK_VRML_METHODS_IVrmlConstSFBool(M) M(GetValue, 0x9E, (VARIANT_BOOL * b))
// GetValue fills an array with the whole colour, and GetRed, GetGreen and GetBlue read one
// component each. SetValue takes three separate floats, so an array read with GetValue has to be
// taken apart before it is written back. The ids fall from 0x10E to 0x10B over the getters, then
// SetValue has 0x10F: this list's order gives the slots, not the ids.
#define ORBISK_VRML_METHODS_IVrmlSFColor(M)                                                        \
    M(GetValue, 0x10E, (std::span<float> values))                                                  \
    M(GetRed, 0x10D, (float* r))                                                                   \
    M(GetGreen, 0x10C, (float* g))                                                                 \
    M(GetBlue, 0x10B, (float* b))                                                                  \
    M(SetValue, 0x10F, (float r, float g, float b))
// The getters stand in the same order as in IVrmlSFColor, and their ids fall in the same way, from
// 0xA3 for GetValue to 0xA0 for GetBlue. Without SetValue there is no way to write through this
// interface.
#define ORBISK_VRML_METHODS_IVrmlConstSFColor(M)                                                   \
    M(GetValue, 0xA3, (std::span<float> values))                                                   \
    M(GetRed, 0xA2, (float* r))                                                                    \
    M(GetGreen, 0xA1, (float* g))                                                                  \
    M(GetBlue, 0xA0, (float* b))
// f is the last parameter and the only one written, so a late-bound GetValue returns it as the
// result of the call. The value is single precision; IVrmlSFTime is the single-value interface
// that carries a double.
#define ORBISK_VRML_METHODS_IVrmlSFFloat(M)                                                        \
    M(GetValue, 0x111, (float* f))                                                                 \
    M(SetValue, 0x112, (float f))
// The nearest common base with IVrmlSFFloat is IVrmlField. A pointer to one therefore does not
// convert to the other, although both have a GetValue of the same form; a client has to query.
#define ORBISK_VRML_METHODS_IVrmlConstSFFloat(M) M(GetValue, 0xA5, (float* f))
// Has no GetValue: the dimensions and the pixels are read apart. A caller asks for width, height
// and components first, because the buffer for GetPixels has to hold width * height * components
// bytes; 4 by 2 with 3 components makes 24. SetValue takes all four together, so no call here
// gives a new size without pixels to go with it.
#define ORBISK_VRML_METHODS_IVrmlSFImage(M)                                                        \
    M(GetWidth, 0x117, (int32_t * width))                                                          \
    M(GetHeight, 0x115, (int32_t * height))                                                        \
    M(GetComponents, 0x114, (int32_t * components))                                                \
    M(GetPixels, 0x116, (std::span<uint8_t> pixels))                                               \
    M(SetValue, 0x118,                                                                             \
        (int32_t width, int32_t height, int32_t components, std::span<const uint8_t> pixels))
// Reading takes the same steps as with IVrmlSFImage: dimensions first, then a buffer of that size.
// GetPixels stands fourth although its id 0xA9 is the second highest, so a slot cannot be worked
// out from an id.
#define ORBISK_VRML_METHODS_IVrmlConstSFImage(M)                                                   \
    M(GetWidth, 0xAA, (int32_t * width))                                                           \
    M(GetHeight, 0xA8, (int32_t * height))                                                         \
    M(GetComponents, 0xA7, (int32_t * components))                                                 \
    M(GetPixels, 0xA9, (std::span<uint8_t> pixels))
// The inherited GetType also writes an int32_t, but that one is the type code. Both calls take the
// same pointer type, so the compiler does not notice when one is used in place of the other.
#define ORBISK_VRML_METHODS_IVrmlSFInt32(M)                                                        \
    M(GetValue, 0x11A, (int32_t * i))                                                              \
    M(SetValue, 0x11B, (int32_t i))
// The interface bars writing through this pointer. That alone is no promise that two calls of
// GetValue give the same number.
#define ORBISK_VRML_METHODS_IVrmlConstSFInt32(M) M(GetValue, 0xAC, (int32_t * i))
// The node comes back as IVrmlBaseNode, the part that IVrmlNode and IVrmlScriptNode share, so a
// caller queries for one of those to reach events and fields. Under COM's rules the reference from
// GetValue is the caller's to release, and the one passed to SetValue remains the caller's own.
#define ORBISK_VRML_METHODS_IVrmlSFNode(M)                                                         \
    M(GetValue, 0x11D, (IVrmlBaseNode * *node))                                                    \
    M(SetValue, 0x11E, (IVrmlBaseNode * node))
// Read-only covers the choice of node, not the node: GetValue hands out the same IVrmlBaseNode
// type as IVrmlSFNode does, and from there a client can query for IVrmlNode and reach its fields.
#define ORBISK_VRML_METHODS_IVrmlConstSFNode(M) M(GetValue, 0xAE, (IVrmlBaseNode * *node))
// Four floats, an axis and an angle, which VRML gives in radians, so a full array for GetValue has
// four entries and not three. GetAngle stands fifth in the vtable yet has the lowest id, 0x120,
// one below GetValue.
#define ORBISK_VRML_METHODS_IVrmlSFRotation(M)                                                     \
    M(GetValue, 0x121, (std::span<float> values))                                                  \
    M(GetX, 0x122, (float* x))                                                                     \
    M(GetY, 0x123, (float* y))                                                                     \
    M(GetZ, 0x124, (float* z))                                                                     \
    M(GetAngle, 0x120, (float* angle))                                                             \
    M(SetValue, 0x125, (float x, float y, float z, float angle))
// Keeps the getter order of IVrmlSFRotation and its id pattern, each id lower by 0x70: GetAngle is
// 0xB0 against 0x120, GetZ 0xB4 against 0x124.
#define ORBISK_VRML_METHODS_IVrmlConstSFRotation(M)                                                \
    M(GetValue, 0xB1, (std::span<float> values))                                                   \
    M(GetX, 0xB2, (float* x))                                                                      \
    M(GetY, 0xB3, (float* y))                                                                      \
    M(GetZ, 0xB4, (float* z))                                                                      \
    M(GetAngle, 0xB0, (float* angle))
// Strings follow COM's ownership rules: the BSTR from GetValue is the caller's to free with
// SysFreeString, and the one given to SetValue remains the caller's. The inherited ToString also
// gives a BSTR but is a method of its own, with id 0x1CF.
#define ORBISK_VRML_METHODS_IVrmlSFString(M)                                                       \
    M(GetValue, 0x127, (BSTR * s))                                                                 \
    M(SetValue, 0x128, (BSTR s))
// The string handed out has to be freed here too. A BSTR has no reference count, so each
// successful call leaves the caller one more string to free.
#define ORBISK_VRML_METHODS_IVrmlConstSFString(M) M(GetValue, 0xB6, (BSTR * s))
// VRML times are seconds in double precision. At the 1.7 billion seconds of a present-day time a
// float could only step by 128, so passing the value through a float loses the time of an event.
#define ORBISK_VRML_METHODS_IVrmlSFTime(M)                                                         \
    M(GetValue, 0x12A, (double* time))                                                             \
    M(SetValue, 0x12B, (double time))
// Has the same type as the timeStamp of IVrmlEventOutObserver::Callback, so the two can be
// compared without conversion.
#define ORBISK_VRML_METHODS_IVrmlConstSFTime(M) M(GetValue, 0xB8, (double* time))
// A full array for GetValue has two entries; GetX and GetY read them one at a time. Here the ids
// do run in slot order, 0x12D to 0x130, but IVrmlSFColor shows that this cannot be relied on.
#define ORBISK_VRML_METHODS_IVrmlSFVec2f(M)                                                        \
    M(GetValue, 0x12D, (std::span<float> values))                                                  \
    M(GetX, 0x12E, (float* x))                                                                     \
    M(GetY, 0x12F, (float* y))                                                                     \
    M(SetValue, 0x130, (float x, float y))
// GetX and GetY end in a single out scalar, so a late-bound client receives each as a return
// value. GetValue ends in a span and does not have that form.
#define ORBISK_VRML_METHODS_IVrmlConstSFVec2f(M)                                                   \
    M(GetValue, 0xBA, (std::span<float> values))                                                   \
    M(GetX, 0xBB, (float* x))                                                                      \
    M(GetY, 0xBC, (float* y))
// The shape of IVrmlSFVec2f with z added, but not derived from it. GetZ comes before SetValue, so
// the two vtables part after GetY and one pointer cannot stand in for the other.
#define ORBISK_VRML_METHODS_IVrmlSFVec3f(M)                                                        \
    M(GetValue, 0x132, (std::span<float> values))                                                  \
    M(GetX, 0x133, (float* x))                                                                     \
    M(GetY, 0x134, (float* y))                                                                     \
    M(GetZ, 0x135, (float* z))                                                                     \
    M(SetValue, 0x136, (float x, float y, float z))
// The ids end at 0xC1, just below IVrmlField's first, 0xC3, in the same chain. An added method
// could take 0xC2 but would then run into inherited ids, which MembersAreDistinct rejects.
#define ORBISK_VRML_METHODS_IVrmlConstSFVec3f(M)                                                   \
    M(GetValue, 0xBE, (std::span<float> values))                                                   \
    M(GetX, 0xBF, (float* x))                                                                      \
    M(GetY, 0xC0, (float* y))                                                                      \
    M(GetZ, 0xC1, (float* z))

// Multiple values: SetValue's size counts scalars of the array, not elements.
#define ORBISK_VRML_METHODS_IVrmlMFColor(M)                                                        \
    M(GetValue, 0xC8, (std::span<float> values))                                                   \
    M(SetValue, 0xCB, (int32_t size, std::span<const float> values))                               \
    M(Get1Value, 0xC7, (int32_t index, float* r, float* g, float* b))                              \
    M(Set1Value, 0xCA, (int32_t index, float r, float g, float b))                                 \
    M(AddValue, 0xC6, (float r, float g, float b))                                                 \
    M(InsertValue, 0xC9, (int32_t index, float r, float g, float b))
// Get1Value writes three floats, so a late-bound client gets no return value from it and has to
// pass an out argument for each component. The size comes from the inherited GetSize.
#define ORBISK_VRML_METHODS_IVrmlConstMFColor(M)                                                   \
    M(GetValue, 0x83, (std::span<float> values))                                                   \
    M(Get1Value, 0x82, (int32_t index, float* r, float* g, float* b))
// One scalar makes one element, so the size given to SetValue is also the number of elements: five
// floats, size 5. Get1Value has a single out parameter at the end, which makes f its return value,
// unlike the three-part Get1Value of IVrmlMFColor.
#define ORBISK_VRML_METHODS_IVrmlMFFloat(M)                                                        \
    M(GetValue, 0xDC, (std::span<float> values))                                                   \
    M(SetValue, 0xDD, (int32_t size, std::span<const float> values))                               \
    M(Get1Value, 0xCE, (int32_t index, float* f))                                                  \
    M(Set1Value, 0xD0, (int32_t index, float f))                                                   \
    M(AddValue, 0xCD, (float f))                                                                   \
    M(InsertValue, 0xCF, (int32_t index, float f))
// The ids 0x85 and 0x8B lie on either side of the inherited GetSize with 0x87, so a new id here
// has to be checked against the base as well. The static_assert on the table does that when the
// .cpp is compiled.
#define ORBISK_VRML_METHODS_IVrmlConstMFFloat(M)                                                   \
    M(GetValue, 0x8B, (std::span<float> values))                                                   \
    M(Get1Value, 0x85, (int32_t index, float* f))
// In Set1Value and InsertValue both arguments are plain int32_t values, the index first and then
// the number. Swapped arguments still compile: Set1Value(2, 7) puts 7 at index 2, Set1Value(7, 2)
// puts 2 at index 7.
#define ORBISK_VRML_METHODS_IVrmlMFInt32(M)                                                        \
    M(GetValue, 0xD7, (std::span<int32_t> values))                                                 \
    M(SetValue, 0xDA, (int32_t size, std::span<const int32_t> values))                             \
    M(Get1Value, 0xD6, (int32_t index, int32_t * i))                                               \
    M(Set1Value, 0xD9, (int32_t index, int32_t i))                                                 \
    M(AddValue, 0xD5, (int32_t i))                                                                 \
    M(InsertValue, 0xD8, (int32_t index, int32_t i))
// What is left of IVrmlMFInt32 without its writers. SetValue, Set1Value, AddValue and InsertValue
// have no counterpart here, and the base lacks Clear and Delete, so neither the values nor the
// length can be set.
#define ORBISK_VRML_METHODS_IVrmlConstMFInt32(M)                                                   \
    M(GetValue, 0x89, (std::span<int32_t> values))                                                 \
    M(Get1Value, 0x88, (int32_t index, int32_t * i))
// Three setters have three names, because a name may stand only once in a chain and the table
// takes the address of each method by its name. SetValueFromConstMFNode accepts what
// IVrmlBrowser::CreateVrmlFromString returns; that is how new nodes get into a writable field,
// which ReplaceWorld demands. Pointers stored by GetValue are the caller's to release one by one
// under COM's rules, and those passed in remain the caller's.
#define ORBISK_VRML_METHODS_IVrmlMFNode(M)                                                         \
    M(GetValue, 0xE0, (std::span<IVrmlBaseNode*> values))                                          \
    M(SetValue, 0xE3, (int32_t size, std::span<IVrmlBaseNode* const> values))                      \
    M(SetValueFromMFNode, 0x20B, (IVrmlMFNode * values))                                           \
    M(SetValueFromConstMFNode, 0x20C, (IVrmlConstMFNode * values))                                 \
    M(Get1Value, 0xDF, (int32_t index, IVrmlBaseNode * *node))                                     \
    M(Set1Value, 0xE2, (int32_t index, IVrmlBaseNode * node))                                      \
    M(AddValue, 0xDE, (IVrmlBaseNode * node))                                                      \
    M(InsertValue, 0xE1, (int32_t index, IVrmlBaseNode * node))
// Elements come out as IVrmlBaseNode pointers, each with a reference for the caller under COM's
// rules. An array filled by GetValue therefore needs one Release per filled entry, not one for the
// whole array.
#define ORBISK_VRML_METHODS_IVrmlConstMFNode(M)                                                    \
    M(GetValue, 0x8D, (std::span<IVrmlBaseNode*> values))                                          \
    M(Get1Value, 0x8C, (int32_t index, IVrmlBaseNode * *node))
// Four scalars make one element: two rotations are passed to SetValue with size 8. The index of
// the one-element methods stands for a whole rotation, as their four separate values show, so the
// second rotation has index 1 and not 4.
#define ORBISK_VRML_METHODS_IVrmlMFRotation(M)                                                     \
    M(GetValue, 0xE7, (std::span<float> values))                                                   \
    M(SetValue, 0xEA, (int32_t size, std::span<const float> values))                               \
    M(Get1Value, 0xE6, (int32_t index, float* x, float* y, float* z, float* angle))                \
    M(Set1Value, 0xE9, (int32_t index, float x, float y, float z, float angle))                    \
    M(AddValue, 0xE5, (float x, float y, float z, float angle))                                    \
    M(InsertValue, 0xE8, (int32_t index, float x, float y, float z, float angle))
// In an array from GetValue the rotation with index 2 starts at entry 8, 2 * 4. Get1Value with
// index 2 reaches the same rotation without that arithmetic.
#define ORBISK_VRML_METHODS_IVrmlConstMFRotation(M)                                                \
    M(GetValue, 0x90, (std::span<float> values))                                                   \
    M(Get1Value, 0x8F, (int32_t index, float* x, float* y, float* z, float* angle))
// One string is one element, so size is the number of strings. Strings stored by GetValue and
// Get1Value are the caller's to free, and strings passed in remain the caller's. The const in
// std::span<const BSTR> covers the pointers in the array, not the characters they point to.
#define ORBISK_VRML_METHODS_IVrmlMFString(M)                                                       \
    M(GetValue, 0xEE, (std::span<BSTR> values))                                                    \
    M(SetValue, 0xF1, (int32_t size, std::span<const BSTR> values))                                \
    M(Get1Value, 0xED, (int32_t index, BSTR * s))                                                  \
    M(Set1Value, 0xF0, (int32_t index, BSTR s))                                                    \
    M(AddValue, 0xEC, (BSTR s))                                                                    \
    M(InsertValue, 0xEF, (int32_t index, BSTR s))
// The span for GetValue is not const because new pointers are stored in it. Under COM's rules for
// out parameters old contents are not freed, so strings still in the array have to be freed before
// the call or they leak.
#define ORBISK_VRML_METHODS_IVrmlConstMFString(M)                                                  \
    M(GetValue, 0x93, (std::span<BSTR> values))                                                    \
    M(Get1Value, 0x92, (int32_t index, BSTR * s))
// size counts doubles, not bytes: three times are passed with size 3, although they take 24 bytes.
// A float array cannot be passed by mistake, since the span's element type differs.
#define ORBISK_VRML_METHODS_IVrmlMFTime(M)                                                         \
    M(GetValue, 0xF5, (std::span<double> values))                                                  \
    M(SetValue, 0xF8, (int32_t size, std::span<const double> values))                              \
    M(Get1Value, 0xF4, (int32_t index, double* time))                                              \
    M(Set1Value, 0xF7, (int32_t index, double time))                                               \
    M(AddValue, 0xF3, (double time))                                                               \
    M(InsertValue, 0xF6, (int32_t index, double time))
// Get1Value has the id just below GetValue's, as in the other read-only lists except
// IVrmlConstMFFloat, where the two are 0x85 and 0x8B. One id must not be worked out from the
// other.
#define ORBISK_VRML_METHODS_IVrmlConstMFTime(M)                                                    \
    M(GetValue, 0x96, (std::span<double> values))                                                  \
    M(Get1Value, 0x95, (int32_t index, double* time))
// Two scalars make one element: three points are passed to SetValue with size 6. A size that is
// not a multiple of 2 does not describe whole points.
#define ORBISK_VRML_METHODS_IVrmlMFVec2f(M)                                                        \
    M(GetValue, 0xFC, (std::span<float> values))                                                   \
    M(SetValue, 0xFF, (int32_t size, std::span<const float> values))                               \
    M(Get1Value, 0xFB, (int32_t index, float* x, float* y))                                        \
    M(Set1Value, 0xFE, (int32_t index, float x, float y))                                          \
    M(AddValue, 0xFA, (float x, float y))                                                          \
    M(InsertValue, 0xFD, (int32_t index, float x, float y))
// The span's length counts floats, so a buffer for ten points has 20 entries. Get1Value writes its
// two floats through separate pointers and needs no array.
#define ORBISK_VRML_METHODS_IVrmlConstMFVec2f(M)                                                   \
    M(GetValue, 0x99, (std::span<float> values))                                                   \
    M(Get1Value, 0x98, (int32_t index, float* x, float* y))
// Three scalars make one element: four points are passed to SetValue with size 12. The ids skip
// 0x106 between SetValue and InsertValue, so they cannot be counted off from the first one.
#define ORBISK_VRML_METHODS_IVrmlMFVec3f(M)                                                        \
    M(GetValue, 0x103, (std::span<float> values))                                                  \
    M(SetValue, 0x105, (int32_t size, std::span<const float> values))                              \
    M(Get1Value, 0x102, (int32_t index, float* x, float* y, float* z))                             \
    M(Set1Value, 0x104, (int32_t index, float x, float y, float z))                                \
    M(AddValue, 0x101, (float x, float y, float z))                                                \
    M(InsertValue, 0x107, (int32_t index, float x, float y, float z))
// The parameter types are those of IVrmlConstMFColor, so the shape of a call does not tell points
// from colours; the IID and the type code do.
#define ORBISK_VRML_METHODS_IVrmlConstMFVec3f(M)                                                   \
    M(GetValue, 0x9C, (std::span<float> values))                                                   \
    M(Get1Value, 0x9B, (int32_t index, float* x, float* y, float* z))

// Names the listed interfaces before the first one is defined, because methods refer to interfaces
// further down: IVrmlField::Advise takes an IVrmlEventOutObserver, and IVrmlBaseNode::GetBrowser
// gives an IVrmlBrowser. For a base class a forward declaration is not enough; there the order of
// the list has to provide the full definition. The browser list uses this macro again, so it is
// undefined only after that.
#define ORBISK_VRML_DECLARE_FORWARD(name, base, iid, kind) struct name;
ORBISK_VRML_INTERFACES(ORBISK_VRML_DECLARE_FORWARD)

#define ORBISK_VRML_DECLARE_METHOD(method, id, params)                                             \
    [[nodiscard]] virtual HRESULT method params = 0;
#define ORBISK_VRML_DECLARE_INTERFACE(name, base, iid, kind)                                       \
    struct ORBISK_API name : base {                                                                \
        using Base = base;                                                                         \
        static constexpr IID kIid = MakeGuid(iid);                                                 \
        /* The late-binding table of a dual interface. */                                          \
        static const DispatchInterface& Table();                                                   \
        ORBISK_VRML_METHODS_##name(ORBISK_VRML_DECLARE_METHOD)                                     \
                                                                                                   \
            protected : ~name()                                                                    \
                        = default;                                                                 \
    };
ORBISK_VRML_INTERFACES(ORBISK_VRML_DECLARE_INTERFACE)

// The table of a dual interface by its IID; null for any other IID.
ORBISK_API const DispatchInterface* FindVrmlInterface(const IID& iid);

// The browser's, the node objects' and the small value objects' interfaces, and the callbacks that
// hosts implement beside the observer. Declared like the field interfaces above.
#define ORBISK_VRML_BROWSER_INTERFACES(X)                                                          \
    X(IVrmlEventSetter, IUnknown, "0F45E2E0-9CD5-11D0-BB12-00A024D88C73", Custom)                  \
    X(IVrmlBrowserInternal, IDispatch, "4D648630-9D06-11D1-8325-00609714F404", Custom)             \
    X(IVrmlCameraInfo, IDispatch, "26E8C571-71AA-11D1-A62B-00609753E802", Dual)                    \
    X(IVrmlPickResult, IDispatch, "B4181430-288D-11D1-AAC4-0060975B8649", Dual)                    \
    X(IVrmlNodeContents, IDispatch, "708D2920-09CD-11D1-B2E4-0060975B8649", Dual)                  \
    X(IVrmlNodeDefinition, IDispatch, "71137020-09CD-11D1-B2E4-0060975B8649", Dual)                \
    X(IVrmlFieldDefinition, IDispatch, "69A4AAC0-09CD-11D1-B2E4-0060975B8649", Dual)               \
    X(IVrmlCursor, IDispatch, "675ABAC0-09CD-11D1-B2E4-0060975B8649", Dual)                        \
    X(IVrmlInput, IDispatch, "6A21CA00-09CD-11D1-B2E4-0060975B8649", Dual)                         \
    X(IVrmlCursorFilter, IDispatch, "67DF7B20-09CD-11D1-B2E4-0060975B8649", Dual)                  \
    X(IVrmlInputFilter, IDispatch, "6AA81100-09CD-11D1-B2E4-0060975B8649", Dual)                   \
    X(IVrmlEvent, IDispatch, "C70B7FC0-AA2E-11D0-8909-00609729672C", Dual)                         \
    X(IVrmlViewport, IDispatch, "19616BF0-9D8B-11D1-8325-00609714F404", Dual)                      \
    X(IVrmlSimulationControl, IDispatch, "0B21E760-9D8B-11D1-8325-00609714F404", Dual)             \
    X(IVrmlCamera, IDispatch, "F5CB0810-9D8A-11D1-8325-00609714F404", Dual)                        \
    X(IVrmlRenderControl, IDispatch, "DCE3E5D0-9D8A-11D1-8325-00609714F404", Dual)                 \
    X(IVrmlUI, IDispatch, "66819122-FD60-11D0-BB33-00A024D88C73", Dual)                            \
    X(IVrmlPicker, IDispatch, "66819120-FD60-11D0-BB33-00A024D88C73", Dual)                        \
    X(IVrmlObjectFactory, IDispatch, "66819121-FD60-11D0-BB33-00A024D88C73", Dual)                 \
    X(IVrmlNodeInfo, IDispatch, "E71957C0-9D99-11D1-8325-00609714F404", Dual)                      \
    X(IVrmlNodeUserData, IDispatch, "C37224D0-9D99-11D1-8325-00609714F404", Dual)                  \
    X(IVrmlNodeTransform, IDispatch, "BB36ED40-9D99-11D1-8325-00609714F404", Dual)

// Being Custom and based on IUnknown, it has no dispatch table, so calls go through the vtable and
// the slot order is what binds its implementers. It is the writing side to IVrmlEvent's getters:
// name, time stamp and value are handed over in three separate calls.
#define ORBISK_VRML_METHODS_IVrmlEventSetter(M)                                                    \
    M(SetName, 0x60010000, (BSTR name))                                                            \
    M(SetTimeStamp, 0x60010001, (double time))                                                     \
    M(SetValue, 0x60010002, (IVrmlConstField * value))
// Not in the type library: the ids only name the methods.
#define ORBISK_VRML_METHODS_IVrmlBrowserInternal(M)                                                \
    M(CreateVrmlFromStringWithBase, 0x60020000,                                                    \
        (BSTR vrml, BSTR baseUrl, IVrmlConstMFNode * *nodes))                                      \
    M(CreateVrmlFromURLWithBase, 0x60020001,                                                       \
        (IVrmlMFString * url, BSTR baseUrl, IVrmlBaseNode * node, BSTR eventIn))                   \
    M(LoadURLWithBase, 0x60020002, (IVrmlMFString * url, BSTR baseUrl, IVrmlMFString * parameter)) \
    M(RegisterCallingThread, 0x60020003, ())                                                       \
    M(UnregisterCallingThread, 0x60020004, ())                                                     \
    M(WaitUntilReady, 0x60020005, ())
// The buffers differ in length: in VRML a position, a direction and an up vector take three floats
// each, an orientation four, axis and angle. There are getters only, so the camera cannot be moved
// through this object.
#define ORBISK_VRML_METHODS_IVrmlCameraInfo(M)                                                     \
    M(GetPosition, 0x65, (std::span<float> position))                                              \
    M(GetOrientation, 0x66, (std::span<float> orientation))                                        \
    M(GetDirection, 0x67, (std::span<float> direction))                                            \
    M(GetUp, 0x68, (std::span<float> up))                                                          \
    M(GetHorizontalFieldOfView, 0x69, (float* fieldOfView))                                        \
    M(GetVerticalFieldOfView, 0x6A, (float* fieldOfView))
// The node comes as IVrmlNode and not as IVrmlBaseNode, so its events and fields can be reached
// without another query. The arrays are filled by separate calls with buffers of their own: three
// floats for the point and for the normal, two for VRML texture coordinates.
#define ORBISK_VRML_METHODS_IVrmlPickResult(M)                                                     \
    M(GetNode, 0x1D2, (IVrmlNode * *node))                                                         \
    M(GetWorldCoordinates, 0x1D3, (std::span<float> point))                                        \
    M(GetNormal, 0x1D4, (std::span<float> normal))                                                 \
    M(GetTextureCoordinates, 0x1D5, (std::span<float> texCoord))
// Fields are reached by position, with GetCount for the range; GetName and GetField called with
// the same index speak of the same field. GetField gives the read-only interface, although
// IVrmlObjectFactory::CreateVrmlNodeContents takes IVrmlField pointers.
#define ORBISK_VRML_METHODS_IVrmlNodeContents(M)                                                   \
    M(GetCount, 0x158, (int32_t * count))                                                          \
    M(GetName, 0x15A, (int32_t index, BSTR * name))                                                \
    M(GetField, 0x15C, (int32_t index, IVrmlConstField * *field))
// Describes fields without their values, where IVrmlNodeContents gives the values. A caller reads
// GetCount, asks for one definition per index and, under COM's rules, releases each of them.
#define ORBISK_VRML_METHODS_IVrmlNodeDefinition(M)                                                 \
    M(GetCount, 0x15E, (int32_t * count))                                                          \
    M(GetFieldDefinition, 0x160, (int32_t index, IVrmlFieldDefinition * *definition))
// GetType writes a VrmlFieldType code, as IVrmlField::GetType does. The access code is a different
// numbering in the same int32_t, so the compiler does not catch a mix-up of the two.
#define ORBISK_VRML_METHODS_IVrmlFieldDefinition(M)                                                \
    M(GetAccess, 0x162, (int32_t * access))                                                        \
    M(GetType, 0x164, (int32_t * type))                                                            \
    M(GetName, 0x166, (BSTR * name))
// GetData and SetData have the same parameter type, but the first writes the VARIANT and the
// second reads it. By COM's usual practice the caller initialises it before GetData and clears it
// with VariantClear afterwards.
#define ORBISK_VRML_METHODS_IVrmlCursor(M)                                                         \
    M(GetFlags, 0x170, (int32_t * flags))                                                          \
    M(SetFlags, 0x171, (int32_t flags))                                                            \
    M(GetData, 0x172, (VARIANT * data))                                                            \
    M(SetData, 0x173, (VARIANT * data))
// Each getter is followed by its setter, with the even id for reading and the next odd one for
// writing: 0x16C and 0x16D for x. The object is what IVrmlInputFilter::Notify receives, so a
// filter has setters for the code, flags and position as well as getters.
#define ORBISK_VRML_METHODS_IVrmlInput(M)                                                          \
    M(GetCode, 0x168, (int32_t * code))                                                            \
    M(SetCode, 0x169, (int32_t code))                                                              \
    M(GetFlags, 0x16A, (int32_t * flags))                                                          \
    M(SetFlags, 0x16B, (int32_t flags))                                                            \
    M(GetX, 0x16C, (int32_t * x))                                                                  \
    M(SetX, 0x16D, (int32_t x))                                                                    \
    M(GetY, 0x16E, (int32_t * y))                                                                  \
    M(SetY, 0x16F, (int32_t y))
// A callback of the host, registered with IVrmlUI::RegisterCursorFilter. preventDefaultAction is
// the last parameter and the only scalar written, so a late-bound handler gives it as its return
// value. It is an int32_t and not a VARIANT_BOOL, which is two bytes wide.
#define ORBISK_VRML_METHODS_IVrmlCursorFilter(M)                                                   \
    M(Notify, 0x14E, (IVrmlCursor * cursor, int32_t * preventDefaultAction))
// Shares the method name with IVrmlCursorFilter but has its own id, 0x14D against 0x14E. The two
// methods also differ in their first argument, so a handler for both has to go by the id and not
// by the name.
#define ORBISK_VRML_METHODS_IVrmlInputFilter(M)                                                    \
    M(Notify, 0x14D, (IVrmlInput * input, int32_t * preventDefaultAction))
// Getters only; the value comes as the general read-only field, which a caller queries for the
// typed interface. The value and the result of Clone both come with a reference that COM's rules
// leave to the caller to release.
#define ORBISK_VRML_METHODS_IVrmlEvent(M)                                                          \
    M(GetName, 0x138, (BSTR * name))                                                               \
    M(GetTimeStamp, 0x139, (double* timeStamp))                                                    \
    M(GetValue, 0x13A, (IVrmlConstField * *value))                                                 \
    M(Clone, 0x13B, (IVrmlEvent * *event))                                                         \
    M(ToString, 0x13C, (BSTR * s))
// A world point is three floats, a viewport point four.
#define ORBISK_VRML_METHODS_IVrmlViewport(M)                                                       \
    M(WorldToViewport, 0x14F, (std::span<const float> world, std::span<float> viewport))           \
    M(ViewportToWorld, 0x150, (std::span<const float> viewport, std::span<float> world))
// Sync has no parameters, so the HRESULT is all that a caller learns from it.
#define ORBISK_VRML_METHODS_IVrmlSimulationControl(M) M(Sync, 0x153, ())
// Works in two steps: this call hands out an IVrmlCameraInfo object, and the numbers are then read
// from that object, which the caller releases under COM's rules.
#define ORBISK_VRML_METHODS_IVrmlCamera(M) M(GetCameraInfo, 0x154, (IVrmlCameraInfo * *cameraInfo))
// Two calls in place of one with a flag, and no way to ask for the current state, so a client that
// has to undo its own change must remember whether it called DisableRendering.
#define ORBISK_VRML_METHODS_IVrmlRenderControl(M)                                                  \
    M(DisableRendering, 0x151, ())                                                                 \
    M(EnableRendering, 0x152, ())
// Flags: any value whose low byte is not 0 switches on (TRUE and VARIANT_TRUE alike).
#define ORBISK_VRML_METHODS_IVrmlUI(M)                                                             \
    M(ShowConsole, 0x143, (int32_t flag))                                                          \
    M(EnableSplashScreen, 0x144, (int32_t flag))                                                   \
    M(EnableToolbar, 0x145, (int32_t flag))                                                        \
    M(EnablePopupMenu, 0x146, (int32_t flag))                                                      \
    M(EnableNavigation, 0x147, (int32_t flag))                                                     \
    M(RegisterInputFilter, 0x148, (IVrmlInputFilter * filter))                                     \
    M(RegisterCursorFilter, 0x149, (IVrmlCursorFilter * filter))
// x and y are whole numbers, while IVrmlViewport works with float arrays, so a point from
// WorldToViewport has to be converted before it goes to Pick. RegisterNode has the id of
// IVrmlField::ToString, 0x1CF; that is allowed, since ids have to differ only within one chain of
// bases.
#define ORBISK_VRML_METHODS_IVrmlPicker(M)                                                         \
    M(RegisterNode, 0x1CF, (IVrmlNode * node))                                                     \
    M(Pick, 0x1D0, (int32_t x, int32_t y, IVrmlPickResult * *pickResult))
// The multiple-value methods' size counts scalars of the array (three per colour), as the MF
// objects' SetValue does.
#define ORBISK_VRML_METHODS_IVrmlObjectFactory(M)                                                  \
    M(CreateVrmlSFBool, 0x1A7, (IVrmlSFBool * *field))                                             \
    M(CreateVrmlSFColor, 0x1A8, (IVrmlSFColor * *field))                                           \
    M(CreateVrmlSFFloat, 0x1A9, (IVrmlSFFloat * *field))                                           \
    M(CreateVrmlSFImage, 0x1AA, (IVrmlSFImage * *field))                                           \
    M(CreateVrmlSFInt32, 0x1AB, (IVrmlSFInt32 * *field))                                           \
    M(CreateVrmlSFNode, 0x1AC, (IVrmlSFNode * *field))                                             \
    M(CreateVrmlSFRotation, 0x1AD, (IVrmlSFRotation * *field))                                     \
    M(CreateVrmlSFString, 0x1AE, (IVrmlSFString * *field))                                         \
    M(CreateVrmlSFTime, 0x1AF, (IVrmlSFTime * *field))                                             \
    M(CreateVrmlSFVec2f, 0x1B0, (IVrmlSFVec2f * *field))                                           \
    M(CreateVrmlSFVec3f, 0x1B1, (IVrmlSFVec3f * *field))                                           \
    M(CreateVrmlConstSFBool, 0x1B2, (int32_t b, IVrmlConstSFBool * *field))                        \
    M(CreateVrmlConstSFColor, 0x1B3, (float r, float g, float b, IVrmlConstSFColor** field))       \
    M(CreateVrmlConstSFFloat, 0x1B4, (float f, IVrmlConstSFFloat** field))                         \
    M(CreateVrmlConstSFImage, 0x1B5,                                                               \
        (int32_t width, int32_t height, int32_t components, std::span<const uint8_t> pixels,       \
            IVrmlConstSFImage * *field))                                                           \
    M(CreateVrmlConstSFInt32, 0x1B6, (int32_t i, IVrmlConstSFInt32 * *field))                      \
    M(CreateVrmlConstSFNode, 0x1B7, (IVrmlBaseNode * node, IVrmlConstSFNode * *field))             \
    M(CreateVrmlConstSFRotation, 0x1B8,                                                            \
        (float x, float y, float z, float angle, IVrmlConstSFRotation** field))                    \
    M(CreateVrmlConstSFString, 0x1B9, (BSTR s, IVrmlConstSFString * *field))                       \
    M(CreateVrmlConstSFTime, 0x1BA, (double time, IVrmlConstSFTime** field))                       \
    M(CreateVrmlConstSFVec2f, 0x1BB, (float x, float y, IVrmlConstSFVec2f** field))                \
    M(CreateVrmlConstSFVec3f, 0x1BC, (float x, float y, float z, IVrmlConstSFVec3f** field))       \
    M(CreateVrmlMFColor, 0x1BD, (IVrmlMFColor * *field))                                           \
    M(CreateVrmlMFFloat, 0x1BE, (IVrmlMFFloat * *field))                                           \
    M(CreateVrmlMFInt32, 0x1BF, (IVrmlMFInt32 * *field))                                           \
    M(CreateVrmlMFNode, 0x1C1, (IVrmlMFNode * *field))                                             \
    M(CreateVrmlMFRotation, 0x1C2, (IVrmlMFRotation * *field))                                     \
    M(CreateVrmlMFString, 0x1C3, (IVrmlMFString * *field))                                         \
    M(CreateVrmlMFTime, 0x1C4, (IVrmlMFTime * *field))                                             \
    M(CreateVrmlMFVec2f, 0x1C5, (IVrmlMFVec2f * *field))                                           \
    M(CreateVrmlMFVec3f, 0x1C6, (IVrmlMFVec3f * *field))                                           \
    M(CreateVrmlConstMFColor, 0x1C7,                                                               \
        (int32_t size, std::span<const float> values, IVrmlConstMFColor * *field))                 \
    M(CreateVrmlConstMFFloat, 0x1C8,                                                               \
        (int32_t size, std::span<const float> values, IVrmlConstMFFloat * *field))                 \
    M(CreateVrmlConstMFInt32, 0x1C9,                                                               \
        (int32_t size, std::span<const int32_t> values, IVrmlConstMFInt32 * *field))               \
    M(CreateVrmlConstMFNode, 0x1C0,                                                                \
        (int32_t size, std::span<IVrmlBaseNode* const> values, IVrmlConstMFNode * *field))         \
    M(CreateVrmlConstMFRotation, 0x1CA,                                                            \
        (int32_t size, std::span<const float> values, IVrmlConstMFRotation * *field))              \
    M(CreateVrmlConstMFString, 0x1CB,                                                              \
        (int32_t size, std::span<const BSTR> values, IVrmlConstMFString * *field))                 \
    M(CreateVrmlConstMFTime, 0x1CC,                                                                \
        (int32_t size, std::span<const double> values, IVrmlConstMFTime * *field))                 \
    M(CreateVrmlConstMFVec2f, 0x1CD,                                                               \
        (int32_t size, std::span<const float> values, IVrmlConstMFVec2f * *field))                 \
    M(CreateVrmlConstMFVec3f, 0x1D6,                                                               \
        (int32_t size, std::span<const float> values, IVrmlConstMFVec3f * *field))                 \
    M(CreateVrmlNode, 0x1D7, (int32_t type, IVrmlNodeContents * contents, IVrmlNode * *node))      \
    M(CreateVrmlNodeContents, 0x1D8,                                                               \
        (int32_t count, std::span<const BSTR> names, std::span<IVrmlField* const> fields,          \
            IVrmlNodeContents * *contents))
// GetContents takes the array of names first and the count after it, the other way round from
// IVrmlObjectFactory::CreateVrmlNodeContents, which has the count first. The definition tells
// which fields there are, so a caller can take names from it and pass them to GetContents.
#define ORBISK_VRML_METHODS_IVrmlNodeInfo(M)                                                       \
    M(GetDefinition, 0xD2, (IVrmlNodeDefinition * *definition))                                    \
    M(GetContents, 0xD3,                                                                           \
        (std::span<const BSTR> names, int32_t count, IVrmlNodeContents * *contents))
// Under COM's rules the VARIANT remains the caller's in both directions: initialised before
// GetUserData and cleared afterwards, and still the caller's to clear after SetUserData.
#define ORBISK_VRML_METHODS_IVrmlNodeUserData(M)                                                   \
    M(GetUserData, 0xCD, (VARIANT * data))                                                         \
    M(SetUserData, 0xCE, (VARIANT * data))
// The matrix row by row; any non-zero global asks for the world's matrix.
#define ORBISK_VRML_METHODS_IVrmlNodeTransform(M)                                                  \
    M(GetBoundingBox, 0xCF, (float* cx, float* cy, float* cz, float* sx, float* sy, float* sz))    \
    M(LocalToWorld, 0xD0, (float lx, float ly, float lz, float* wx, float* wy, float* wz))         \
    M(WorldToLocal, 0xD1, (float wx, float wy, float wz, float* lx, float* ly, float* lz))         \
    M(GetMatrix, 0xD4, (std::span<float> matrix, int32_t global))

// Has to stand after the field interfaces, since methods here take types such as IVrmlConstField.
// Within the list, IVrmlNodeDefinition names IVrmlFieldDefinition further down, which is why the
// names are declared first. The definitions that follow have a protected, non-virtual destructor:
// client code cannot delete through an interface pointer and lets go of an object with Release.
ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_DECLARE_FORWARD)
#undef ORBISK_VRML_DECLARE_FORWARD

ORBISK_VRML_BROWSER_INTERFACES(ORBISK_VRML_DECLARE_INTERFACE)
#undef ORBISK_VRML_DECLARE_INTERFACE
#undef ORBISK_VRML_DECLARE_METHOD

// The table of one of these dual interfaces by its IID; null for any other IID.
ORBISK_API const DispatchInterface* FindVrmlBrowserInterface(const IID& iid);

} // namespace orbisk
