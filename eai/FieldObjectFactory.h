#pragma once

#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <string_view>

namespace orbisk {

class FieldProxy;
using FieldProxyLink = FieldProxy;
class NodeProxy;

// Node objects come from the node half of the library, which installs its maker at start-up: a
// new node object bound to the node proxy, as its IVrmlBaseNode face with one reference.
using NodeObjectMaker = RefPtr<IVrmlBaseNode> (*)(NodeProxy* node);
void SetNodeObjectMaker(NodeObjectMaker maker);

// The one process-wide maker of field objects: it picks the class by the link's type code and
// binds the link to the new object (which takes a reference of its own; the caller's reference
// is not consumed). It holds no state; it exists from the first control to the last. Any thread.
class FieldObjectFactory {
public:
    // The writable object for the link's type, as its primary interface; null for a null link,
    // type code 0 or any code outside 1 to 20.
    [[nodiscard]] RefPtr<IVrmlField> CreateField(FieldProxyLink* proxy) const;
    // The same with the read-only classes.
    [[nodiscard]] RefPtr<IVrmlField> CreateConstField(FieldProxyLink* proxy) const;
    // A new node object for the node proxy; null for null, or while no maker is installed.
    [[nodiscard]] RefPtr<IVrmlBaseNode> CreateNode(NodeProxy* node) const;
};

// Creating the factory creates the observer registry; destroying it destroys the registry first.
void CreateFieldObjectFactory();
void DestroyFieldObjectFactory();
// The factory, or null outside its lifetime: objects still held by a host then make no objects.
const FieldObjectFactory* GetFieldObjectFactory();

// The interface's result for a bridge status: 0 S_OK, 3 INVALIDNODE, 4 ARRAYINDEXOUTOFBOUNDS,
// anything else (1 no browser, 2 a node of another browser or no answer) ILLEGALARGUMENT. A
// failure leaves its text in the thread's error information.
HRESULT StatusToHResult(int32_t status);
// code, with the description left in the thread's error information.
HRESULT FailWithVrmlText(HRESULT code, std::string_view description);

// enumVrmlHResult, the failures the type library names.
inline constexpr HRESULT INVALIDEVENTIN = MakeHResult(0x88880001);
inline constexpr HRESULT INVALIDEVENTOUT = MakeHResult(0x88880002);
inline constexpr HRESULT INVALIDEXPOSEDFIELD = MakeHResult(0x88880003);
inline constexpr HRESULT INVALIDFIELDCHANGE = MakeHResult(0x88880004);
inline constexpr HRESULT INVALIDFIELD = MakeHResult(0x88880005);
inline constexpr HRESULT INVALIDROUTE = MakeHResult(0x88880006);
inline constexpr HRESULT INVALIDVRMLSYNTAX = MakeHResult(0x88880007);
inline constexpr HRESULT INVALIDNODE = MakeHResult(0x88880008);
inline constexpr HRESULT ARRAYINDEXOUTOFBOUNDS = MakeHResult(0x88880101);
inline constexpr HRESULT ILLEGALARGUMENT = MakeHResult(0x88880102);
inline constexpr HRESULT INVALIDVRML = INVALIDVRMLSYNTAX;

} // namespace orbisk
