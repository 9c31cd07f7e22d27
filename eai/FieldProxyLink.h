#pragma once

#include "bridge/FieldProxy.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

namespace orbisk {

class NodeProxy;

// A field object of the authoring interface is a typed face over one of the bridge's field
// proxies: it binds the proxy through IVrmlProxy and every read and write goes through it (a
// value the proxy owns, or a member of a scene node reached through the browser component).
using FieldProxyLink = FieldProxy;

// The field proxy bound to a field object (any of its interfaces); null for anything else, and
// for an unbound object. The object keeps the proxy alive while the caller holds the object; the
// returned reference is the caller's.
RefPtr<FieldProxy> FieldProxyOf(IUnknown* object);
// The node proxy bound to a node object; null for anything else, and for an unbound object.
RefPtr<NodeProxy> NodeProxyOf(IUnknown* object);

} // namespace orbisk
