/*
 * Holds the identifiers, numberings and interface declarations by which a host and the control
 * understand each other. A late-bound caller goes from a member's name to a dispatch id, and the
 * table of members below is what the id enumeration is expanded from; an early-bound caller
 * queries for one of the two abstract interfaces and calls by vtable slot. The values are a binary
 * contract: a host keeps the ids, enumerator values and slot order it was compiled with, so
 * changing one here breaks that host without a compile error.
 */
#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/Variant.h"
#include "platform/sys/Api.h"

#include <cstdint>

namespace orbisk {
// A forward declaration is enough because only pointers to the browser appear here; code that
// calls it needs the full definition.
struct IVrmlBrowser;
}

namespace orbisk::control {

// The control's class, interfaces and pages as the type library and the registration name them.
inline constexpr CLSID CLSID_OrbiskCtrl = MakeGuid("B4D99696-ACB2-11D1-A635-00609753E802");
// No C++ struct goes with this id or the events id here: their members are reached by dispatch id,
// not by slot.
inline constexpr IID IID_DOrbisk = MakeGuid("4DF72B74-B47B-11D1-A636-00609753E802");
inline constexpr IID IID_DOrbiskEvents = MakeGuid("4DF72B75-B47B-11D1-A636-00609753E802");
inline constexpr GUID LIBID_OrbiskControl = MakeGuid("4DF72B73-B47B-11D1-A636-00609753E802");
inline constexpr IID IID_IOrbisk = MakeGuid("B0D7D801-4EBF-11D0-9490-00A02494D8A5");
inline constexpr IID IID_IOrbiskDeveloper = MakeGuid("C987A560-9D9C-11D1-8325-00609714F404");
inline constexpr CLSID CLSID_OrbiskPropPage = MakeGuid("4DF72B76-B47B-11D1-A636-00609753E802");
inline constexpr CLSID CLSID_DisplayPage = MakeGuid("291EF614-B7A4-11D1-A636-00609753E802");
inline constexpr uint32_t kOrbiskMiscStatus = 0x20191;

// enumNavigationMode: the automation numbering, which crosses option modes 3 and 4.
enum NavigationModeValue : int32_t {
    // Lies outside the run 0 to 5 of real modes and needs the signed underlying type, so a value
    // must be checked before it serves as an index.
    NAVIGATIONMODE_DEFAULT = -1,
    WALK = 0,
    PAN = 1,
    TURN = 2,
    // With 3 and 4 crossed between the two numberings, a plain cast to or from the option mode
    // would exchange ROLL and STUDY; the other modes would not show the mistake.
    ROLL = 3,
    STUDY = 4,
    JUMP = 5,
};
// enumNavigationSpeed
enum NavigationSpeedValue : int32_t {
    // The enumeration is unscoped, so its names land in orbisk::control itself and must stay
    // unique there.
    VERYSLOW_SPEED = 0,
    SLOW_SPEED = 1,
    MEDIUM_SPEED = 2,
    FAST_SPEED = 3,
    VERYFAST_SPEED = 4,
};
// enumGraphicsMode: the mirror of the options' render quality.
enum GraphicsModeValue : int32_t {
    // The display page uses these values as list positions: item 0 is smooth, 1 flat, 2 wire
    // frame. Renumbering them means reordering its items too.
    SMOOTHSHADING = 0,
    FLATSHADING = 1,
    WIREFRAME = 2,
    // Offered by the display page only for the mode while moving; its list for the still picture
    // ends at 2.
    NOCHANGE = 3,
};

// _DOrbisk, the control's late-bound interface: name, dispatch id, type (of a property, or what
// a method returns: VT_EMPTY for nothing), in the dispatch map's order.
#define ORBISK_DORBISK_MEMBERS(X)                                                                  \
    X(ReadyState, -525, VT_I4)                                                                     \
    X(NavigationMode, 501, VT_I2)                                                                  \
    X(NavigationSpeed, 506, VT_I2)                                                                 \
    X(GraphicsMode, 502, VT_I2)                                                                    \
    X(GraphicsModeWhenMoving, 503, VT_I2)                                                          \
    X(Viewpoint, 500, VT_BSTR)                                                                     \
    X(UserHelpFile, 554, VT_BSTR)                                                                  \
    X(ConsoleVisible, 527, VT_BOOL)                                                                \
    X(HeadlightOn, 504, VT_BOOL)                                                                   \
    X(PreventCollisions, 505, VT_BOOL)                                                             \
    X(FullColor, 507, VT_BOOL)                                                                     \
    X(Dithering, 508, VT_BOOL)                                                                     \
    X(LoadTextures, 509, VT_BOOL)                                                                  \
    X(AutoRotate, 510, VT_BOOL)                                                                    \
    X(UseAcceleration, 511, VT_BOOL)                                                               \
    X(SplashScreenEnabled, 512, VT_BOOL)                                                           \
    X(PopupMenuEnabled, 513, VT_BOOL)                                                              \
    X(DashboardEnabled, 514, VT_BOOL)                                                              \
    X(DashboardOn, 516, VT_BOOL)                                                                   \
    X(HighQualityText, 517, VT_BOOL)                                                               \
    X(World, 100, VT_BSTR)                                                                         \
    X(VerandelLinkEnabled, 555, VT_BOOL)                                                           \
    X(GetBrowser, 129, VT_DISPATCH)                                                                \
    X(NextViewpoint, 525, VT_EMPTY)                                                                \
    X(PreviousViewpoint, 526, VT_EMPTY)                                                            \
    X(AboutBox, -552, VT_EMPTY)                                                                    \
    X(Reload, 520, VT_EMPTY)                                                                       \
    X(RestoreView, 528, VT_EMPTY)                                                                  \
    X(StraightenUp, 522, VT_EMPTY)                                                                 \
    X(ViewAll, 521, VT_EMPTY)

// Each row of the table becomes one enumerator and its type column is dropped: X(World, 100,
// VT_BSTR) gives World = 100. The underlying type is DISPID, which is signed, because ReadyState
// (-525) and AboutBox (-552) carry COM's negative stock ids. Two rows with the same id would still
// compile here, so uniqueness has to be kept by hand.
enum class DOrbiskId : DISPID {
#define ORBISK_DORBISK_ID(name, id, type) name = id,
    ORBISK_DORBISK_MEMBERS(ORBISK_DORBISK_ID)
#undef ORBISK_DORBISK_ID
};

// The early-bound interfaces, for hosts that call the control without late binding.
struct ORBISK_API IOrbisk : IUnknown {
    // Ties the id to the type, so a template can find it from the interface type alone.
    static constexpr const IID& kIid = IID_IOrbisk;
    // The order of declaration fixes the vtable slots, so a new method may not be inserted between
    // these. By COM's rules the pointer handed back carries a reference that the caller releases.
    [[nodiscard]] virtual HRESULT GetBrowser(IVrmlBrowser** browser) = 0;
    // By COM's rules the caller frees the string it gets here, and keeps ownership of the one it
    // passes to the setter.
    [[nodiscard]] virtual HRESULT get_World(BSTR* url) = 0;
    [[nodiscard]] virtual HRESULT put_World(BSTR url) = 0;
    // Returns nothing, so unlike the methods above it cannot tell the caller of a failure.
    virtual void AboutBox() = 0;

protected:
    // Protected, so that a holder of the interface pointer cannot delete the object; its lifetime
    // is ended through Release.
    ~IOrbisk() = default;
};

// Stands beside IOrbisk instead of deriving from it, so one pointer cannot be cast to the other: a
// host queries for this id. In a class that implements both, a single override of GetBrowser,
// get_World or put_World serves both bases, since the signatures match. Of the late-bound members,
// only ReadyState has no counterpart here.
struct ORBISK_API IOrbiskDeveloper : IUnknown {
    static constexpr const IID& kIid = IID_IOrbiskDeveloper;
    [[nodiscard]] virtual HRESULT GetBrowser(IVrmlBrowser** browser) = 0;
    [[nodiscard]] virtual HRESULT get_World(BSTR* url) = 0;
    [[nodiscard]] virtual HRESULT put_World(BSTR url) = 0;
    [[nodiscard]] virtual HRESULT get_Viewpoint(BSTR* name) = 0;
    [[nodiscard]] virtual HRESULT put_Viewpoint(BSTR name) = 0;
    // A VARIANT_BOOL is a 16-bit number whose true value is -1, so results are better compared
    // with VARIANT_FALSE than with 1.
    [[nodiscard]] virtual HRESULT get_ConsoleVisible(VARIANT_BOOL* visible) = 0;
    [[nodiscard]] virtual HRESULT put_ConsoleVisible(VARIANT_BOOL visible) = 0;
    [[nodiscard]] virtual HRESULT Reload() = 0;
    [[nodiscard]] virtual HRESULT ViewAll() = 0;
    [[nodiscard]] virtual HRESULT StraightenUp() = 0;
    [[nodiscard]] virtual HRESULT RestoreView() = 0;
    [[nodiscard]] virtual HRESULT NextViewpoint() = 0;
    [[nodiscard]] virtual HRESULT PreviousViewpoint() = 0;
// One use adds two slots, the getter first: HeadlightOn yields get_HeadlightOn and then
// put_HeadlightOn. Moving a line in the list below therefore moves two slots and shifts those in
// between.
#define ORBISK_DEVELOPER_FLAG(name)                                                                \
    [[nodiscard]] virtual HRESULT get_##name(VARIANT_BOOL* value) = 0;                             \
    [[nodiscard]] virtual HRESULT put_##name(VARIANT_BOOL value) = 0;
    ORBISK_DEVELOPER_FLAG(HeadlightOn)
    ORBISK_DEVELOPER_FLAG(PreventCollisions)
    ORBISK_DEVELOPER_FLAG(FullColor)
    ORBISK_DEVELOPER_FLAG(Dithering)
    ORBISK_DEVELOPER_FLAG(LoadTextures)
    ORBISK_DEVELOPER_FLAG(AutoRotate)
    ORBISK_DEVELOPER_FLAG(UseAcceleration)
    ORBISK_DEVELOPER_FLAG(SplashScreenEnabled)
    ORBISK_DEVELOPER_FLAG(PopupMenuEnabled)
    ORBISK_DEVELOPER_FLAG(DashboardEnabled)
    ORBISK_DEVELOPER_FLAG(DashboardOn)
    ORBISK_DEVELOPER_FLAG(HighQualityText)
#undef ORBISK_DEVELOPER_FLAG
    [[nodiscard]] virtual HRESULT get_UserHelpFile(BSTR* path) = 0;
    [[nodiscard]] virtual HRESULT put_UserHelpFile(BSTR path) = 0;
    // The modes and speeds travel as 32-bit integers here but are listed as VT_I2 in the
    // late-bound table; the enumerations' values, -1 included, fit both.
    [[nodiscard]] virtual HRESULT get_NavigationMode(int32_t* mode) = 0;
    [[nodiscard]] virtual HRESULT put_NavigationMode(int32_t mode) = 0;
    [[nodiscard]] virtual HRESULT get_NavigationSpeed(int32_t* speed) = 0;
    [[nodiscard]] virtual HRESULT put_NavigationSpeed(int32_t speed) = 0;
    [[nodiscard]] virtual HRESULT get_GraphicsMode(int32_t* mode) = 0;
    [[nodiscard]] virtual HRESULT put_GraphicsMode(int32_t mode) = 0;
    [[nodiscard]] virtual HRESULT get_GraphicsModeWhenMoving(int32_t* mode) = 0;
    [[nodiscard]] virtual HRESULT put_GraphicsModeWhenMoving(int32_t mode) = 0;
    [[nodiscard]] virtual HRESULT get_VerandelLinkEnabled(VARIANT_BOOL* enabled) = 0;
    [[nodiscard]] virtual HRESULT put_VerandelLinkEnabled(VARIANT_BOOL enabled) = 0;
    // The two reserved methods occupy slots: without them AboutBox would move up by two and hosts
    // would call the wrong entry.
    [[nodiscard]] virtual HRESULT Reserved1() = 0;
    [[nodiscard]] virtual HRESULT Reserved2() = 0;
    virtual void AboutBox() = 0;

protected:
    ~IOrbiskDeveloper() = default;
};

} // namespace orbisk::control
