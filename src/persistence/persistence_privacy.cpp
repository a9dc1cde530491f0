/*
 * Stores the usage-data switch inverted: turning it off writes true under the key, and the getter
 * negates that back.
 */
#include "persistence/persistence_privacy.h"

#include "persistence/persistence.h"

namespace kivra {

bool PersistencePrivacy::GetUsageDataEnabled() {
    return !Persistence::GetBoolean(kUsageDataOffKey);
}

void PersistencePrivacy::SetUsageDataEnabled(bool value) {
    Persistence::SetBoolean(kUsageDataOffKey, !value);
}

std::vector<StoredEntry> PersistencePrivacy::StoredEntries() {
    return {{kUsageDataOffKey, StoredType::Boolean}};
}

}  // namespace kivra
