#pragma once

#include <string>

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
    void setDefaults();
};

}  // namespace kivra
