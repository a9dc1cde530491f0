#pragma once

#include <vector>

#include "persistence/stored_entry.h"

namespace kivra {

// The "Send usage data" switch of the profile: on unless the player turned it off. It is stored
// as its opposite, so that a profile without the entry (a new one, or one made before the switch
// existed) reads as on.
class PersistencePrivacy {
  public:
    static constexpr const char* kUsageDataOffKey = "IsUsageDataDisabled";
    static bool GetUsageDataEnabled();
    static void SetUsageDataEnabled(bool value);
    static std::vector<StoredEntry> StoredEntries();
};

}  // namespace kivra
