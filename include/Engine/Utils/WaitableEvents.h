#pragma once
// Looks at waitable objects without waiting.

#include <windows.h>

// The event (or other waitable object) is set now; false for none.
inline bool IsSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
