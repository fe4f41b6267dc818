// The list of sounds in a program whose freed memory is overwritten: a deleted sound that
// stayed listed would send the next operation over every sound through a wild pointer.

#include "../SoundTestSupport.h"

#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"

#include <gtest/gtest.h>

namespace {

class CStandInObject : public IWorldPosition {
public:
    D3DXVECTOR3 GetWorldPosition() const override { return {1, 2, 3}; }
};

// Every operation that walks the list.
void WalkTheList(const IWorldPosition& object)
{
    SoundObject::ToggleMuteAll();
    SoundObject::UpdateAll();
    SoundObject::SetPositionScaleAll(1.0f);
    EXPECT_EQ(SoundObject::FindByObject(&object), nullptr);
    SoundObject::ToggleMuteAll();
}

} // namespace

TEST(SoundListLifetime, DeletedSoundsLeaveTheList)
{
    CSoundDeviceRig rig;
    ASSERT_EQ(rig.result, S_OK);
    CStandInObject object;
    SoundObject kept;
    ASSERT_EQ(kept.Create(kMono1sResource, "", kSoundFormatWave, true, false), S_OK);
    size_t listed = SoundObject::GetCount();

    auto* deleted = new SoundObject;
    ASSERT_EQ(deleted->Create(kMono1sResource, "", kSoundFormatWave, true, false), S_OK);
    deleted->Attach(&object);
    deleted->PlayTimes(3);
    SoundBufferEntryDelete(deleted);
    EXPECT_EQ(SoundObject::GetCount(), listed);
    WalkTheList(object);

    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack({"", kMono1sResource, MusicTrackKind::kStaticSound, 0, 100}));
    EXPECT_EQ(SoundObject::GetCount(), listed + 1);
    player.Play(true, false);
    player.GetTrack(0)->Destroy();
    EXPECT_EQ(SoundObject::GetCount(), listed);
    WalkTheList(object);
    player.ToggleMute();
    player.Update();
}
