// Mode texts for serial ports, read the way the Win32 BuildCommDCB reads them:
// the classic form "9600,n,8,1[,x|p]" (with "COMn:" before it if wanted, and
// the two-digit rate abbreviations 11, 15, 30, 60, 12, 24, 48, 96, 19) and the
// key form "baud=9600 parity=n data=8 stop=1 xon=off octs=off odsr=off dtr=on
// rts=on". Backends that have no BuildCommDCB of their own use this parser.
#pragma once

#include "platform/Platform.h"

namespace vestra::platform {

// Fills state from text. Parts the text leaves out keep their value in state;
// the classic form sets the flow-control members as BuildCommDCB does (none,
// DTR and RTS enabled, unless ",x" or ",p" says otherwise). On failure state
// is left unchanged.
bool ParseModeText(const char* text, CommState* state);

}  // namespace vestra::platform
