/*
 * Keeps the sound and music switches as two boolean entries of the typed store. Nothing is cached,
 * so each getter reads the store again.
 */
#include "persistence/persistence_audio.h"

#include "persistence/persistence.h"

namespace kivra {

// Any value other than IsSoundEnabled gives the music name.
std::string PersistenceAudio::KeyName(KeyEnum key) {
    return key == KeyEnum::IsSoundEnabled ? "IsSoundEnabled" : "IsMusicEnabled";
}

bool PersistenceAudio::getSoundEnabled() {
    return Persistence::GetBoolean(KeyName(KeyEnum::IsSoundEnabled));
}

void PersistenceAudio::setSoundEnabled(bool value) {
    Persistence::SetBoolean(KeyName(KeyEnum::IsSoundEnabled), value);
}

bool PersistenceAudio::getMusicEnabled() {
    return Persistence::GetBoolean(KeyName(KeyEnum::IsMusicEnabled));
}

void PersistenceAudio::setMusicEnabled(bool value) {
    Persistence::SetBoolean(KeyName(KeyEnum::IsMusicEnabled), value);
}

std::vector<StoredEntry> PersistenceAudio::StoredEntries() {
    return {{KeyName(KeyEnum::IsSoundEnabled), StoredType::Boolean},
            {KeyName(KeyEnum::IsMusicEnabled), StoredType::Boolean}};
}

// Takes the values from this object's own fields, so changing them beforehand changes what a first
// start stores.
void PersistenceAudio::setDefaults() {
    setSoundEnabled(soundEnabled);
    setMusicEnabled(musicEnabled);
}

}  // namespace kivra
