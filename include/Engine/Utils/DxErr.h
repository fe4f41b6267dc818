#pragma once
// Names and descriptions of DirectX result codes for log lines.
#include <windows.h>

const char* DXGetErrorString(HRESULT hr);
const char* DXGetErrorDescription(HRESULT hr);
