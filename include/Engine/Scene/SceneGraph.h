#pragma once
// The scene graph: a tree of named objects (plain objects, lights, cameras, and the geometry
// objects built on them) that animate by key frames, carry modifiers, turn toward the camera
// as billboards, and hand the device its view, projection and lights each frame; the mesh
// parts that geometry objects draw through their materials; occluders and the static-object
// octree; and the Scene that loads a scene file into that tree and draws it every frame
// through its render queue. Around it: object modifiers, the free-fly camera with its saved
// states (and its orbiting variant), the debug overlay, the object-information panel, mesh
// queries and render dumps.
//
// Ownership: the scene owns every object it registered, its root, its materials, its texture
// cache, its occluder set and its static-object octree (whose records only point at the
// objects); an object it refuses (a taken name) it deletes at once. An
// object owns neither its children nor its modifiers; the owner of a modifier (the
// application) destroys it. A geometry object holds its mesh parts through their intrusive
// counts and its render-queue parts through shared pointers; the scene's queue only points at
// them. A light list points at its lights without owning them. Copies of an object share its
// key-frame data until one detaches it. g_pCurrentCamera, g_pSceneCamera, g_pCurrentObject and
// the debug overlay are plain pointers that their setters own nothing through; a camera or a
// scene that goes clears the ones naming it. The free-fly camera, the orbiting free-fly camera
// and the debug overlay are process-wide singletons destroyed at exit (each camera writing
// its own states file then), and so is the list of object records, which outlive the geometry
// objects that acquired them, and the object-information panel, which draws with the graphics
// layer's shared font and only points at the object it selected, which it forgets when that
// object goes. Mesh parts share their bytes and pooled buffers
// with their copies; the scene owns their materials, including the default materials made for
// names it does not hold (Mesh.h).
//
// Device resets: nothing here owns a device resource directly. The device state manager keeps
// the transforms and lights that cameras and light lists set and gives them back to the device
// after a reset; the buffer pools refill the meshes' buffers from their CPU copies.
//
// Threads: the main thread only; nothing here is locked.

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Scene/DebugInfo.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/ObjectInformationPanel.h"
#include "Engine/Scene/ObjectModifiers.h"
#include "Engine/Scene/Occluders.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Scene/RenderDump.h"
#include "Engine/Scene/RoundControlledCamera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Scene/SceneObjectRange.h"
