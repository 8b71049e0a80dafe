#pragma once
// Identifiers of the host's runtime instances (WexID) and virtual machines
// (ZelID), as this library sees them: plain values, copied freely. The host's
// runtime service declares them, so that the host layer needs nothing from here.

#include "host/runtime.h"
