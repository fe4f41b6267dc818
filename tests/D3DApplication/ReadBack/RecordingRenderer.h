#pragma once
// A desktop renderer that keeps what reaches it, for the read-back output's tests: the frames,
// the key colours and whether it was told the frames come converted. Its record outlives it,
// since the RenderToDesktop that takes it over deletes it.
#include "Engine/Wallpaper/RenderToDesktop.h"

#include <memory>
#include <vector>

class CRecordingRenderer : public DesktopRenderer {
public:
    struct CRecord {
        std::vector<std::vector<uint32_t>> frames;
        std::vector<COLORREF> keys;
        bool shaderInput = false;
        HRESULT answer = S_OK; // what Render answers
        bool deleted = false;
    };

    CRecordingRenderer(std::shared_ptr<CRecord> record, UINT width, UINT height)
        : m_Record(std::move(record)), m_Width(width), m_Height(height)
    {
        m_Initialised = true;
    }
    ~CRecordingRenderer() override { m_Record->deleted = true; }

    HRESULT Render(const uint32_t* pixels) override
    {
        m_Record->frames.emplace_back(pixels, pixels + size_t(m_Width) * m_Height);
        return m_Record->answer;
    }
    HRESULT UpdateOverlay(COLORREF key) override
    {
        m_Record->keys.push_back(key);
        return S_OK;
    }
    void SetShaderInput(bool shaderInput) override
    {
        m_Record->shaderInput = shaderInput;
        DesktopRenderer::SetShaderInput(shaderInput);
    }

private:
    std::shared_ptr<CRecord> m_Record;
    UINT m_Width, m_Height;
};
