// How the screensaver adapts to the machine once the device exists: the samplers' filters by
// the device's caps with the fixed render states, the font of the interface language sized
// for the back buffer, and the device reset, after which the filters are applied again.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Graphics/DeviceStateManager.h"

namespace {

// Adapters whose linear mip filter is refused (whatever the vendor).
constexpr DWORD kNoLinearMipDeviceIds[] = {0x20, 0x28, 0x29, 0x2C, 0x2D, 0xA0};

// The best filter the caps offer, from the anisotropic, linear and point bits; none when the
// caps offer none of them.
bool ChooseFilter(DWORD caps, bool anisotropicAllowed, DWORD anisotropicBit, DWORD linearBit, DWORD pointBit,
                  DWORD& filter)
{
    if (anisotropicAllowed && (caps & anisotropicBit))
        filter = D3DTEXF_ANISOTROPIC;
    else if (caps & linearBit)
        filter = D3DTEXF_LINEAR;
    else if (caps & pointBit)
        filter = D3DTEXF_POINT;
    else
        return false;
    return true;
}

} // namespace

void CScreensaverApp::ApplyTextureFiltering()
{
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    const bool anisotropic = ReadIntSetting(m_Settings, ScreensaverSetting::kDisableAnisotropicFiltering) == 0;
    DWORD magnification = 0, minification = 0;
    const bool hasMagnification = ChooseFilter(filterCaps, anisotropic, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                               D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT, magnification);
    const bool hasMinification = ChooseFilter(filterCaps, anisotropic, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                              D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT, minification);
    for (DWORD sampler = 0; sampler < DeviceStateManager::kSamplerCount; ++sampler) {
        if (hasMagnification)
            m.SetSamplerState(sampler, D3DSAMP_MAGFILTER, magnification);
        if (hasMinification)
            m.SetSamplerState(sampler, D3DSAMP_MINFILTER, minification);
    }

    if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
        const DWORD deviceId = m_Adapters[0].identifier.DeviceId;
        bool linearRefused = false;
        for (DWORD refused : kNoLinearMipDeviceIds)
            linearRefused = linearRefused || deviceId == refused;
        DWORD mipFilter = D3DTEXF_NONE;
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !linearRefused)
            mipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        if (mipFilter != D3DTEXF_NONE)
            for (DWORD sampler = 0; sampler < DeviceStateManager::kSamplerCount; ++sampler)
                m.SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    }

    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},         {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},          {D3DRS_ZENABLE, TRUE},
        {D3DRS_LIGHTING, TRUE},                 {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},         {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},                 {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},          {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& state : states)
        m.SetRenderState(state.first, state.second);

    const UINT mipLevels = UINT(int(*m_Tuning.GetFloatOr("MipMapNumber", 0.0f)));
    for (int group = 0; group < Map::kMipGroupCount; ++group)
        Map::SetMipLevelCount(Map::EMipGroup(group), mipLevels);
}

void CScreensaverApp::ChooseFont()
{
    if (GetLanguage() == "ru")
        m_Font.LoadFromResource("rusfont.fnt");
    else if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");

    // 15 pixels of a 768-line screen, larger on narrow screens. A font without lines (its
    // resource missing) keeps the scale at 1 rather than dividing by zero.
    const int lineHeight = m_Font.GetLineHeight();
    m_fTextScale = lineHeight > 0 ? m_fScaleY * 15.0f / float(lineHeight) * GetFontScaling() : 1.0f;
    const float grey = 110.0f / 255.0f;
    m_TextColour[0] = m_TextColour[1] = m_TextColour[2] = grey;
    m_TextColour[3] = 1.0f;
    m_TextBatch.SetFont(&m_Font);
}

// ---- Device reset ----

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    if (DeviceStateManager::GetInstance()->ResetDevice(m_pPresentParams))
        m_pGlobalTimer->Resume();
    ApplyTextureFiltering();
    return S_OK;
}

void CScreensaverApp::ResizeDevice()
{
    if (!m_pd3dDevice)
        return;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    if (m_bWindowed) {
        m_d3dpp.BackBufferWidth = UINT(client.right - client.left);
        m_d3dpp.BackBufferHeight = UINT(client.bottom - client.top);
    }
    DeviceStateManager::GetInstance()->ResetDevice(m_pPresentParams);
    ApplyTextureFiltering();
}
