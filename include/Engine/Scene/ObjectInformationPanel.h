#pragma once
// The object-information panel: picks geometry objects under a viewport pixel (repeated picks
// at one pixel cycle from near to far), shows and hides the selection's debug drawing, toggles
// its visibility, and describes it line by line in the debug overlay's console.
//
// Ownership: one process-wide panel, made on first use and destroyed at exit. It draws with
// the graphics layer's shared font (BitmapFont::GetShared, read from "NewFont.fnt"), which it
// does not own, and picks from the registered CObjectInformation objects, which it never owns
// either; a selected object that goes away is forgotten when it unregisters. It holds no
// device resource of its own (the font's texture is managed). Main thread only.

#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Scene/ObjectInformation.h"
#include "Engine/Utils/Singleton.h"

#include <d3dx9math.h>
#include <windows.h>

#include <string>
#include <vector>

class Camera;
class GeomObject;
class Mesh;

struct CObjectInformationPanel : public singleton<CObjectInformationPanel> {
    // Nothing picked, no camera, drawing with the shared font.
    CObjectInformationPanel();
    CObjectInformationPanel(const CObjectInformationPanel&) = delete;
    CObjectInformationPanel& operator=(const CObjectInformationPanel&) = delete;

    // Stores the camera's view and projection for picking; a null camera changes nothing.
    void SetCamera(Camera* camera);
    GeomObject* GetSelectedObject() const { return m_SelectedObject; }
    // Hides the previous selection's debug drawing, shows the new one's; answers it.
    GeomObject* SetSelectedObject(GeomObject* object);
    // Kind 0 picks at the viewport pixel (x, y), kind 1 toggles the selection's visibility.
    void HandleInput(int kind, int x, int y);
    // The selected object described line by line in the debug overlay's console.
    void Describe();
    // Forgets the object when it is the selection (it is going away).
    void Forget(CObjectInformation* object);
    void ReloadFont();

    BitmapFont& m_Font;
    Camera* m_Camera = nullptr;
    std::vector<CObjectInformation*> m_Records;
    int m_PickedIndex = -1;
    POINT m_LastPickPoint = {0, 0};
    GeomObject* m_SelectedObject = nullptr;
    D3DMATRIX m_View = {};
    D3DMATRIX m_Projection = {};
};

// The four channels as "%.2f %.2f %.2f %.2f".
std::string ColourText(const D3DCOLORVALUE& colour);
// The mesh's vertex layout: "S: " with the position kind, normal, colours and texture sets,
// then the tangent stream when the material needs one and the skinning stream when skinned.
std::string VertexFormatText(const Mesh& mesh);
