#pragma once

namespace orbisk {

// The product's name, maker, version (major, minor, patch and build) and legal notice. The build
// makes their definitions from the project's version and names in the top CMakeLists.txt, the
// one place they are written.
extern const char* const kProductName;
extern const char* const kProductMaker;
extern const char* const kProductVersion;
extern const char* const kProductLegalNotice;

} // namespace orbisk
