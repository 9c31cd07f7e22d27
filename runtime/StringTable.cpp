/*
 * Keeps message texts in one constant table ordered by id, finds a text by binary search, and
 * replaces the printf-style placeholders of a text with arguments that are already strings. Lookup
 * and filling do not call each other: a lookup can yield null, and that has to be ruled out before
 * the result is used as a format. The search works on any table ordered by id, while the id-only
 * lookup is bound to the table below. No state changes at run time; the functions work on
 * constants, their parameters and local variables.
 */
#include "runtime/StringTable.h"

#include "core/ShortText.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace orbisk {

namespace {

// Sorted by id.
constexpr StringEntry kStrings[] = {
    { kStrInfoPrefix, "[ Info] " },
    { kStrWarningPrefix, "[ Warn] " },
    { kStrErrorPrefix, "[Error] " },
    { kStrAtOrNearLine, ", at or near line %d" },
    { kStrScriptExecutionError, "Script execution error: " },
    { kStrInScriptNodeAtLine, " in Script node starting at or near line %d" },
    { kMsgCannotOpen, "Compilation error: Unable to open input file: %s" },
    { kMsgCompilationError, "Compilation error: %s" },
    { kMsgUnrecognizedHeader, "Compilation error: Unrecognized header string" },
    { kMsgDraftHeader,
        "Compilation warning: You have requested a VRML V2.0 Draft 2/3 file.  There may be "
        "problems loading." },
    { kMsgInterfaceMismatch,
        "Compilation error: EXTERNPROTO %s interface is not a subset of PROTO %s interface" },
    { kMsgExternProtoNotFound, "Compilation error: EXTERNPROTO %s not found" },
    { 10006, "Script parse error: %s\nAt or near line %d\n" },
    { 10007, "Script execution failed: %s" },
    { kMsgVrml1Error, "VRML 1.0 error in %s(): %s" },
    { kStrVrml1ReadError, "VRML 1.0 read error: %s occurred at line %d" },
    { 10010, "DORO support failed: obsolete MS Java VM; version 4.79.0.2252 or higher required." },
    { 10011,
        "DORO support failed: Error loading Java VM; possible CLASSPATH or registration problem." },
    { 10012, "DORO support failed: A required DLL, %s.dll, is missing." },
    { kMsgJavaNotInstalled, "DORO support failed: Microsoft Java VM not installed." },
    { kMsgGunzipError, "Ungzip Error: Error gunzipping file %s." },
    { 10501, "CreateProcess Error: Error creating unzip process. Error Code: %ld" },
    { 10502, "Winsock Error: Unable to initialize Winsock layer" },
    { 10503, "Load Error: Couldn't allocate temp file" },
    { kMsgCannotOpenLocalFile, "Read Error: Error opening local file %s" },
    { 10505, "Connection to %s canceled" },
    { kMsgTimedOutConnecting, "Timed out connecting to %s" },
    { kMsgErrorConnecting, "Error connecting to %s" },
    { 10508, "HTTP Error: Transfer of %s did not complete" },
    { 10509, "HTTP Error: Unknown HTTP status code:  %d" },
    { kMsgIllegalParent, "Illegal parent node of %s node" },
    { 10511, "Load Error: Unable to locate Cache directory" },
    { 10512, "Load Error: Unable to create Cache Recode File" },
    { 10513, "Orbisk requires an 8, 16, 24 or 32 bit color display" },
    { 10514,
        "Orbisk Netscape plugin invoked from Internet Explorer. Unpredictable behavior may "
        "result." },
    { kMsgInfiniteRecursion, "Infinite recursion detected" },
    { kMsgTooManyBrowsers, "Too many browser instances: at most %s run at once" },
    { kMsgSelectionsTooDeep, "Browser work nested too deeply: at most %s levels" },
    { kMsgLinkRefused, "Link not followed: %s is not an http or https URL" },
    { kMsgCallStackUnderflow, "Popped call stack too far!" },
    { kMsgThreadNotStarted, "Could not start a thread for %s: %s" },
    { kMsgNavigationsWaiting, "Link not followed: %s, as %s navigations are waiting already" },
    { kMsgCreationsWaiting,
        "createVrmlFromURL refused: %s, as the browser's scripts wait for %s of its URLs already" },
    { kMsgLinkNotFound, "Link not followed: %s was not found" },
    { kMsgLinkUnknownHost, "Link not followed: the host of %s is unknown" },
    { kMsgLinkNoWorld, "Link not followed: no world could be read from %s" },
    { kMsgNotAFile, "Read Error: %s is not a regular file" },
    { kMsgOutOfMemory, "Out of memory: %s was given up" },
    { kMsgCannotLoadScript, "Unable to load Script URL (%s)" },
    { kMsgScriptEventsDropped,
        "Script events dropped: the Script node starting at or near line %s keeps %s MB of "
        "events already while its code comes from %s" },
    { kMsgCreationGaveUp,
        "createVrmlFromString made no nodes: the EXTERNPROTO library %s has not come yet" },
    { kMsgConsoleMessagesDropped,
        "%s console messages were dropped: they came faster than the console could show them" },
    { kMsgLibraryTooLarge, "EXTERNPROTO library %s not read: it is longer than %s bytes" },
    { kMsgElevationGridDimension, "ElevationGrid height must have dimension %dx%d" },
    { kMsgIndexListLength, "%s different length than coordIndex" },
    { kMsgIndexListMismatch, "%s doesn't match coordinate index" },
    { kMsgBadFieldValue, "Bad %s value %s" },
    { kMsgTooFewColors, "Color node contains only %s colors, %s expected" },
    { kMsgColorIndexRange, "colorIndex value out of range: %s (%s max)" },
    { 20006, "Bad hexadecimal '%s' after escape character '%%'.\n" },
    { 20007, "Error creating unzip process. Error Code: %s" },
    { kMsgExtrusionScaleCount, "Extrusion: # of scale values must be 1 or # of segments" },
    { kMsgExtrusionOrientationCount,
        "Extrusion: # of orientation values must be 1 or # of segments" },
    { kMsgFontStyleFamily, "FontStyle: family must be TYPEWRITER, SANS or SERIF" },
    { kMsgFontStyleStyle, "FontStyle: style must be PLAIN, BOLD, ITALIC or BOLDITALIC" },
    { kMsgFontStyleJustify, "FontStyle: justify must be BEGIN, FIRST, MIDDLE or END" },
    { kMsgTextAllocation, "Text: fail to allocate memory for creating text" },
    { 20014, "Unable to load MovieTexture URL (%s)" },
    { kMsgCannotLoadAudioClip, "Unable to load AudioClip URL (%s)" },
    { kMsgCannotLoadImageTexture, "Unable to load ImageTexture URL (%s)" },
    { 20017, "Unable to load Anchor URL (%s)" },
    { kMsgCannotLoadInline, "Unable to load Inline URL (%s)" },
    { kMsgCannotOpenInput, "Unable to open input file: %s" },
    { 20020, "The value for the field '%s' must range from 0.0 to 1.0." },
    { kMsgFieldNotPositive, "The value of the field '%s' must be > 0." },
    { 20024, "Empty MovieTexture URL encountered" },
    { 20025, "Empty AudioClip URL encountered" },
    { 20026, "Empty ImageTexture URL encountered" },
    { 20027, "Empty Anchor URL encountered" },
    { 20028, "Empty Inline URL encountered" },
    { 20029, "MIDI files are not supported (%s)" },
    { kMsgFaceSetIndexRange, "Index of IndexedFaceSet out of bounds. Set to zero." },
    { kMsgGeometryTooLarge, "%s has too many vertices or faces to show (%s)" },
    { kMsgMeshFileTooLarge, "Mesh file %s not shown: it has more than %s" },
    { kMsgCannotLoadBackground, "Unable to load Background URL (%s)" },
    { kMsgTextTooLarge, "Text: too long or too tall to draw as a bitmap at any font size" },
    { 20500, "Graphics device error: %s" },
    { 20531, "P3" },
    { 20534, "P6" },
    { kErrIllegalIs, "Illegal IS statement" },
    { kErrSetEventValue, "Attempt to set value of an event" },
    { kErrIsIncompatibleTypes, "Attempt to IS incompatible types" },
    { kErrRouteFromEventIn, "Can't route from an eventIn" },
    { kErrRouteToEventOut, "Can't route to an eventOut" },
    { kMsgColorCount, "Invalid number of values specified" },
    { kMsgRotationCount, "Invalid number of values specified" },
    { kMsgVec2fCount, "Invalid number of values specified" },
    { kMsgVec3fCount, "Invalid number of values specified" },
    { kMsgEndInComment, "Unexpected end of file within comment" },
    { kMsgEndInString, "Unexpected end of file within string constant" },
    { kErrNodeNotFound, "Node '%s' not found" },
    { kErrFieldNotFoundInNode, "Field '%s' not found in node '%s'" },
    { kErrFieldNotFoundInProto, "Field '%s' not found in PROTO '%s'" },
    { 21014, "Field '%s' not found in Script node" },
    { kErrRouteFieldNotFound, "Field '%s' not found in '%s'" },
    { kErrRouteTypes, "Attempt to route from '%s' to '%s'" },
    { kErrNoEventOutForField, "No eventOut found for field '%s'" },
    { kErrNoEventInForField, "No eventIn found for field '%s'" },
    { kErrNestedTooDeep,
        "Nested too deeply (%s levels of nodes and PROTOs): the reader holds at most %s states" },
    { kVsErrNotBoolean, "Unable to convert to boolean" },
    { kVsErrUnknownProperty, "Unknown property '%s'" },
    { kVsErrUnknownPropertyNoName, "Unknown property" },
    { kVsErrPropertyOfNonObject, "Attempt to access a property of a non-object" },
    { kVsErrPropertiesOfNonObject, "Attempt to access properties of a non-object" },
    { kVsErrMethodOfNonObject, "Attempt to call a method of a non-object" },
    { kVsErrUnknownFunction, "Unknown function '%s'" },
    { kVsErrNotObject, "Unable to convert to object" },
    { kVsErrWithNeedsObject, "With statement requires an object" },
    { kVsErrWriteNullNode, "Attempt to write to field in NULL node" },
    { kVsErrUnknownFieldOrEvent, "Unknown field or event '%s'" },
    { kVsErrCannotConvert, "Unable to convert '%s' to '%s'" },
    { kVsErrWriteField, "Attempt to write to a field '%s'" },
    { kVsErrWriteEventOut, "Attempt to write to an eventOut '%s'" },
    { kVsErrReadNullNode, "Attempt to read field from NULL node" },
    { kVsErrReadField, "Attempt to read a field '%s'" },
    { kVsErrReadEventIn, "Attempt to read an eventIn '%s'" },
    { kVsErrEventOutUnavailable, "Last eventOut unavailable '%s'" },
    { 22018, "Attempt to write to an element of a field or an event '%s'" },
    { kVsErrWriteEventIn, "Attempt to write to an eventIn '%s'" },
    { kVsErrInternal, "Internal error" },
    { kVsErrInvalidMethodParameters, "%s.%s(): invalid parameter(s)" },
    { kVsErrInvalidFunctionParameters, "%s(): invalid parameter(s)" },
    { kVsErrUninitialized, "Attempt to use an uninitialized variable" },
    { kVsErrUnaryMismatch, "Type mismatch: %s %s" },
    { kVsErrBinaryMismatch, "Type mismatch: %s %s %s" },
    { kVsErrDivisionByZero, "Division by zero" },
    { kErrSyntax, "Syntax error" },
    { 22028, "Attempt to access a property of a non-object" },
    { kVsErrContinueOutsideLoop, "continue statement outside a loop" },
    { kVsErrBreakOutsideLoop, "break statement outside a loop" },
    { 22031, "Not implemented yet: %s" },
    { kVsErrTooManyArguments, "Exceeded function argument limit (%s)" },
    { kVsErrAssignToThis, "Attempt to assign to 'this'" },
    { kVsErrAssignToArguments, "Attempt to assign to 'arguments'" },
    { kVsErrAssignToArgumentsMember, "Attempt to assign to member of 'arguments'" },
    { kVsErrCallTreeUnderflow, "Internal error; function call tree underflow" },
    { kVsErrInvalidOctal, "Invalid octal literal" },
    { kVsErrInvalidFloating, "Invalid floating literal" },
    { kVsErrEndInString, "Unexpected end of file within string constant" },
    { kVsErrEndInComment, "Unexpected end of file within comment" },
    { kVsErrTooManyCreations,
        "Script stopped: its browser's scripts wait for %s createVrmlFromURL URLs already" },
    { kVsErrCallTooLong, "Script stopped: one call ran more than %s seconds of processor time" },
    { kVsErrScriptsOutOfMemory,
        "Script stopped: its browser's scripts would take more than %s MB" },
    { kVsErrTooManySteps, "Script stopped: one call ran more than %s steps" },
    { kVsErrCallsTooDeep, "Script calls nested more than %s deep" },
    { kVsErrStackOverflow, "Script stack overflow" },
    { kVsErrNestedTooDeep, "Script nested more than %s levels deep" },
    { kVsErrIndexTooLarge, "Index or length out of range: %s" },
    { kVsErrOutOfMemory, "Script stopped: its values would take more than %s MB" },
    { kVsErrStringTooLong, "Script stopped: a text would be longer than %s MB" },
    { kVsErrNoMemory, "Script stopped: the system has no memory left for it" },
    { kVsErrTooManyNavigations, "Script stopped: its browser has %s navigations waiting" },
    { kVsErrBrowserClosing, "Script stopped: its browser is closing" },
    // The script hosts.
    { kMsgActiveScriptError, "JScript error: %s" },
    { kMsgScriptEngineMissing, "No %s engine on this system; the next url entry is tried" },
    { kMsgScriptClassFailed, "Script class %s cannot be created; the Script node does nothing" },
    { kMsgScriptClassTimedOut,
        "Script class %s did not return within %s seconds; the Script node does nothing" },
    { 22100, "Date.%s(): invalid month name" },
    { 22101, "Date.%s(): invalid value (must be 1 - 31)" },
    { 22102, "Date.%s(): invalid value (must be 0 - 23)" },
    { 22103, "Date.%s(): invalid value (must be 0 - 59)" },
    { 22104, "Date.%s(): invalid value (must be 0 - 11)" },
    { 22105, "Date.%s(): invalid value (must be 0 - 59)" },
    { 22106, "Date.%s(): invalid year (before 1970)" },
    { 22107, "Date.%s(): conversion error" },
    { 22200, "Extra characters ('%c') found in input" },
    { kMsgVrml1CannotReadField, "Couldn't read value for field \"%s\"" },
    { kMsgVrml1CannotReadValue, "Couldn't read value %d of field" },
    { kMsgVrml1BadSeparator, "Expected '%c' or '%c' but got '%c' while reading value %d" },
    { kMsgVrml1UnknownField, "Unknown field \"%s\"" },
    { kMsgVrml1BadFieldSpecifications, "Bad field specifications for node" },
    { 22206, "File does not have a valid header string" },
    { kMsgVrml1EofInComment, "EOF reached before end of comment" },
    { kMsgVrml1PrematureEnd, "Premature end of file after %s" },
    { kMsgVrml1UnknownReference, "Unknown reference \"%s\"" },
    { kMsgVrml1NoName, "No name given after %s" },
    { kMsgVrml1InvalidDefinition, "Invalid definition of %s" },
    { kMsgVrml1ExpectedChar, "Expected '%c'; got '%c'" },
    { kMsgVrml1ExpectedCharGotEof, "Expected '%c'; got EOF" },
    { kMsgVrml1UnknownClass, "Unknown class \"%s\"" },
    { 22215, "Couldn't read QvSFBitMask values" },
    { kMsgVrml1UnknownBitMaskValue, "Unknown QvSFBitMask bit mask value \"%s\"" },
    { kMsgVrml1EofInBitMask, "EOF reached before '%c' in QvSFBitMask value" },
    { kMsgVrml1BadBitMaskSeparator, "Expected '%c' or '%c', got '%c' in QvSFBitMask value" },
    { kMsgVrml1BadBoolNumber, "Illegal value for QvSFBool: %d (must be 0 or 1)" },
    { kMsgVrml1BadBoolName, "Unknown value (\"%s\") for QvSFBool (must be TRUE or FALSE)" },
    { 22221, "Couldn't read QvSFEnum value" },
    { kMsgVrml1UnknownEnumValue, "Unknown QvSFEnum enumeration value \"%s\"" },
    { kStrRlCompatibility, "RL Compatibility: %s: %s" },
    { kMsgCannotCopyObject, "Can't copy object" },
    { kMsgCannotCreateViewport, "Can't create viewport" },
    { 22269, "Creation of Direct3DRM failed." },
    { 22270, "Creation of DirectDrawClipper failed." },
    { 22272, "Can't create RM Device from surface" },
    { 22273, "Can't create memory surface" },
    { kMsgNoPaintDevice, "Failed to create IDirect3DRMWinDevice for WM_PAINT" },
    { kMsgPaintFailed, "Failed to handle WM_PAINT" },
    { kMsgNoActivateDevice, "Failed to create IDirect3DRMWinDevice for WM_ACTIVATE" },
    { 22277, "Failed to handle WM_ACTIVATE" },
    { kMsgRendererInitialisation, "Direct3DRM Initialization" },
    { kMsgDriverSwitchFailed,
        "Drawing could not switch to the %s OpenGL driver (%s): it goes on with the one in use" },
    { 22300, "No error." },
    { 22301, "This object is already initialized." },
    { 22302,
        "Return if a clipper object is attached to the source surface passed into a BltFast "
        "call." },
    { 22304, "This surface can not be detached from the requested surface." },
    { 22305, "Windows can not create any more DCs." },
    { 22306, "Can't duplicate primary & 3D surfaces, or surfaces that are implicitly created." },
    { 22307,
        "An attempt was made to set a cliplist for a clipper object that is already monitoring an "
        "hwnd." },
    { 22308, "No src color key specified for this operation." },
    { 22309, "Support is currently not available." },
    { 22310,
        "A DirectDraw object representing this driver has already been created for this process." },
    { 22311, "An exception was encountered while performing the requested operation." },
    { 22312,
        "An attempt was made to set the cooperative level when it was already set to exclusive." },
    { 22313, "Generic failure." },
    { 22314, "Height of rectangle provided is not a multiple of reqd alignment." },
    { 22315,
        "The CooperativeLevel HWND has already been set. It can not be reset while the process has "
        "surfaces or palettes created." },
    { 22316,
        "HWND used by DirectDraw CooperativeLevel has been subclassed, this prevents DirectDraw "
        "from restoring state." },
    { 22317, "This surface can not be restored because it is an implicitly created surface." },
    { 22318, "Unable to match primary surface creation request with existing primary surface." },
    { 22319, "One or more of the caps bits passed to the callback are incorrect." },
    { 22320, "DirectDraw does not support the provided cliplist." },
    { 22321, "The GUID passed to DirectDrawCreate is not a valid DirectDraw driver identifier." },
    { 22322, "DirectDraw does not support the requested mode." },
    { 22323, "DirectDraw received a pointer that was an invalid DIRECTDRAW object." },
    { 22324, "One or more of the parameters passed to the function are incorrect." },
    { 22325, "The pixel format was invalid as specified." },
    { 22326,
        "Returned when the position of the overlay on the destination is no longer legal for that "
        "destination." },
    { 22327, "Rectangle provided was invalid." },
    { 22328, "Operation could not be carried out because one or more surfaces are locked." },
    { 22329, "There is no 3D present." },
    { 22330,
        "Operation could not be carried out because there is no alpha accleration hardware present "
        "or available." },
    { 22331, "No blitter hardware present." },
    { 22332, "No cliplist available." },
    { 22333, "No clipper object attached to surface object." },
    { 22334,
        "Operation could not be carried out because there is no color conversion hardware present "
        "or available." },
    { 22335, "Surface doesn't currently have a color key" },
    { 22336,
        "Operation could not be carried out because there is no hardware support of the "
        "destination color key." },
    { 22337,
        "Create function called without DirectDraw object method SetCooperativeLevel being "
        "called." },
    { 22338, "No DC was ever created for this surface." },
    { 22339, "No DirectDraw ROP hardware." },
    { 22340,
        "A hardware-only DirectDraw object creation was attempted but the driver did not support "
        "any hardware." },
    { 22341, "Software emulation not available." },
    { 22342,
        "Operation requires the application to have exclusive mode but the application does not "
        "have exclusive mode." },
    { 22343, "Flipping visible surfaces is not supported." },
    { 22344, "There is no GDI present." },
    { 22345,
        "Clipper notification requires an HWND or no HWND has previously been set as the "
        "CooperativeLevel HWND." },
    { 22346,
        "Operation could not be carried out because there is no hardware present or available." },
    { 22347,
        "Returned when GetOverlayPosition is called on an overlay that UpdateOverlay has never "
        "been called on to establish a destination." },
    { 22348,
        "Operation could not be carried out because there is no overlay hardware present or "
        "available." },
    { 22349, "No palette object attached to this surface." },
    { 22350, "No hardware support for 16 or 256 color palettes." },
    { 22351,
        "Operation could not be carried out because there is no appropriate raster op hardware "
        "present or available." },
    { 22352,
        "Operation could not be carried out because there is no rotation hardware present or "
        "available." },
    { 22353,
        "Operation could not be carried out because there is no hardware support for stretching." },
    { 22354,
        "DirectDrawSurface is not in 4 bit color palette and the requested operation requires 4 "
        "bit color palette." },
    { 22355,
        "DirectDrawSurface is not in 4 bit color index palette and the requested operation "
        "requires 4 bit color index palette." },
    { 22356,
        "DirectDrawSurface is not in 8 bit color mode and the requested operation requires 8 bit "
        "color." },
    { 22357, "Returned when an overlay member is called for a non-overlay surface." },
    { 22358,
        "Operation could not be carried out because there is no texture mapping hardware present "
        "or available." },
    { 22359, "An attempt has been made to flip a surface that is not flippable." },
    { 22360, "Requested item was not found." },
    { 22361,
        "Surface was not locked.  An attempt to unlock a surface that was not locked at all, or by "
        "this process, has been attempted." },
    { 22362, "The surface being used is not a palette-based surface." },
    { 22363,
        "Operation could not be carried out because there is no hardware support for vertical "
        "blank synchronized operations." },
    { 22364,
        "Operation could not be carried out because there is no hardware support for zbuffer "
        "blitting." },
    { 22365,
        "Overlay surfaces could not be z layered based on their BltOrder because the hardware does "
        "not support z layering of overlays." },
    { 22366, "The hardware needed for the requested operation has already been allocated." },
    { 22367, "DirectDraw does not have enough memory to perform the operation." },
    { 22368, "DirectDraw does not have enough memory to perform the operation." },
    { 22369, "The hardware does not support clipped overlays." },
    { 22370, "Can only have ony color key active at one time for overlays." },
    { 22371, "Returned when GetOverlayPosition is called on a hidden overlay." },
    { 22372,
        "Access to this palette is being refused because the palette is already locked by another "
        "thread." },
    { 22373, "This process already has created a primary surface." },
    { 22374, "Region passed to Clipper::GetClipList is too small." },
    { 22375, "This surface is already attached to the surface it is being attached to." },
    { 22376,
        "This surface is already a dependency of the surface it is being made a dependency of." },
    { 22377,
        "Access to this surface is being refused because the surface is already locked by another "
        "thread." },
    { 22378, "Access to surface refused because the surface is obscured." },
    { 22379,
        "Access to this surface is being refused because the surface memory is gone. The "
        "DirectDrawSurface object representing this surface should have Restore called on it." },
    { 22380, "The requested surface is not attached." },
    { 22381, "Height requested by DirectDraw is too large." },
    { 22382,
        "Size requested by DirectDraw is too large, but the individual height and width are OK." },
    { 22383, "Width requested by DirectDraw is too large." },
    { 22384, "Action not supported." },
    { 22385, "FOURCC format requested is unsupported by DirectDraw." },
    { 22386, "Bitmask in the pixel format requested is unsupported by DirectDraw." },
    { 22387, "Vertical blank is in progress." },
    { 22388,
        "Informs DirectDraw that the previous Blt which is transfering information to or from this "
        "Surface is incomplete." },
    { 22389, "This surface can not be restored because it was created in a different mode." },
    { 22390, "Rectangle provided was not horizontally aligned on required boundary." },
    { 22391, "D3DERR_BADMAJORVERSION" },
    { 22392, "D3DERR_BADMINORVERSION" },
    { 22393, "D3DERR_EXECUTE_LOCKED" },
    { 22394, "D3DERR_EXECUTE_NOT_LOCKED" },
    { 22395, "D3DERR_EXECUTE_CREATE_FAILED" },
    { 22396, "D3DERR_EXECUTE_DESTROY_FAILED" },
    { 22397, "D3DERR_EXECUTE_LOCK_FAILED" },
    { 22398, "D3DERR_EXECUTE_UNLOCK_FAILED" },
    { 22399, "D3DERR_EXECUTE_FAILED" },
    { 22400, "D3DERR_EXECUTE_CLIPPED_FAILED" },
    { 22401, "D3DERR_TEXTURE_NO_SUPPORT" },
    { 22402, "D3DERR_TEXTURE_NOT_LOCKED" },
    { 22403, "D3DERR_TEXTURELOCKED" },
    { 22404, "D3DERR_TEXTURE_CREATE_FAILED" },
    { 22405, "D3DERR_TEXTURE_DESTROY_FAILED" },
    { 22406, "D3DERR_TEXTURE_LOCK_FAILED" },
    { 22407, "D3DERR_TEXTURE_UNLOCK_FAILED" },
    { 22408, "D3DERR_TEXTURE_LOAD_FAILED" },
    { 22409, "D3DERR_MATRIX_CREATE_FAILED" },
    { 22410, "D3DERR_MATRIX_DESTROY_FAILED" },
    { 22411, "D3DERR_MATRIX_SETDATA_FAILED" },
    { 22412, "D3DERR_SETVIEWPORTDATA_FAILED" },
    { 22413, "D3DERR_MATERIAL_CREATE_FAILED" },
    { 22414, "D3DERR_MATERIAL_DESTROY_FAILED" },
    { 22415, "D3DERR_MATERIAL_SETDATA_FAILED" },
    { 22416, "D3DERR_LIGHT_SET_FAILED" },
    { 22417, "D3DRMERR_BADOBJECT" },
    { 22418, "D3DRMERR_BADTYPE" },
    { 22419, "D3DRMERR_BADALLOC" },
    { 22420, "D3DRMERR_FACEUSED" },
    { 22421, "D3DRMERR_NOTFOUND" },
    { 22422, "D3DRMERR_NOTDONEYET" },
    { 22423, "The file was not found." },
    { 22424, "D3DRMERR_BADFILE" },
    { 22425, "D3DRMERR_BADDEVICE" },
    { 22426, "D3DRMERR_BADVALUE" },
    { 22427, "D3DRMERR_BADMAJORVERSION" },
    { 22428, "D3DRMERR_BADMINORVERSION" },
    { 22429, "D3DRMERR_UNABLETOEXECUTE" },
    { 22430, "Unrecognized error value." },
};

// Many entries are written with named constants, so their order cannot be seen from the table
// itself; this check compares the real values while compiling. A new entry goes where the numeric
// value of its id belongs, not next to texts on a similar subject. With an entry out of place, the
// search could turn into the wrong half and report an id as missing although its text is there, so
// the build stops instead.
static_assert(IsSortedById(kStrings), "the string table is searched by halves");

// First of the four character tests with which FillMessageText walks over a placeholder. They
// follow the printf grammar in order: flags, width and precision, length, conversion letter. The
// space belongs to the flags, which is why a single percent sign followed by a space and a word
// can still be read as a placeholder.
bool IsFlag(char c)
{
    // The zero is in this set as well as among the digits. In "%05d" it is taken here and the 5 by
    // the width loop; since both are only skipped, it makes no difference which loop takes the
    // zero.
    return std::strchr("-+ #0'", c) != nullptr;
}
// Length letters tell printf the size of a binary argument. Here the arguments are strings, so
// these letters only have to be recognised in order to be stepped over, as in the "%ld" of the
// CreateProcess text.
bool IsLengthModifier(char c)
{
    // None of these letters is also a conversion letter, so the loop that skips them cannot
    // swallow the letter that ends the placeholder. Keep the two sets apart when adding to either.
    // A prefix spelled with other letters is not known here: "%I64d" is not taken as a placeholder
    // and stays in the text as written.
    return std::strchr("hlLqjzt", c) != nullptr;
}
// Decides whether the characters after a percent sign form a placeholder at all. The letter's kind
// has no further effect: %d, %s and %c each take the next argument and insert it as text, so the
// caller has to format numbers beforehand.
bool IsConversion(char c)
{
    // The percent sign is left out on purpose of this set, because FillMessageText handles the
    // doubled form before it looks for a conversion. The n is treated like the other letters: it
    // uses up one argument and is replaced by it, and nothing is written through a pointer as
    // printf would do.
    return std::strchr("diouxXeEfFgGaAcspn", c) != nullptr;
}
// Compares against the character range directly, so the result does not depend on the locale, and
// a char with a negative value is simply not a digit. The C library's isdigit would need a cast to
// unsigned char first.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Returns the text stored for id, or null when the table has no such id; an empty table also gives
// null. The table must be in ascending order of id, which is not checked here at run time, so a
// table other than kStrings needs its own guarantee. The result is the table's own text and not a
// copy: the caller must not free it, and it lives as long as what the table points to.
const char* FindStringEntry(std::span<const StringEntry> table, int32_t id)
{
    // lower_bound gives the first entry whose id is not less than the wanted one, halving the
    // range at each step. It calls the comparison with the entry first and the wanted id second,
    // so the two parameters cannot be swapped. Should an id occur twice, the first of the two
    // entries is found.
    const auto entry = std::lower_bound(table.begin(), table.end(), id,
        [](const StringEntry& e, int32_t wanted) { return e.id < wanted; });
    // The position found is only where the id would stand, so both tests are needed. In kStrings,
    // 22271 lies in a gap: the search stops at 22272, the ids differ, and the result is null. For
    // 22431, past the last entry, the search gives end(), which must not be dereferenced; that is
    // why the end test comes first.
    return entry != table.end() && entry->id == id ? entry->text : nullptr;
}

// The lookup for the built-in texts. An unknown id gives null and not an empty string, so test the
// result before making a std::string or std::string_view from it; building either from a null
// pointer is undefined. A text that is found stays valid for the whole run of the program.
const char* LoadStringResource(int32_t id)
{
    // Placeholders are still in the text that comes back, and a doubled percent sign is still
    // doubled. Passing the text through FillMessageText resolves both, even for a text that takes
    // no arguments.
    return FindStringEntry(kStrings, id);
}

// Builds the message in one pass over format, giving placeholders the arguments from left to
// right. "ElevationGrid height must have dimension %dx%d" with "3" and "4" ends in "dimension
// 3x4". A placeholder with no argument left vanishes from the text, and surplus arguments are
// ignored; neither is reported. Numbered forms such as "%1$s" are not understood and stay as
// written. The views are only read during the call, and the result owns its characters.
std::string FillMessageText(std::string_view format, std::span<const std::string_view> arguments)
{
    std::string text;
    // Saves the repeated growth while the fixed part is copied. It is not a limit: when the
    // arguments are longer than the placeholders they replace, the string grows as usual.
    text.reserve(format.size());
    // Index of the argument for the next placeholder. It counts placeholders and not characters,
    // and it moves on only when a complete placeholder has been recognised; a doubled or stray
    // percent sign leaves it alone.
    size_t next = 0;
    size_t i = 0;
    // Each way through the body moves i forward by at least one, so the loop ends. Only format is
    // scanned, never text, so a percent sign inside an inserted argument is not taken for a
    // placeholder: a URL containing "%20s" does not use up the argument after it.
    while (i < format.size()) {
        char c = format[i];
        // Ordinary characters are copied byte by byte. UTF-8 text passes through unharmed, because
        // no byte of a multi-byte sequence has the value of the percent sign.
        if (c != '%') {
            text += c;
            ++i;
            continue;
        }
        // The doubled form has to be settled before the placeholder scan. In "100%% sure" the
        // second percent sign, the space and the s would otherwise read as a placeholder of their
        // own, with the space as its flag, and would use up an argument. With this test the result
        // is "100% sure". The length is compared first because a percent sign may be the last
        // character, and indexing a string_view is not checked.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            text += '%';
            // Steps over both signs at once, so that the second one cannot start a placeholder
            // with whatever follows it.
            i += 2;
            continue;
        }
        // Flags, width, precision and length are read past: the argument is already a text.
        size_t j = i + 1;
        // From here j runs ahead while i stays on the percent sign, so the attempt can be given up
        // without losing characters. The loops must keep this order, as the parts of a placeholder
        // come in it: for "%-8.3lf" this one takes the minus, the next one "8.3", the third the l,
        // and the f is left for the conversion test. Each loop tests the length first, since
        // format need not end in a NUL byte.
        while (j < format.size() && IsFlag(format[j]))
            ++j;
        // Width and precision share one loop, so a mixture of digits, stars and points is accepted
        // without checking its form. A star takes no argument here, unlike in printf, where it
        // reads the width from an extra one: "%*d" uses one argument in all.
        while (j < format.size() && (IsDigit(format[j]) || format[j] == '*' || format[j] == '.'))
            ++j;
        // A loop and not a single test, because the length can be written with two letters, as in
        // "%lld" or "%hhd".
        while (j < format.size() && IsLengthModifier(format[j]))
            ++j;
        // The placeholder counts only if a conversion letter follows what was skipped. When the
        // format ends first, as in "%5", the length test fails and the other branch keeps the
        // characters as text.
        if (j < format.size() && IsConversion(format[j])) {
            // With too few arguments nothing is put in, but the placeholder is still dropped.
            // "Type mismatch: %s %s %s" with only "a" and "b" becomes "Type mismatch: a b " with
            // the space before the third placeholder left at the end. The argument goes through
            // ShortText with the shared bound instead of being appended directly, so keep that
            // step when changing this line.
            if (next < arguments.size())
                ShortText(arguments[next], kShownArgumentBound).AppendTo(text);
            // Counts the placeholder whether or not an argument was there for it. The index may
            // therefore run past the end of arguments, which does no harm because it is compared
            // with the size before each use.
            ++next;
            // Goes on right after the conversion letter and takes no more than that one letter. In
            // "%dx%d" the x is therefore copied as text between the two values.
            i = j + 1;
        } else {
            // Not a placeholder: the '%' stands for itself.
            text += '%';
            // Moves past the percent sign only and not to j, so the characters that were looked at
            // are read again as ordinary text. "%5y" comes out unchanged: the sign is added here,
            // then the 5 and the y by the plain branch. Going on from j would lose the 5. In
            // "%-%d" the second sign still gets its turn and starts a proper placeholder.
            ++i;
        }
    }
    // An empty format skips the loop and gives an empty string, whatever the arguments are.
    return text;
}

} // namespace orbisk
