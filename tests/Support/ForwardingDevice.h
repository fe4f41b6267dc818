/*
 * Wraps a real Direct3D 9 device behind the same interface: each device method first adds one to
 * its own slot in m_Calls, indexed by EMethod, then passes its arguments unchanged to m_Device and
 * returns that device's answer. AddRef and Release are the exceptions: they only count and return
 * the new count, and never reach the real device. A test builds the wrapper around a device it
 * owns, hands the wrapper to the code under test, and afterwards reads Calls for the methods it
 * cares about. ResetCounts between phases lets it measure one phase alone, such as a single frame.
 * A subclass changes one method's answer by overriding it; the count for that method only stays
 * right if the override still calls this class's version.
 */
#pragma once
// A Direct3D 9 device that forwards every call to a real device and counts the calls by
// method, so tests and benchmarks can see what reached the device. Every method is virtual:
// a test overrides one to make the device answer differently (for example a failing Reset).
// The wrapper is not reference counted; it lives as long as its owner keeps it.

#include <d3d9.h>

#include <array>

// Derives straight from the interface, so a pointer to it can go anywhere an IDirect3DDevice9
// pointer is taken. The overrides below fill the interface's table with the counting versions, so
// code under test cannot tell it from a plain device except through the answers a subclass
// changes.
class CForwardingDevice : public IDirect3DDevice9 {
public:
    // One enumerator per counted method, used only as an index into m_Calls. A method added to the
    // wrapper needs its own enumerator placed before kMethodCount, since that last value gives the
    // array its size; an enumerator placed after it would index past the array's end.
    enum EMethod {
        kQueryInterface,
        kAddRef,
        kRelease,
        kTestCooperativeLevel,
        kGetAvailableTextureMem,
        kEvictManagedResources,
        kGetDirect3D,
        kGetDeviceCaps,
        kGetDisplayMode,
        kGetCreationParameters,
        kSetCursorProperties,
        kSetCursorPosition,
        kShowCursor,
        kCreateAdditionalSwapChain,
        kGetSwapChain,
        kGetNumberOfSwapChains,
        kReset,
        kPresent,
        kGetBackBuffer,
        kGetRasterStatus,
        kSetDialogBoxMode,
        kSetGammaRamp,
        kGetGammaRamp,
        kCreateTexture,
        kCreateVolumeTexture,
        kCreateCubeTexture,
        kCreateVertexBuffer,
        kCreateIndexBuffer,
        kCreateRenderTarget,
        kCreateDepthStencilSurface,
        kUpdateSurface,
        kUpdateTexture,
        kGetRenderTargetData,
        kGetFrontBufferData,
        kStretchRect,
        // Counts ColorFill: the enumerator is spelt differently from the method, so a search for
        // the method's name will not find this slot.
        kColourFill,
        kCreateOffscreenPlainSurface,
        kSetRenderTarget,
        kGetRenderTarget,
        kSetDepthStencilSurface,
        kGetDepthStencilSurface,
        kBeginScene,
        kEndScene,
        kClear,
        kSetTransform,
        kGetTransform,
        kMultiplyTransform,
        kSetViewport,
        kGetViewport,
        kSetMaterial,
        kGetMaterial,
        kSetLight,
        kGetLight,
        kLightEnable,
        kGetLightEnable,
        kSetClipPlane,
        kGetClipPlane,
        kSetRenderState,
        kGetRenderState,
        kCreateStateBlock,
        kBeginStateBlock,
        kEndStateBlock,
        kSetClipStatus,
        kGetClipStatus,
        kGetTexture,
        kSetTexture,
        kGetTextureStageState,
        kSetTextureStageState,
        kGetSamplerState,
        kSetSamplerState,
        kValidateDevice,
        kSetPaletteEntries,
        kGetPaletteEntries,
        kSetCurrentTexturePalette,
        kGetCurrentTexturePalette,
        kSetScissorRect,
        kGetScissorRect,
        kSetSoftwareVertexProcessing,
        kGetSoftwareVertexProcessing,
        kSetNPatchMode,
        kGetNPatchMode,
        kDrawPrimitive,
        kDrawIndexedPrimitive,
        kDrawPrimitiveUP,
        kDrawIndexedPrimitiveUP,
        kProcessVertices,
        kCreateVertexDeclaration,
        kSetVertexDeclaration,
        kGetVertexDeclaration,
        kSetFVF,
        kGetFVF,
        kCreateVertexShader,
        kSetVertexShader,
        kGetVertexShader,
        kSetVertexShaderConstantF,
        kGetVertexShaderConstantF,
        kSetVertexShaderConstantI,
        kGetVertexShaderConstantI,
        kSetVertexShaderConstantB,
        kGetVertexShaderConstantB,
        kSetStreamSource,
        kGetStreamSource,
        kSetStreamSourceFreq,
        kGetStreamSourceFreq,
        kSetIndices,
        kGetIndices,
        kCreatePixelShader,
        kSetPixelShader,
        kGetPixelShader,
        kSetPixelShaderConstantF,
        kGetPixelShaderConstantF,
        kSetPixelShaderConstantI,
        kGetPixelShaderConstantI,
        kSetPixelShaderConstantB,
        kGetPixelShaderConstantB,
        kDrawRectPatch,
        kDrawTriPatch,
        kDeletePatch,
        kCreateQuery,
        // Not a method but the number of enumerators above it, which sizes m_Calls. Passing it to
        // Calls reads one slot past the end of the array.
        kMethodCount
    };

    // Stores the pointer without calling AddRef on it, and the destructor does not Release it, so
    // the caller keeps ownership and the real device must outlive every forwarded call. A null
    // device is accepted here, but any forwarded call would dereference it; only AddRef, Release,
    // Calls and ResetCounts work without one.
    explicit CForwardingDevice(IDirect3DDevice9* device) : m_Device(device) {}
    // Virtual, so a test's subclass is destroyed fully when deleted through a CForwardingDevice
    // pointer. It leaves the real device untouched.
    virtual ~CForwardingDevice() = default;
    // Copying is removed: a copy would share m_Device while keeping its own counts, so one
    // device's calls would be split between two tallies and neither would show the whole.
    CForwardingDevice(const CForwardingDevice&) = delete;
    CForwardingDevice& operator=(const CForwardingDevice&) = delete;

    // Gives a test the real device itself, for example to read state the wrapper forwarded. Calls
    // made through this pointer bypass the wrapper and are not counted.
    IDirect3DDevice9* Real() const { return m_Device; }
    // method must be below kMethodCount, since the array is indexed without a bounds check. A slot
    // that passes the largest unsigned value wraps back to 0.
    unsigned Calls(EMethod method) const { return m_Calls[method]; }
    // Zeroes every slot, AddRef and Release included, so the next AddRef returns 1 again. Calls
    // made before this point no longer show in any count.
    void ResetCounts() { m_Calls.fill(0); }

    // Both the answer and the interface pointer come from the real device, so a query for
    // IDirect3DDevice9 hands back the real device rather than this wrapper, and calls made through
    // that pointer are not counted here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        ++m_Calls[kQueryInterface];
        return m_Device->QueryInterface(riid, ppvObject);
    }
    // Returns the number of AddRef calls so far, not a reference count: after two calls it returns
    // 2 whatever the real device holds. The real device's count is never raised, so a reference
    // taken through the wrapper adds nothing its owner must later release.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Calls[kAddRef]; }
    // Also counts upward, so the third Release returns 3 rather than a falling count. It never
    // forwards and never deletes the wrapper, so the wrapper and the real device stay alive
    // however often the code under test releases it.
    ULONG STDMETHODCALLTYPE Release() override { return ++m_Calls[kRelease]; }
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        // Each method increments its slot before forwarding, so a call the real device rejects is
        // still counted: the count shows that the call reached the wrapper, not that it succeeded.
        ++m_Calls[kTestCooperativeLevel];
        return m_Device->TestCooperativeLevel();
    }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override
    {
        ++m_Calls[kGetAvailableTextureMem];
        return m_Device->GetAvailableTextureMem();
    }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override
    {
        ++m_Calls[kEvictManagedResources];
        return m_Device->EvictManagedResources();
    }
    // The Direct3D object handed back is the real device's own; devices or queries made through it
    // never meet this wrapper.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override
    {
        ++m_Calls[kGetDirect3D];
        return m_Device->GetDirect3D(ppD3D9);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override
    {
        ++m_Calls[kGetDeviceCaps];
        return m_Device->GetDeviceCaps(pCaps);
    }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override
    {
        ++m_Calls[kGetDisplayMode];
        return m_Device->GetDisplayMode(iSwapChain, pMode);
    }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *pParameters) override
    {
        ++m_Calls[kGetCreationParameters];
        return m_Device->GetCreationParameters(pParameters);
    }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override
    {
        ++m_Calls[kSetCursorProperties];
        return m_Device->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
    }
    // Returns nothing, so the count in kSetCursorPosition is the only trace of this call a test
    // can see.
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override
    {
        ++m_Calls[kSetCursorPosition];
        m_Device->SetCursorPosition(X, Y, Flags);
    }
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL bShow) override
    {
        ++m_Calls[kShowCursor];
        return m_Device->ShowCursor(bShow);
    }
    // The new swap chain belongs to the real device, so its own Present calls go straight there
    // and never add to kPresent; only its creation is counted.
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override
    {
        ++m_Calls[kCreateAdditionalSwapChain];
        return m_Device->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
    }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override
    {
        ++m_Calls[kGetSwapChain];
        return m_Device->GetSwapChain(iSwapChain, pSwapChain);
    }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override
    {
        ++m_Calls[kGetNumberOfSwapChains];
        return m_Device->GetNumberOfSwapChains();
    }
    // m_Calls is private, so an override of Reset can only keep kReset counted by calling this
    // version, which also resets the real device. An override that must fail without touching the
    // device returns its own HRESULT and leaves kReset unchanged.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override
    {
        ++m_Calls[kReset];
        return m_Device->Reset(pPresentationParameters);
    }
    // All four arguments pass through as given, null ones included, so the real device alone
    // decides what a null rectangle, window or region means.
    HRESULT STDMETHODCALLTYPE Present(const RECT *src_rect, const RECT *dst_rect, HWND dst_window_override, const RGNDATA *dirty_region) override
    {
        ++m_Calls[kPresent];
        return m_Device->Present(src_rect, dst_rect, dst_window_override, dirty_region);
    }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override
    {
        ++m_Calls[kGetBackBuffer];
        return m_Device->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
    }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override
    {
        ++m_Calls[kGetRasterStatus];
        return m_Device->GetRasterStatus(iSwapChain, pRasterStatus);
    }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL bEnableDialogs) override
    {
        ++m_Calls[kSetDialogBoxMode];
        return m_Device->SetDialogBoxMode(bEnableDialogs);
    }
    // Like the other methods that return nothing, this gives a test no answer to check; only
    // kSetGammaRamp records that it happened.
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP *ramp) override
    {
        ++m_Calls[kSetGammaRamp];
        m_Device->SetGammaRamp(swapchain_idx, flags, ramp);
    }
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override
    {
        ++m_Calls[kGetGammaRamp];
        m_Device->GetGammaRamp(iSwapChain, pRamp);
    }
    // The texture is created by, and belongs to, the real device, so its own methods talk to that
    // device directly; locking or filling it is never counted here.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateTexture];
        return m_Device->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateVolumeTexture];
        return m_Device->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateCubeTexture];
        return m_Device->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateVertexBuffer];
        return m_Device->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateIndexBuffer];
        return m_Device->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateRenderTarget];
        return m_Device->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface, pSharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateDepthStencilSurface];
        return m_Device->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface, pSharedHandle);
    }
    // Surfaces are handed over exactly as the caller gave them, so they must belong to the real
    // device for the copy to work.
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const POINT *dst_point) override
    {
        ++m_Calls[kUpdateSurface];
        return m_Device->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
    }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override
    {
        ++m_Calls[kUpdateTexture];
        return m_Device->UpdateTexture(pSourceTexture, pDestinationTexture);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override
    {
        ++m_Calls[kGetRenderTargetData];
        return m_Device->GetRenderTargetData(pRenderTarget, pDestSurface);
    }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override
    {
        ++m_Calls[kGetFrontBufferData];
        return m_Device->GetFrontBufferData(iSwapChain, pDestSurface);
    }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const RECT *dst_rect, D3DTEXTUREFILTERTYPE filter) override
    {
        ++m_Calls[kStretchRect];
        return m_Device->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
    }
    // The count lands in kColourFill, the one slot whose name differs from its method's.
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) override
    {
        ++m_Calls[kColourFill];
        return m_Device->ColorFill(surface, rect, color);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override
    {
        ++m_Calls[kCreateOffscreenPlainSurface];
        return m_Device->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
    }
    // Setting and reading render targets are counted apart, so a test can compare how often
    // targets were changed with how often they were only looked up.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override
    {
        ++m_Calls[kSetRenderTarget];
        return m_Device->SetRenderTarget(RenderTargetIndex, pRenderTarget);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override
    {
        ++m_Calls[kGetRenderTarget];
        return m_Device->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
    }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override
    {
        ++m_Calls[kSetDepthStencilSurface];
        return m_Device->SetDepthStencilSurface(pNewZStencil);
    }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override
    {
        ++m_Calls[kGetDepthStencilSurface];
        return m_Device->GetDepthStencilSurface(ppZStencilSurface);
    }
    // BeginScene and EndScene are counted separately, so comparing kBeginScene with kEndScene
    // shows whether every scene that was begun was also ended.
    HRESULT STDMETHODCALLTYPE BeginScene() override
    {
        ++m_Calls[kBeginScene];
        return m_Device->BeginScene();
    }
    HRESULT STDMETHODCALLTYPE EndScene() override
    {
        ++m_Calls[kEndScene];
        return m_Device->EndScene();
    }
    // rect_count and rects go through untouched; a count of 0 with null rects reaches the real
    // device the same way as a list, and either form adds exactly one to kClear.
    HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        ++m_Calls[kClear];
        return m_Device->Clear(rect_count, rects, flags, color, z, stencil);
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override
    {
        ++m_Calls[kSetTransform];
        return m_Device->SetTransform(state, matrix);
    }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override
    {
        ++m_Calls[kGetTransform];
        return m_Device->GetTransform(State, pMatrix);
    }
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override
    {
        ++m_Calls[kMultiplyTransform];
        return m_Device->MultiplyTransform(state, matrix);
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9 *viewport) override
    {
        ++m_Calls[kSetViewport];
        return m_Device->SetViewport(viewport);
    }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override
    {
        ++m_Calls[kGetViewport];
        return m_Device->GetViewport(pViewport);
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9 *material) override
    {
        ++m_Calls[kSetMaterial];
        return m_Device->SetMaterial(material);
    }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override
    {
        ++m_Calls[kGetMaterial];
        return m_Device->GetMaterial(pMaterial);
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9 *light) override
    {
        ++m_Calls[kSetLight];
        return m_Device->SetLight(index, light);
    }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* pLight) override
    {
        ++m_Calls[kGetLight];
        return m_Device->GetLight(Index, pLight);
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, WINBOOL Enable) override
    {
        ++m_Calls[kLightEnable];
        return m_Device->LightEnable(Index, Enable);
    }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, WINBOOL* pEnable) override
    {
        ++m_Calls[kGetLightEnable];
        return m_Device->GetLightEnable(Index, pEnable);
    }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float *plane) override
    {
        ++m_Calls[kSetClipPlane];
        return m_Device->SetClipPlane(index, plane);
    }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override
    {
        ++m_Calls[kGetClipPlane];
        return m_Device->GetClipPlane(Index, pPlane);
    }
    // Every call counts once whatever the state or value, so a set that repeats the value already
    // in place still adds one. A test can therefore see how many settings actually reached the
    // device, repeats included.
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override
    {
        ++m_Calls[kSetRenderState];
        return m_Device->SetRenderState(State, Value);
    }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override
    {
        ++m_Calls[kGetRenderState];
        return m_Device->GetRenderState(State, pValue);
    }
    // A state block made here or by EndStateBlock belongs to the real device, so applying or
    // capturing it later changes that device without passing through any count in this wrapper.
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override
    {
        ++m_Calls[kCreateStateBlock];
        return m_Device->CreateStateBlock(Type, ppSB);
    }
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override
    {
        ++m_Calls[kBeginStateBlock];
        return m_Device->BeginStateBlock();
    }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override
    {
        ++m_Calls[kEndStateBlock];
        return m_Device->EndStateBlock(ppSB);
    }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9 *clip_status) override
    {
        ++m_Calls[kSetClipStatus];
        return m_Device->SetClipStatus(clip_status);
    }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override
    {
        ++m_Calls[kGetClipStatus];
        return m_Device->GetClipStatus(pClipStatus);
    }
    // Reads are counted as well as writes, so a test checking that code never queries the device
    // can look for a zero in a Get slot.
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override
    {
        ++m_Calls[kGetTexture];
        return m_Device->GetTexture(Stage, ppTexture);
    }
    // One call adds one whichever stage it names: binding textures to stages 0 and 1 adds 2 to
    // kSetTexture.
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override
    {
        ++m_Calls[kSetTexture];
        return m_Device->SetTexture(Stage, pTexture);
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override
    {
        ++m_Calls[kGetTextureStageState];
        return m_Device->GetTextureStageState(Stage, Type, pValue);
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override
    {
        ++m_Calls[kSetTextureStageState];
        return m_Device->SetTextureStageState(Stage, Type, Value);
    }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override
    {
        ++m_Calls[kGetSamplerState];
        return m_Device->GetSamplerState(Sampler, Type, pValue);
    }
    // Sampler and texture stage states are separate slots, so a test can tell which of the two
    // paths the code under test used for a given setting.
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override
    {
        ++m_Calls[kSetSamplerState];
        return m_Device->SetSamplerState(Sampler, Type, Value);
    }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override
    {
        ++m_Calls[kValidateDevice];
        return m_Device->ValidateDevice(pNumPasses);
    }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY *entries) override
    {
        ++m_Calls[kSetPaletteEntries];
        return m_Device->SetPaletteEntries(palette_idx, entries);
    }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override
    {
        ++m_Calls[kGetPaletteEntries];
        return m_Device->GetPaletteEntries(PaletteNumber, pEntries);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override
    {
        ++m_Calls[kSetCurrentTexturePalette];
        return m_Device->SetCurrentTexturePalette(PaletteNumber);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT *PaletteNumber) override
    {
        ++m_Calls[kGetCurrentTexturePalette];
        return m_Device->GetCurrentTexturePalette(PaletteNumber);
    }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT *rect) override
    {
        ++m_Calls[kSetScissorRect];
        return m_Device->SetScissorRect(rect);
    }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override
    {
        ++m_Calls[kGetScissorRect];
        return m_Device->GetScissorRect(pRect);
    }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL bSoftware) override
    {
        ++m_Calls[kSetSoftwareVertexProcessing];
        return m_Device->SetSoftwareVertexProcessing(bSoftware);
    }
    // The answer is the real device's, returned as it is; this wrapper keeps no copy of the mode,
    // so a subclass that fakes it must override both this and the setter.
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override
    {
        ++m_Calls[kGetSoftwareVertexProcessing];
        return m_Device->GetSoftwareVertexProcessing();
    }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override
    {
        ++m_Calls[kSetNPatchMode];
        return m_Device->SetNPatchMode(nSegments);
    }
    float STDMETHODCALLTYPE GetNPatchMode() override
    {
        ++m_Calls[kGetNPatchMode];
        return m_Device->GetNPatchMode();
    }
    // Draws are counted per call, not per primitive: one DrawPrimitive of 100 triangles adds 1 to
    // kDrawPrimitive, while 100 calls of one triangle each add 100.
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override
    {
        ++m_Calls[kDrawPrimitive];
        return m_Device->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) override
    {
        ++m_Calls[kDrawIndexedPrimitive];
        return m_Device->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
    }
    // The caller's vertex data pointer and stride go straight through; the wrapper never reads the
    // data, so the count says nothing about how many vertices were sent.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void *data, UINT stride) override
    {
        ++m_Calls[kDrawPrimitiveUP];
        return m_Device->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count, UINT primitive_count, const void *index_data, D3DFORMAT index_format, const void *data, UINT stride) override
    {
        ++m_Calls[kDrawIndexedPrimitiveUP];
        return m_Device->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data, index_format, data, stride);
    }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override
    {
        ++m_Calls[kProcessVertices];
        return m_Device->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration) override
    {
        ++m_Calls[kCreateVertexDeclaration];
        return m_Device->CreateVertexDeclaration(elements, declaration);
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override
    {
        ++m_Calls[kSetVertexDeclaration];
        return m_Device->SetVertexDeclaration(pDecl);
    }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override
    {
        ++m_Calls[kGetVertexDeclaration];
        return m_Device->GetVertexDeclaration(ppDecl);
    }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override
    {
        ++m_Calls[kSetFVF];
        return m_Device->SetFVF(FVF);
    }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override
    {
        ++m_Calls[kGetFVF];
        return m_Device->GetFVF(pFVF);
    }
    // The shader is created on the real device from byte_code as given, and the shader object
    // returned is that device's own.
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD *byte_code, IDirect3DVertexShader9 **shader) override
    {
        ++m_Calls[kCreateVertexShader];
        return m_Device->CreateVertexShader(byte_code, shader);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override
    {
        ++m_Calls[kSetVertexShader];
        return m_Device->SetVertexShader(pShader);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override
    {
        ++m_Calls[kGetVertexShader];
        return m_Device->GetVertexShader(ppShader);
    }
    // One call adds one however many registers it sets: writing 4 registers starting at reg_idx 0
    // counts as a single call, not four.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float *data, UINT count) override
    {
        ++m_Calls[kSetVertexShaderConstantF];
        return m_Device->SetVertexShaderConstantF(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override
    {
        ++m_Calls[kGetVertexShaderConstantF];
        return m_Device->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int *data, UINT count) override
    {
        ++m_Calls[kSetVertexShaderConstantI];
        return m_Device->SetVertexShaderConstantI(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override
    {
        ++m_Calls[kGetVertexShaderConstantI];
        return m_Device->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const WINBOOL *data, UINT count) override
    {
        ++m_Calls[kSetVertexShaderConstantB];
        return m_Device->SetVertexShaderConstantB(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount) override
    {
        ++m_Calls[kGetVertexShaderConstantB];
        return m_Device->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    // The vertex buffer passed in is handed over untouched; offsets and strides are not checked
    // here, so any error comes from the real device and the call is still counted.
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) override
    {
        ++m_Calls[kSetStreamSource];
        return m_Device->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* OffsetInBytes, UINT* pStride) override
    {
        ++m_Calls[kGetStreamSource];
        return m_Device->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
    }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override
    {
        ++m_Calls[kSetStreamSourceFreq];
        return m_Device->SetStreamSourceFreq(StreamNumber, Divider);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override
    {
        ++m_Calls[kGetStreamSourceFreq];
        return m_Device->GetStreamSourceFreq(StreamNumber, Divider);
    }
    // Counted before forwarding like the rest, so a null index buffer that clears the binding is
    // counted the same as a real one.
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override
    {
        ++m_Calls[kSetIndices];
        return m_Device->SetIndices(pIndexData);
    }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override
    {
        ++m_Calls[kGetIndices];
        return m_Device->GetIndices(ppIndexData);
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD *byte_code, IDirect3DPixelShader9 **shader) override
    {
        ++m_Calls[kCreatePixelShader];
        return m_Device->CreatePixelShader(byte_code, shader);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override
    {
        ++m_Calls[kSetPixelShader];
        return m_Device->SetPixelShader(pShader);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override
    {
        ++m_Calls[kGetPixelShader];
        return m_Device->GetPixelShader(ppShader);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float *data, UINT count) override
    {
        ++m_Calls[kSetPixelShaderConstantF];
        return m_Device->SetPixelShaderConstantF(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override
    {
        ++m_Calls[kGetPixelShaderConstantF];
        return m_Device->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int *data, UINT count) override
    {
        ++m_Calls[kSetPixelShaderConstantI];
        return m_Device->SetPixelShaderConstantI(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override
    {
        ++m_Calls[kGetPixelShaderConstantI];
        return m_Device->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const WINBOOL *data, UINT count) override
    {
        ++m_Calls[kSetPixelShaderConstantB];
        return m_Device->SetPixelShaderConstantB(reg_idx, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount) override
    {
        ++m_Calls[kGetPixelShaderConstantB];
        return m_Device->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
    }
    // Patch calls are forwarded whether or not the real device supports patches; the count shows
    // that they were attempted, and the HRESULT shows whether the device accepted them.
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float *segment_count, const D3DRECTPATCH_INFO *patch_info) override
    {
        ++m_Calls[kDrawRectPatch];
        return m_Device->DrawRectPatch(handle, segment_count, patch_info);
    }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float *segment_count, const D3DTRIPATCH_INFO *patch_info) override
    {
        ++m_Calls[kDrawTriPatch];
        return m_Device->DrawTriPatch(handle, segment_count, patch_info);
    }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override
    {
        ++m_Calls[kDeletePatch];
        return m_Device->DeletePatch(Handle);
    }
    // The query is created on the real device, so its Issue and GetData calls are not counted
    // here; only the creation adds to kCreateQuery.
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override
    {
        ++m_Calls[kCreateQuery];
        return m_Device->CreateQuery(Type, ppQuery);
    }

private:
    // Borrowed from the caller and never changed after construction; every forwarding method
    // dereferences it, while AddRef and Release leave it alone.
    IDirect3DDevice9* m_Device;
    // One slot per EMethod, all zeroed at construction by the empty braces. The increments are
    // plain, not atomic, so calls made from several threads at the same time can lose counts.
    std::array<unsigned, kMethodCount> m_Calls = {};
};
