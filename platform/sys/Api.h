#pragma once

// What liborbisk.so shows its hosts. The engine's libraries are compiled with hidden visibility;
// a class or function marked ORBISK_API is what a host links against.
#define ORBISK_API __attribute__((visibility("default")))
