#include "Engine/Sound/MusicTrack.h"

#include "Engine/Utils/Log.h"

namespace {

// The program's back ends, chosen by the item's kind (any kind but the Ogg stream and
// DirectShow is the static sound).
class CBuiltInMusicBackEnds : public IMusicBackEndFactory {
public:
    std::unique_ptr<IMusicBackEnd> Create(const MusicTrackDesc& desc) override
    {
        LogPrint("No built-in music back end of kind %u for %s\n", static_cast<unsigned>(desc.kind), desc.path.c_str());
        return nullptr;
    }
};

} // namespace

IMusicBackEndFactory& GetBuiltInMusicBackEnds()
{
    static CBuiltInMusicBackEnds backEnds;
    return backEnds;
}
