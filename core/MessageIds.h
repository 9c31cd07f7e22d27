#pragma once

#include <cstdint>

namespace orbisk {

// The string-table ids that the engine's code names. Each id is defined here once; its text is in
// the string table (runtime/StringTable.cpp), which uses these names for them. Ids that only the
// table knows (the renderer's result texts) stay numbers there.
enum MessageId : int32_t {
    // The console's own texts.
    kStrInfoPrefix = 4000,
    kStrWarningPrefix = 4001,
    kStrErrorPrefix = 4002,
    kStrAtOrNearLine = 4003,
    kStrScriptExecutionError = 4004,
    kStrInScriptNodeAtLine = 4005,

    // Loading.
    kMsgCannotOpen = 10000,
    kMsgCompilationError = 10001,
    kMsgUnrecognizedHeader = 10002,
    kMsgDraftHeader = 10003,
    kMsgInterfaceMismatch = 10004,
    kMsgExternProtoNotFound = 10005,
    kMsgVrml1Error = 10008,
    kStrVrml1ReadError = 10009,
    kMsgGunzipError = 10500,
    kMsgCannotOpenLocalFile = 10504,
    kMsgIllegalParent = 10510,
    kMsgInfiniteRecursion = 10515,
    kMsgTooManyBrowsers = 10516,
    kMsgSelectionsTooDeep = 10517,
    kMsgLinkRefused = 10518,
    kMsgCallStackUnderflow = 10519,

    // Node fields and geometry.
    kMsgElevationGridDimension = 20000,
    kMsgIndexListLength = 20001,
    kMsgIndexListMismatch = 20002,
    kMsgBadFieldValue = 20003,
    kMsgTooFewColors = 20004,
    kMsgColorIndexRange = 20005,
    kMsgExtrusionScaleCount = 20008,
    kMsgExtrusionOrientationCount = 20009,
    kMsgFontStyleFamily = 20010,
    kMsgFontStyleStyle = 20011,
    kMsgFontStyleJustify = 20012,
    kMsgTextAllocation = 20013,
    kMsgCannotLoadMovieTexture = 20014,
    kMsgCannotLoadAudioClip = 20015,
    kMsgCannotLoadInline = 20018,
    kMsgCannotOpenInput = 20019,
    kMsgFieldNotPositive = 20021,
    kMsgFaceSetIndexRange = 20030,
    kMsgGeometryTooLarge = 20031,

    // Parsing and routes.
    kErrIllegalIs = 21000,
    kErrSetEventValue = 21001,
    kErrIsIncompatibleTypes = 21002,
    kErrRouteFromEventIn = 21003,
    kErrRouteToEventOut = 21004,
    kMsgColorCount = 21005,
    kMsgRotationCount = 21006,
    kMsgVec2fCount = 21007,
    kMsgVec3fCount = 21008,
    kMsgEndInComment = 21009,
    kMsgEndInString = 21010,
    kErrNodeNotFound = 21011,
    kErrFieldNotFoundInNode = 21012,
    kErrFieldNotFoundInProto = 21013,
    kErrRouteFieldNotFound = 21015,
    kErrRouteTypes = 21016,
    kErrNoEventOutForField = 21017,
    kErrNoEventInForField = 21018,
    kErrSyntax = 22027,

    // VRML 1.0 reading: the texts that go inside kStrVrml1ReadError with the line.
    kMsgVrml1CannotReadField = 22201,
    kMsgVrml1CannotReadValue = 22202,
    kMsgVrml1BadSeparator = 22203,
    kMsgVrml1UnknownField = 22204,
    kMsgVrml1BadFieldSpecifications = 22205,
    kMsgVrml1EofInComment = 22207,
    kMsgVrml1PrematureEnd = 22208,
    kMsgVrml1UnknownReference = 22209,
    kMsgVrml1NoName = 22210,
    kMsgVrml1InvalidDefinition = 22211,
    kMsgVrml1ExpectedChar = 22212,
    kMsgVrml1ExpectedCharGotEof = 22213,
    kMsgVrml1UnknownClass = 22214,
    kMsgVrml1UnknownBitMaskValue = 22216,
    kMsgVrml1EofInBitMask = 22217,
    kMsgVrml1BadBitMaskSeparator = 22218,
    kMsgVrml1BadBoolNumber = 22219,
    kMsgVrml1BadBoolName = 22220,
    kMsgVrml1UnknownEnumValue = 22222,

    // Renderer.
    kStrRlCompatibility = 22250,
    kMsgCannotCopyObject = 22260,
    kMsgCannotCreateViewport = 22265,
    kMsgNoPaintDevice = 22274,
    kMsgPaintFailed = 22275,
    kMsgNoActivateDevice = 22276,
    kMsgRendererInitialisation = 22279,
};

} // namespace orbisk
