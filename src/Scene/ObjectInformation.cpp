#include "Engine/Scene/ObjectInformation.h"

#include "Engine/Scene/ObjectInformationPanel.h"

#include <algorithm>

namespace {

// Never destroyed: objects may go after static destruction has begun.
std::vector<CObjectInformation*>& Registered()
{
    static auto* objects = new std::vector<CObjectInformation*>;
    return *objects;
}

} // namespace

CObjectInformation::CObjectInformation()
{
    Registered().push_back(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation& source) : IDrawnObject(source)
{
    Registered().push_back(this);
}

CObjectInformation::~CObjectInformation()
{
    std::vector<CObjectInformation*>& objects = Registered();
    const auto found = std::find(objects.begin(), objects.end(), this);
    if (found != objects.end())
        objects.erase(found);
    // The panel must not keep a selection that is going away.
    if (CObjectInformationPanel* panel = CObjectInformationPanel::GetExistingInstance())
        panel->Forget(this);
}

const std::vector<CObjectInformation*>& CObjectInformation::GetRegisteredObjects()
{
    return Registered();
}
