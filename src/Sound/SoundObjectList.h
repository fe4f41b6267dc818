#pragma once
// The process-wide state of the static sounds: the list of live sounds in order of
// construction and the settings every sound shares.

#include "Engine/Sound/SoundObject.h"
#include "Engine/Utils/Singleton.h"

#include <vector>

class CSoundObjectList : public singleton<CSoundObjectList> {
public:
    std::vector<SoundObject*> sounds;
    SoundObject::CDistanceGain* defaultDistanceGain = nullptr;
    SoundObject::Clock clock = timeGetTime;
    float positionScale = 1.0f;
};

CSoundObjectList& SoundObjects();
