#pragma once

// Installed as eai/VrmlHeadlessHost.h, where hosts first found the window-less host.
#include "engine/VrmlHeadlessHost.h"
