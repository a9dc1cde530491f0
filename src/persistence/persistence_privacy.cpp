#include "persistence/persistence_privacy.h"

#include "persistence/persistence.h"

namespace kivra {

bool PersistencePrivacy::GetUsageDataEnabled() {
    return Persistence::GetIntegerAutoInitialize(kUsageDataKey, PersistenceType::True) !=
           PersistenceType::False;
}

void PersistencePrivacy::SetUsageDataEnabled(bool value) {
    Persistence::SetInteger(kUsageDataKey, value ? PersistenceType::True : PersistenceType::False);
}

std::vector<StoredEntry> PersistencePrivacy::StoredEntries() {
    return {
        {kUsageDataKey, StoredType::Integer, StoredUnder::InstallationKey, PersistenceType::True}};
}

}  // namespace kivra
