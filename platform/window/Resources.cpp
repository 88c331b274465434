/*
 * find, unlike operator[], keeps LoadString const and adds no entry for an unknown id.
 */
#include "platform/window/Resources.h"

std::string CResources::LoadString(UINT id) const
{
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}
