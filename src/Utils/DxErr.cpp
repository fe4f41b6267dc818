/*
 * Forwards both error-text lookups to the narrow-character DirectX 9 error library.
 */
#include "Engine/Utils/DxErr.h"

#include <dxerr9.h>

const char* DXGetErrorString(HRESULT hr) { return DXGetErrorString9A(hr); }
const char* DXGetErrorDescription(HRESULT hr) { return DXGetErrorDescription9A(hr); }
