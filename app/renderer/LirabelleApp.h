#pragma once
// The renderer's product: two red glass hearts with gold, floating and turning over a bed of
// roses that the glass bends, seen by a slowly turning camera. On the screensaver application
// it loads the scene pack, gives the glass and gold their reflection maps and effects, finds
// the hearts and the camera, and every frame turns the hearts, updates the scene and draws
// each glass heart last with its own refraction values.
//
// Ownership: the scene (owned by the screensaver layer) owns every object and material named
// here; the product borrows them and never deletes them. It owns one reference to each of its
// four reflection textures, which ReleaseProductObjects gives back; each material it gives a
// cube holds a reference of its own until the scene goes. The rose picture is the scene's.
// The hearts' noise and the camera's turn are modifiers held here; the objects they are attached
// to only point at them, and the scene goes before the application object does.
// Textures are in the managed pool: a device reset drops nothing here.
//
// Index: the class with its operations in table order; set-up; frame; members. The product's
// music lives in LirabelleMusic.cpp.

#include "Engine/Scene/ObjectModifiers.h"
#include "Engine/Scene/SceneGraph.h"
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Utils/ComHolder.h"

#include <d3dx9.h>

#include <set>
#include <string>
#include <vector>

// The clear colour from three tuning values: each truncated toward zero, its low byte taken.
D3DCOLOR ClearColourFromTuning(float red, float green, float blue);

// The product's settings defaults over the screensaver layer's.
void DeclareProductSettingDefaults(CScreensaverApp& application);

class CLirabelleApp : public CScreensaverApp {
public:
    explicit CLirabelleApp(std::string commandLine);
    ~CLirabelleApp() override;

    // ---- Operations of the application table ----

    // The first three seconds of rendering fade the picture, the sounds and the music in along
    // a quarter sine; the first frame starts the music, every frame steps the player.
    HRESULT UpdateFrame() override;
    // Creates the scene, loads "lirabelle.qpk" with the loading screen, gives every camera the
    // application's aspect, then sets up the product's materials, hearts and camera.
    void LoadScene() override;
    // The screensaver layer's sound set-up, then the built-in track or, with "UsePlaylist",
    // the existing entries of the "PlayList" value.
    void InitSound() override;
    // The product's defaults: the video mode, and the desktop's resolution and full-size
    // textures on a capable adapter.
    void DeclareSettingDefaults() override;
    // Gives back the four reflection textures; a second call has nothing left to give.
    void ReleaseProductObjects() override;
    // The frame's scene step: camera, clear colour, the hearts' turn, the scene, the glass.
    void AnimateScene() override;
    // A heart-noise parameter reaches the hearts' noise at once (its seed only counts at the
    // start); the camera's speed its turn, from the angle it has reached.
    void OnTuningChange(const std::string& name, float* value) override;

    // ---- Set-up ----

    void SetupProductScene();
    void SetupCameraRotation();
    // Reads the heart-noise parameters into the four noise modifiers and attaches them to the
    // hearts, each heart's turn before its offset.
    void ApplyHeartNoise();
    // Writes the object's refraction values into the technique of each of its materials:
    // (1 / field of view, BottomDepth, 1 − ExpansionFactor, DisplFactor), the camera
    // direction and the refraction matrix. Skipped without a current camera or with a field
    // of view of 0.
    void SetRefractionParameters(const std::string& objectName);
    void RotateHearts();

    // ---- Members ----

    // Once per process: the music has not been started, the full volumes not applied after
    // the fade.
    static bool s_bStartMusicPending;
    static bool s_bFullVolumePending;

    IDirect3DBaseTexture9* m_pRoseTexture = nullptr; // the scene's
    CComHolder<IDirect3DCubeTexture9> m_pEnvironmentCubeTexture;
    CComHolder<IDirect3DCubeTexture9> m_pSpecularCubeTexture;
    CComHolder<IDirect3DTexture9> m_pSphereEnvTexture;
    CComHolder<IDirect3DTexture9> m_pSphereSpecTexture;
    std::vector<GeomObject*> m_RefractiveHearts;
    Object* m_pHeart01 = nullptr;
    Object* m_pHeart02 = nullptr;
    D3DXMATRIX m_Heart01Base;
    D3DXMATRIX m_Heart02Base;
    float m_HeartAngle = 0.0f;
    CNoiseRotation m_HeartNoiseRotation01;
    CNoiseTranslation m_HeartNoiseTranslation01;
    CNoiseRotation m_HeartNoiseRotation02;
    CNoiseTranslation m_HeartNoiseTranslation02;
    // Made before the program seeds the random generator: every run starts at one angle.
    CRotationModifierZ m_CameraRotation;
    Camera* m_pRotatingCamera = nullptr;
    D3DXMATRIX m_RefractionMatrix;

    // Where the product's textures come from when the current folder has none: the program's
    // own resources unless a test gives another source.
    Storage::IStorage* m_TextureResources = &m_ProgramResources;

private:
    // The fade-in's level along a quarter sine over the first three seconds, applied to the
    // sounds and the music; full volume once when it is over.
    void UpdateFadeIn();
    // Starts the music on the first call, then steps the player.
    void UpdateMusic();
    // The sounds and the music at level × 100 % of the user's volumes.
    void SetFadeVolumes(float level);
    // Gives each material of the objects' meshes its maps and effect, once however many
    // meshes share it; a material already in the set is left as it is.
    void MakeReflective(const std::vector<GeomObject*>& objects, bool refracting, std::set<Material*>& prepared);
    void FindHeart(const char* name, Object*& heart, D3DXMATRIX& base);
    CComHolder<IDirect3DCubeTexture9> CreateCubeTexture(const char* fileName);
    CComHolder<IDirect3DTexture9> CreateSphereTexture(const char* fileName);
    void ReadHeartNoise();
    // The file's bytes from m_TextureResources; empty when it has none.
    std::string ReadTextureResource(const char* fileName);
    void DrawRefractiveHearts();

    Storage::CResourceStorage m_ProgramResources;
};
