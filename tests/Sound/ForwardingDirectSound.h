/*
 * Wraps a real COM object so a test can override chosen calls and let every other call go straight
 * through. CForwarding keeps a reference count of its own, starting at one, and forwards
 * QueryInterface to the real object, so a query hands back the real object rather than this
 * wrapper. When the wrapper's count reaches zero it deletes itself, and its destructor releases
 * the one real reference it was given. CForwardingDirectSound passes each IDirectSound8 call to
 * the real device and counts live wrappers. Create<Device> builds the default device and wraps it
 * in the derived type. CForwardingSoundBuffer does the same for each IDirectSoundBuffer call.
 */
#pragma once
// A DirectSound device and a sound buffer over Wine's real ones, for the failure paths Wine
// never takes: a test derives, overrides the calls it changes, and hands the device out
// through InitDirectSound's creator. Both count their own references.

#include "Engine/Sound/SoundDevice.h"

#include <atomic>

// The real object's interfaces, and references of its own: the last release releases the real one.
template <class Interface>
class CForwarding : public Interface {
public:
    // Takes over the caller's one reference on real. Nothing here adds a reference, so real must
    // not be released elsewhere.
    explicit CForwarding(Interface* real) : m_Real(real) {}
    // Runs only from Release at count zero, and gives up the single real reference the constructor
    // took.
    virtual ~CForwarding() { m_Real->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return m_Real->QueryInterface(iid, object);
    }
    // Counts only references to the wrapper; the real object's count stays at the one reference
    // the wrapper holds.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result is read into a local before the delete, so the return below does not touch
        // the freed object.
        ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    Interface* m_Real;

private:
    // Starts at one for the creator, so a wrapper made with new is freed by a single Release.
    ULONG m_References = 1;
};

class CForwardingDirectSound : public CForwarding<IDirectSound8> {
public:
    // Incremented in each constructor and decremented in each destructor, so zero means every
    // forwarding device made so far has been deleted.
    static inline std::atomic<int> s_Alive{0};

    explicit CForwardingDirectSound(IDirectSound8* real) : CForwarding(real) { ++s_Alive; }
    ~CForwardingDirectSound() override { --s_Alive; }

    // The creator of a device of the derived type over the default device.
    template <class Device>
    static HRESULT Create(IDirectSound8** device)
    {
        // On failure, *device is set to null and the failing HRESULT is returned unchanged. On
        // success, the real device's reference passes to the new wrapper. Device must be
        // constructible from an IDirectSound8 pointer.
        IDirectSound8* real = nullptr;
        HRESULT hr = CreateDefaultDirectSound(&real);
        *device = SUCCEEDED(hr) ? new Device(real) : nullptr;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                                LPUNKNOWN outer) override
    {
        // Hands out the real buffer unwrapped. A test that wants a CForwardingSoundBuffer wraps
        // the result in its own override.
        return m_Real->CreateSoundBuffer(description, buffer, outer);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override { return m_Real->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) override
    {
        return m_Real->DuplicateSoundBuffer(original, duplicate);
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override
    {
        return m_Real->SetCooperativeLevel(window, level);
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return m_Real->Compact(); }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override { return m_Real->GetSpeakerConfig(config); }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override { return m_Real->SetSpeakerConfig(config); }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID guid) override { return m_Real->Initialize(guid); }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override
    {
        return m_Real->VerifyCertification(certified);
    }
};

// Its 3-D and other interfaces are the real buffer's own.
class CForwardingSoundBuffer : public CForwarding<IDirectSoundBuffer> {
public:
    using CForwarding::CForwarding;
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override { return m_Real->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        return m_Real->GetCurrentPosition(play, write);
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        return m_Real->GetFormat(format, size, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override { return m_Real->GetVolume(volume); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override { return m_Real->GetPan(pan); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override { return m_Real->GetFrequency(frequency); }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override { return m_Real->GetStatus(status); }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND device, LPCDSBUFFERDESC description) override
    {
        return m_Real->Initialize(device, description);
    }
    // The locked span can wrap past the end of the buffer, which is why two region pointers and
    // sizes come back. They are passed through untouched.
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                                   LPDWORD secondBytes, DWORD flags) override
    {
        return m_Real->Lock(offset, bytes, first, firstBytes, second, secondBytes, flags);
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        return m_Real->Play(reserved, priority, flags);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override { return m_Real->SetCurrentPosition(position); }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override { return m_Real->SetFormat(format); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override { return m_Real->SetVolume(volume); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override { return m_Real->SetPan(pan); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override { return m_Real->SetFrequency(frequency); }
    HRESULT STDMETHODCALLTYPE Stop() override { return m_Real->Stop(); }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override
    {
        return m_Real->Unlock(first, firstBytes, second, secondBytes);
    }
    HRESULT STDMETHODCALLTYPE Restore() override { return m_Real->Restore(); }
};
