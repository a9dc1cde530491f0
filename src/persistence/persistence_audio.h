#pragma once

#include <string>
#include <vector>

#include "persistence/stored_entry.h"

namespace kivra {

// The sound and music switches.
class PersistenceAudio {
  public:
    enum class KeyEnum { IsSoundEnabled = 0, IsMusicEnabled = 1 };
    static std::string KeyName(KeyEnum key);

    // The values the first-start defaults write.
    bool soundEnabled = true;
    bool musicEnabled = true;

    bool getSoundEnabled();
    void setSoundEnabled(bool value);
    bool getMusicEnabled();
    void setMusicEnabled(bool value);
    // Writes sound := soundEnabled, then music := musicEnabled.
    void setDefaults();

    // The two switches, as stored.
    static std::vector<StoredEntry> StoredEntries();
};

}  // namespace kivra
