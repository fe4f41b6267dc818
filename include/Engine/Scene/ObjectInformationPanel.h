#pragma once
// The object-information panel's behaviour: picking geometry objects under a viewport pixel
// (repeated picks at one pixel cycle from near to far), showing and hiding the selection's
// debug drawing, toggling its visibility, and describing it line by line in the debug
// overlay's console. The panel itself (its font and state) is made and kept by the graphics
// layer (CObjectInformationPanel in Engine/Graphics/BitmapFont.h); the objects it picks from
// are the registered CObjectInformation objects, which it never owns. A selected object that
// goes away is forgotten when it unregisters.

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Scene/ObjectInformation.h"

#include <d3dx9math.h>

#include <string>

class Mesh;

// The four channels as "%.2f %.2f %.2f %.2f".
std::string ColourText(const D3DCOLORVALUE& colour);
// The mesh's vertex layout: "S: " with the position kind, normal, colours and texture sets,
// then the tangent stream when the material needs one and the skinning stream when skinned.
std::string VertexFormatText(const Mesh& mesh);
