// The product's scene: loading the pack, the reflection textures, the glass and gold
// materials, the hearts and the turning camera.
#include "LirabelleApp.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/ScreensaverSettings.h"

#include <tuple>

namespace {

const char kSceneFile[] = "lirabelle.qpk";
const char kRoseMaterial[] = "Rosescreen 01";
// Besides ".*" for every object, FindSceneObjects gets these patterns, where each "." stands for
// any one character, so "Heart_red.." also covers "Heart_red01".
const char kGlassPattern[] = "Heart_red..";
const char kGoldPattern[] = "(Heart_gold..)|(Goldwire..)";
const char kGlassEffect[] = "VertexReflectionRefractionSpecular";
const char kGoldEffect[] = "VertexReflectionSpecular";
const char kCamera[] = "Camera01";
// The refraction camera's view scaled so the rose picture spans its width.
constexpr float kRefractionScale = 0.000625f;

// A reflection slot gets the cube and, for devices that read no cube, the sphere picture.
void GiveReflection(Material& material, int slot, IDirect3DCubeTexture9* cube, IDirect3DTexture9* sphere)
{
    auto& map = static_cast<EnvironmentMap&>(material.GetMap(slot));
    // A null cube or sphere is skipped, but the slot is marked present either way.
    if (cube)
        map.SetCubeTexture(cube);
    if (sphere)
        map.AddFrame(sphere);
    material.SetMapPresent(slot, true);
}

} // namespace

void CLirabelleApp::LoadScene()
{
    m_bHighQualityTextures = ReadIntSetting(m_Settings, ScreensaverSetting::kHighQualityTextures);
    m_pMainScene = new Scene(m_pd3dDevice.Get());
    LogPrint("Loading scene...\n");
    // The pack is parsed first for its item count, which sets the total before the load, and the
    // load is handed this application object.
    m_nTotalItems = unsigned(m_pMainScene->ParseSceneFile(kSceneFile));
    m_pMainScene->LoadScene(kSceneFile, this);
    // The hierarchy is updated before the cameras and the product set-up below read the loaded
    // objects.
    m_pMainScene->GetRoot()->UpdateHierarchy();
    LogPrint("Loading scene completed\n");
    LogPrint("Setting cameras...\n");
    // Every camera in the pack gets the window's aspect, not only the one that turns.
    for (Camera* camera : FindSceneObjects(*m_pMainScene, ".*").Cameras())
        camera->SetAspectRatio(m_fAspectRatio);
    LogPrint("Settings cameras completed\n");
    // The order is needed: the glass materials get their effect here, the camera step then builds
    // m_RefractionMatrix, and the refraction values that follow need both.
    SetupProductScene();
    SetupCameraRotation();
    // The glass's first frame draws it in the scene's queue: it needs its values before that,
    // and its technique and the refraction matrix exist only now.
    SetRefractionParameters("Heart_red01");
}

void CLirabelleApp::SetupProductScene()
{
    // Without this material m_pRoseTexture stays null, and the glass still gets a projection slot
    // marked present with no picture.
    if (Material* roses = m_pMainScene->FindMaterial(kRoseMaterial))
        m_pRoseTexture = roses->GetMap(kMapKindDiffuse).GetFirstTexture();
    else
        LogPrint("Material \"%s\" not found: the glass shows no roses\n", kRoseMaterial);
    // Each texture comes from the current folder first, then from m_TextureResources. A texture
    // found in neither leaves a null holder, which GiveReflection skips.
    m_pEnvironmentCubeTexture = CreateCubeTexture("Environment.dds");
    m_pSpecularCubeTexture = CreateCubeTexture("Specular.dds");
    m_pSphereEnvTexture = CreateSphereTexture("Sphere_env.jpg");
    m_pSphereSpecTexture = CreateSphereTexture("Sphere_spec.jpg");

    // One set serves both calls, so a material shared by glass and gold meshes gets the glass
    // treatment, the first call, only.
    std::set<Material*> prepared;
    // These objects are kept because DrawRefractiveHearts draws them itself every frame.
    m_RefractiveHearts = FindSceneObjects(*m_pMainScene, kGlassPattern).Geometry();
    MakeReflective(m_RefractiveHearts, true, prepared);
    MakeReflective(FindSceneObjects(*m_pMainScene, kGoldPattern).Geometry(), false, prepared);

    FindHeart("Heart_01", m_pHeart01, m_Heart01Base);
    FindHeart("Heart_02", m_pHeart02, m_Heart02Base);
    ApplyHeartNoise();
}

void CLirabelleApp::MakeReflective(const std::vector<GeomObject*>& objects, bool refracting,
                                   std::set<Material*>& prepared)
{
    for (GeomObject* object : objects)
        for (unsigned i = 0; i < object->GetMeshCount(); ++i) {
            Material* material = object->GetMesh(i)->GetMaterial();
            // insert returns false as its second value for a material already prepared, so a
            // material used by several meshes is set up once.
            if (!material || !prepared.insert(material).second)
                continue;
            GiveReflection(*material, kMapKindEnvironment, m_pEnvironmentCubeTexture.Get(), m_pSphereEnvTexture.Get());
            if (refracting) {
                // With no rose picture the projection slot is still switched on, just empty.
                if (m_pRoseTexture)
                    material->GetMap(kMapKindProjection).AddFrame(m_pRoseTexture);
                material->SetMapPresent(kMapKindProjection, true);
            }
            GiveReflection(*material, kMapKindSpecular, m_pSpecularCubeTexture.Get(), m_pSphereSpecTexture.Get());
            // The effect is chosen per material: refracting glass gets the
            // reflection-refraction-specular effect, gold the reflection-specular one.
            material->SetEffectPattern(refracting ? kGlassEffect : kGoldEffect);
        }
}

void CLirabelleApp::FindHeart(const char* name, Object*& heart, D3DXMATRIX& base)
{
    // A missing heart stays null, and RotateHearts and ApplyHeartNoise skip it. Its base keeps the
    // identity set by the constructor.
    heart = m_pMainScene->FindObject(name, kObjectTypeAny);
    // The pose loaded from the pack becomes the base that each frame's turn is multiplied onto, so
    // the turn never builds on last frame's matrix.
    if (heart)
        base = heart->GetLocalMatrix();
    else
        LogPrint("Object \"%s\" not found: it does not turn\n", name);
}

void CLirabelleApp::SetupCameraRotation()
{
    m_pRotatingCamera = m_pMainScene->FindCamera(kCamera);
    if (!m_pRotatingCamera) {
        LogPrint("Camera \"%s\" not found: the scene's own camera stays\n", kCamera);
        return;
    }
    // The view must be current before it is captured: the refraction matrix is taken once from the
    // start view, before the rotation modifier moves the camera.
    m_pRotatingCamera->UpdateView();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, kRefractionScale, kRefractionScale, 1.0f);
    // The result is view × scale(0.000625, 0.000625, 1): x and y shrink and z is kept, so a
    // view-space x of 1600 becomes 1.0.
    D3DXMatrixMultiply(&m_RefractionMatrix, &m_pRotatingCamera->GetViewMatrix(), &scaling);
    // The speed is set from tuning before the modifier is attached to the camera.
    m_CameraRotation.SetSpeed(*m_Tuning.GetFloat("CameraRotationSpeed"));
    m_pRotatingCamera->AddModifier(&m_CameraRotation);
}

// ---- Heart noise ----

void CLirabelleApp::ApplyHeartNoise()
{
    // The tuned values are read in before the modifiers are attached, so they carry them from the
    // start.
    ReadHeartNoise();
    const std::tuple<Object*, CNoiseRotation*, CNoiseTranslation*> hearts[] = {
        {m_pHeart01, &m_HeartNoiseRotation01, &m_HeartNoiseTranslation01},
        {m_pHeart02, &m_HeartNoiseRotation02, &m_HeartNoiseTranslation02}};
    for (const auto& [heart, rotation, translation] : hearts)
        if (heart) {
            heart->AddModifier(rotation);
            heart->AddModifier(translation);
        }
}

void CLirabelleApp::ReadHeartNoise()
{
    // The tuple lists translation before rotation, the reverse of ApplyHeartNoise. Both are used
    // through their CNoiseCoord base.
    const std::tuple<const char*, CNoiseCoord*, CNoiseCoord*> hearts[] = {
        {"01", &m_HeartNoiseTranslation01, &m_HeartNoiseRotation01},
        {"02", &m_HeartNoiseTranslation02, &m_HeartNoiseRotation02}};
    for (const auto& [number, translation, rotation] : hearts) {
        // number is copied into the lambda because C++17 lambdas cannot capture a structured
        // binding.
        const auto read = [&, number = number](const char* group) {
            // The names are built as "HeartNoise", then "01" or "02", then the group and the axis,
            // for example "HeartNoise01TranslationFreqX".
            const std::string name = std::string("HeartNoise") + number + group;
            return D3DXVECTOR3(*m_Tuning.GetFloat(name + "X"), *m_Tuning.GetFloat(name + "Y"),
                               *m_Tuning.GetFloat(name + "Z"));
        };
        translation->SetFrequency(read("TranslationFreq"));
        translation->SetStrength(read("TranslationStrength"));
        // The seed goes in as the noise phase.
        translation->SetPhase(read("TranslationSeed"));
        rotation->SetFrequency(read("RotationFreq"));
        rotation->SetStrength(read("RotationStrength"));
        rotation->SetPhase(read("RotationSeed"));
    }
}

// ---- Textures ----

CComHolder<IDirect3DCubeTexture9> CLirabelleApp::CreateCubeTexture(const char* fileName)
{
    CComHolder<IDirect3DCubeTexture9> cube;
    if (SUCCEEDED(D3DXCreateCubeTextureFromFileA(m_pd3dDevice.Get(), fileName, cube.Receive())))
        return cube;
    // The resource form of the loader is missing from some D3DX builds; the bytes serve.
    const std::string bytes = ReadTextureResource(fileName);
    // Empty bytes skip the in-memory load, so the cube comes back null, and nothing is logged on
    // this path.
    if (!bytes.empty())
        D3DXCreateCubeTextureFromFileInMemory(m_pd3dDevice.Get(), bytes.data(), UINT(bytes.size()), cube.Receive());
    return cube;
}

CComHolder<IDirect3DTexture9> CLirabelleApp::CreateSphereTexture(const char* fileName)
{
    CComHolder<IDirect3DTexture9> texture;
    // D3DX_DEFAULT_NONPOW2 keeps the file's own size. One level means no mipmaps, in the managed
    // pool.
    if (SUCCEEDED(D3DXCreateTextureFromFileExA(m_pd3dDevice.Get(), fileName, D3DX_DEFAULT_NONPOW2,
                                               D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                               D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture.Receive())))
        return texture;
    const std::string bytes = ReadTextureResource(fileName);
    // A failure is logged only when both the folder and the resource fail, and an empty resource
    // counts as a failure.
    if (bytes.empty() ||
        FAILED(D3DXCreateTextureFromFileInMemoryEx(m_pd3dDevice.Get(), bytes.data(), UINT(bytes.size()),
                                                   D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN,
                                                   D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                   texture.Receive())))
        LogPrint("FAILED to load %s texture\n", fileName);
    return texture;
}

std::string CLirabelleApp::ReadTextureResource(const char* fileName)
{
    // A null source is allowed and reads as "no file".
    Storage::IStorageFile* file = m_TextureResources ? m_TextureResources->Open(fileName) : nullptr;
    if (!file)
        return std::string();
    // The string is sized from Size() and filled by a single Read. The file is then closed through
    // the same storage that opened it.
    std::string bytes(file->Size(), '\0');
    file->Read(bytes.data(), uint32_t(bytes.size()));
    m_TextureResources->Close(file);
    return bytes;
}
